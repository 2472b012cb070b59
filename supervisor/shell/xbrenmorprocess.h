#ifndef XBRENMORPROCESS_H
#define XBRENMORPROCESS_H

#include "osettings.h"

#include <QMutex>
#include <QThread>

class QProcess;

// Keeps the local core process running: a start ends any running copy of the
// core, starts it beside the supervisor and waits on this thread until it ends.
class XBrenmorProcess : public QThread
{
    Q_OBJECT
public:
    // The keeper is never a child of the given object.
    explicit XBrenmorProcess(QObject *parent);
    ~XBrenmorProcess() override;

    // Ends the core process; runs on the caller's thread. Called from
    // another thread, it returns once the keeper's thread has ended too (or
    // after a bound), so that a start right after it starts the core again.
    void stopProcess();

    // Whether the configured core is the one on this machine that the keeper
    // looks after; a core elsewhere is never started or ended from here.
    bool isLocalCore() const;
    // Whether the keeper may start and end the core: a local one, and the
    // switch "coreAutoStartOff" not given.
    bool keepsCore() const;
    // Whether a start request starts the core: one the keeper keeps, with
    // the register in use as the settings said at the keeper's construction.
    bool startsCore() const;

protected:
    void run() override;

private:
    // False, with the reason logged under the caller's name, when the
    // switch "coreAutoStartOff" or a core elsewhere forbids touching it.
    bool mayTouchCore(const char *caller) const;
    // Has the keeper's thread end the core it started and lets go of it;
    // called with processLock held.
    void releaseHeldCore();
    // Starts the core unless the keeper is closing; false when it did not.
    bool startCore(QProcess &core, const QString &program, const QStringList &arguments);

    // The core started by the latest run. It belongs to the keeper's thread,
    // which alone touches it; other threads only clear or read the pointer
    // under the lock.
    QProcess *process = nullptr;
    qint64 processPid = 0;
    OSettings settings;
    QMutex processLock;
    bool closing = false;
};

#endif // XBRENMORPROCESS_H
