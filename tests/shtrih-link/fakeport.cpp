/*
 * Plays the register's side of a serial line in memory, on the VirtualClock's time, with no
 * threads. Writes go to peerReads(), which matches them step by step against the script from
 * play() and queues each step's replies on m_wire at a virtual arrival time. m_wire stays sorted
 * by time, and waitForReadyRead() moves the clock forward to the next arrival. takeInArrived()
 * then moves every arrival that is due into m_buffer, which is all that readData() and
 * bytesAvailable() see. open() must succeed before reads or waits do anything.
 */
#include "fakeport.h"

#include <algorithm>

FakePort::FakePort(VirtualClock &clock, QObject *parent)
    : QIODevice(parent)
    , m_clock(clock)
{
}

// The copy taken by value is what gets changed, so the caller's frame stays whole.
QByteArray FakePort::dropped(QByteArray bytes, int index)
{
    return bytes.remove(index, 1);
}

QByteArray FakePort::corrupted(QByteArray bytes, int index)
{
    // XOR with a nonzero mask always changes the byte, so the result is sure to differ from the
    // input at that index.
    bytes[index] = char(bytes.at(index) ^ 0x5A);
    return bytes;
}

void FakePort::play(const QList<Step> &script)
{
    // Only the step counter, the end flag and the per-step times start over. Bytes already pending
    // or queued on the wire are kept.
    m_script = script;
    m_step = 0;
    // An empty script counts as already ended, so every byte written from then on goes to extra().
    m_scriptEnded = script.isEmpty();
    // One entry per step, each starting at -1 until its step happens.
    m_stepTimes = QVector<StepTimes>(script.size());
}

void FakePort::preload(const QByteArray &bytes)
{
    // Queued at the current virtual time, so the first wait for input takes it in ahead of any
    // later reply.
    send(m_clock.nowUs(), bytes);
}

QString FakePort::error() const
{
    // A mismatch keeps its message. A script that ran to its end reports an empty string.
    if (!m_error.isEmpty() || m_scriptEnded)
        return m_error;
    // Otherwise the current step is still waiting, and the message shows what has arrived toward
    // it so far.
    return QStringLiteral("step %1: expected %2, got %3")
            .arg(m_step)
            .arg(QString::fromLatin1(m_script.at(m_step).expect.toHex(' ')))
            .arg(QString::fromLatin1(m_pending.toHex(' ')));
}

bool FakePort::open(OpenMode mode)
{
    if (m_refusesToOpen) {
        setErrorString(QStringLiteral("Permission denied"));
        return false;
    }
    // Unbuffered keeps QIODevice from reading ahead into a buffer of its own, so bytes leave
    // m_buffer only through readData().
    return QIODevice::open(mode | Unbuffered);
}

void FakePort::close()
{
    // What arrived while nobody read is lost with the port; what the
    // register is still to send comes later all the same.
    takeInArrived();
    // Replies already due are thrown away with the buffer, while later arrivals stay on m_wire.
    // Bytes held back by a stall are lost.
    m_buffer.clear();
    m_unsent.clear();
    QIODevice::close();
}

qint64 FakePort::bytesAvailable() const
{
    // Counts only bytes already taken in. Bytes that are due but still on m_wire stay invisible
    // until a wait takes them in.
    return m_buffer.size() + QIODevice::bytesAvailable();
}

void FakePort::takeInArrived()
{
    // Stops at the first arrival still in the future, since m_wire is ordered by time.
    while (!m_wire.isEmpty() && m_wire.first().atUs <= m_clock.nowUs())
        m_buffer += m_wire.takeFirst().bytes;
}

bool FakePort::waitForReadyRead(int msecs)
{
    if (!isOpen())
        return false;
    const qint64 deadlineUs = m_clock.nowUs() + qint64(msecs) * 1000;
    // An arrival exactly at the deadline still counts. Example: a reply due at 102 ms meets a look
    // that ends at 102 ms.
    if (m_wire.isEmpty() || m_wire.first().atUs > deadlineUs) {
        // advanceTo never moves the clock back, so a deadline already passed leaves the time
        // unchanged.
        m_clock.advanceTo(deadlineUs);
        return false;
    }
    // Jumps only to the first arrival, then takes in everything due by that moment.
    m_clock.advanceTo(m_wire.first().atUs);
    takeInArrived();
    return true;
}

bool FakePort::waitForBytesWritten(int msecs)
{
    // With nothing held back there is nothing to wait for, and the clock does not move.
    if (m_unsent.isEmpty())
        return false;
    // A stalled line never drains.
    m_clock.sleepMs(msecs);
    return false;
}

qint64 FakePort::readData(char *data, qint64 maxSize)
{
    const qint64 count = qMin<qint64>(maxSize, m_buffer.size());
    std::copy_n(m_buffer.constData(), count, data);
    m_buffer.remove(0, int(count));
    return count;
}

qint64 FakePort::writeData(const char *data, qint64 size)
{
    // Every write is reported as fully accepted, even when a stall holds it back.
    const QByteArray bytes(data, int(size));
    if (m_stalled)
        m_unsent += bytes;
    else
        peerReads(bytes);
    return size;
}

void FakePort::send(qint64 atUs, const QByteArray &bytes)
{
    const auto arrivesLater = [](qint64 us, const Arrival &arrival) { return us < arrival.atUs; };
    // upper_bound puts a new arrival after any others with the same time, so replies due together
    // keep their order.
    const auto later = std::upper_bound(m_wire.begin(), m_wire.end(), atUs, arrivesLater);
    m_wire.insert(later, Arrival{atUs, bytes});
}

void FakePort::peerReads(const QByteArray &bytes)
{
    m_received += bytes;
    if (m_scriptEnded) {
        m_extra += bytes;
        return;
    }
    m_pending += bytes;
    // Waits until the current step has as many bytes as it expects. Example: 3 of an 8-byte frame
    // pending means the loop does not run.
    while (!m_scriptEnded && m_pending.size() >= m_script.at(m_step).expect.size()) {
        const Step &step = m_script.at(m_step);
        const QByteArray got = m_pending.left(step.expect.size());
        m_pending.remove(0, step.expect.size());
        if (got != step.expect) {
            m_error = QStringLiteral("step %1: expected %2, got %3")
                              .arg(m_step)
                              .arg(QString::fromLatin1(step.expect.toHex(' ')))
                              .arg(QString::fromLatin1(got.toHex(' ')));
            // A mismatch ends the script. The bytes left over go to extra() below.
            m_scriptEnded = true;
            break;
        }
        // The register answers one step at a time, in order.
        const qint64 nowUs = m_clock.nowUs();
        m_stepTimes[m_step].arrivedUs = nowUs;
        // A step's replies never start before the previous step's last reply, even when its bytes
        // arrived earlier.
        qint64 atUs = qMax(nowUs, m_peerBusyUntilUs);
        for (const Reply &reply : step.replies) {
            // Pauses add up, so {now(ACK), after(5, answer)} at time t sends the ACK at t and the
            // answer at t+5 ms.
            atUs += qint64(reply.pauseMs) * 1000;
            send(atUs, reply.bytes);
            // Left at -1 for a step without replies.
            m_stepTimes[m_step].answeredUs = atUs;
        }
        m_peerBusyUntilUs = atUs;
        m_scriptEnded = ++m_step == m_script.size();
    }
    if (m_scriptEnded) {
        // Whatever was written beyond the last step is recorded as extra.
        m_extra += m_pending;
        m_pending.clear();
    }
}
