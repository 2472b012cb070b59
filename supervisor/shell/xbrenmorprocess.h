#ifndef XBRENMORPROCESS_H
#define XBRENMORPROCESS_H

#include "osettings.h"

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

    // Ends the core process; runs on the caller's thread.
    void stopProcess();

protected:
    void run() override;

private:
    QProcess *process = nullptr;
    OSettings settings;
};

#endif // XBRENMORPROCESS_H
