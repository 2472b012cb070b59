#ifndef LINKCLOCK_H
#define LINKCLOCK_H

#include <QElapsedTimer>
#include <QtGlobal>

class QIODevice;

// Time as the register link lives it: every pause and every bounded wait for
// the line goes through here, so that the protocol's waits can be played on
// a clock that only moves when asked.
class LinkClock
{
public:
    virtual ~LinkClock() = default;

    virtual qint64 nowMs() const = 0;
    virtual void sleepMs(int ms) = 0;
    virtual void sleepUs(int us) = 0;
    // True when new bytes could be read within ms.
    virtual bool waitForReadyRead(QIODevice &device, int ms) = 0;
    virtual bool waitForBytesWritten(QIODevice &device, int ms) = 0;
};

// Wall-clock time: the calling thread sleeps, the device's own waits block it.
class SystemLinkClock : public LinkClock
{
public:
    SystemLinkClock();

    qint64 nowMs() const override;
    void sleepMs(int ms) override;
    void sleepUs(int us) override;
    bool waitForReadyRead(QIODevice &device, int ms) override;
    bool waitForBytesWritten(QIODevice &device, int ms) override;

private:
    QElapsedTimer m_started;
};

#endif // LINKCLOCK_H
