#ifndef FAKEPORT_H
#define FAKEPORT_H

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QVector>

#include "linkclock.h"

// Time that moves only when the link sleeps or waits. A line on this clock
// (FakePort) does its own waiting, on the same virtual time.
class VirtualClock : public LinkClock
{
public:
    qint64 nowMs() const override { return m_nowUs / 1000; }
    qint64 nowUs() const { return m_nowUs; }
    void sleepMs(int ms) override { advanceTo(m_nowUs + qint64(ms) * 1000); }
    void sleepUs(int us) override { advanceTo(m_nowUs + us); }
    bool waitForReadyRead(QIODevice &device, int ms) override
    {
        return device.waitForReadyRead(ms);
    }
    bool waitForBytesWritten(QIODevice &device, int ms) override
    {
        return device.waitForBytesWritten(ms);
    }

    void advanceTo(qint64 us) { m_nowUs = qMax(m_nowUs, us); }

private:
    qint64 m_nowUs = 0;
};

// A serial line in memory with the register's side played from a script:
// each step waits for the exact bytes it expects, then sends its replies,
// each after its own pause on the virtual clock. Like a serial port, bytes
// that arrived are seen only after a wait for input took them in. The line
// can refuse to open, or stall so that nothing written ever leaves; dropped
// or damaged bytes are scripted as replies.
class FakePort : public QIODevice
{
    Q_OBJECT
public:
    struct Reply
    {
        int pauseMs;
        QByteArray bytes;
    };
    struct Step
    {
        QByteArray expect;
        QList<Reply> replies;
    };
    // When a step's expected bytes were all in, and when its last reply went
    // out, in virtual microseconds; -1 for what never happened.
    struct StepTimes
    {
        qint64 arrivedUs = -1;
        qint64 answeredUs = -1;
    };

    explicit FakePort(VirtualClock &clock, QObject *parent = nullptr);

    // Bytes as a bad line delivers them: one byte lost, or one byte changed.
    static QByteArray dropped(QByteArray bytes, int index);
    static QByteArray corrupted(QByteArray bytes, int index);

    void play(const QList<Step> &script);
    // Bytes already on the line, before anything is written.
    void preload(const QByteArray &bytes);
    void setRefusesToOpen(bool refuses) { m_refusesToOpen = refuses; }
    void setStalled(bool stalled) { m_stalled = stalled; }

    // A mismatch, or the first step still waiting for its bytes.
    QString error() const;
    QByteArray received() const { return m_received; }
    // What was written after the script ended.
    QByteArray extra() const { return m_extra; }
    QVector<StepTimes> stepTimes() const { return m_stepTimes; }

    bool isSequential() const override { return true; }
    bool open(OpenMode mode) override;
    void close() override;
    qint64 bytesAvailable() const override;
    qint64 bytesToWrite() const override { return m_unsent.size(); }
    bool waitForReadyRead(int msecs) override;
    bool waitForBytesWritten(int msecs) override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    struct Arrival
    {
        qint64 atUs;
        QByteArray bytes;
    };
    void peerReads(const QByteArray &bytes);
    void send(qint64 atUs, const QByteArray &bytes);
    void takeInArrived();

    VirtualClock &m_clock;
    QList<Step> m_script;
    int m_step = 0;
    bool m_scriptEnded = true;
    QString m_error;
    QByteArray m_pending;   // written, not yet matched against a step
    QList<Arrival> m_wire;  // sent by the register, by time
    QByteArray m_buffer;    // arrived and taken in: what a read gets
    QByteArray m_unsent;    // written while stalled
    QByteArray m_received;
    QByteArray m_extra;
    QVector<StepTimes> m_stepTimes;
    qint64 m_peerBusyUntilUs = 0;
    bool m_refusesToOpen = false;
    bool m_stalled = false;
};

#endif // FAKEPORT_H
