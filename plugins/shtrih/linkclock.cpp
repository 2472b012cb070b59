/*
 * Runs the link's time on the wall clock: nowMs counts milliseconds since construction, sleeps
 * block the calling thread, and both waits pass straight to the device's own blocking calls.
 */
#include "linkclock.h"

#include <QIODevice>
#include <QThread>

SystemLinkClock::SystemLinkClock()
{
    m_started.start();
}

qint64 SystemLinkClock::nowMs() const
{
    return m_started.elapsed();
}

void SystemLinkClock::sleepMs(int ms)
{
    QThread::msleep(static_cast<unsigned long>(ms));
}

void SystemLinkClock::sleepUs(int us)
{
    QThread::usleep(static_cast<unsigned long>(us));
}

bool SystemLinkClock::waitForReadyRead(QIODevice &device, int ms)
{
    return device.waitForReadyRead(ms);
}

bool SystemLinkClock::waitForBytesWritten(QIODevice &device, int ms)
{
    return device.waitForBytesWritten(ms);
}
