#include "scriptedpeer.h"

#include <QElapsedTimer>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {
// How long a step waits for the bytes it expects before it fails.
constexpr int ExpectTimeoutMs = 3000;
constexpr int PollSliceMs = 20;
} // namespace

ScriptedPeer::ScriptedPeer()
{
    termios raw{};
    cfmakeraw(&raw);
    char name[128] = {};
    if (openpty(&m_master, &m_slave, name, &raw, nullptr) != 0) {
        m_master = m_slave = -1;
        return;
    }
    m_slavePath = QString::fromLocal8Bit(name);
}

ScriptedPeer::~ScriptedPeer()
{
    finish(0);
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
}

void ScriptedPeer::writeNow(const QByteArray &bytes)
{
    if (::write(m_master, bytes.constData(), size_t(bytes.size())) != bytes.size())
        m_error = QStringLiteral("write failed");
}

void ScriptedPeer::start(const QList<Step> &script)
{
    m_stepTimes = QVector<StepTimes>(script.size());
    m_clock.start();
    m_thread = std::thread(&ScriptedPeer::run, this, script);
    // A register answers a handshake within a few dozen milliseconds. On a
    // loaded machine a new thread may wait longer than that for its first
    // turn on a processor, so its first reply would come too late; a thread
    // blocked on the line is woken at once when bytes arrive.
    QElapsedTimer timer;
    timer.start();
    while (!m_listening && timer.elapsed() < ExpectTimeoutMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void ScriptedPeer::finish(int graceMs)
{
    if (!m_thread.joinable())
        return;
    QElapsedTimer timer;
    timer.start();
    while (!m_scriptDone && timer.elapsed() < ExpectTimeoutMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Stray bytes after the script are recorded for the grace time.
    std::this_thread::sleep_for(std::chrono::milliseconds(graceMs));
    m_stop = true;
    m_thread.join();
}

QString ScriptedPeer::error() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_error;
}

QByteArray ScriptedPeer::received() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

QByteArray ScriptedPeer::extra() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_extra;
}

QVector<ScriptedPeer::StepTimes> ScriptedPeer::stepTimes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stepTimes;
}

bool ScriptedPeer::readExactly(QByteArray &into, int count, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (into.size() < count && timer.elapsed() < timeoutMs) {
        pollfd fd{m_master, POLLIN, 0};
        if (::poll(&fd, 1, PollSliceMs) <= 0 || !(fd.revents & POLLIN))
            continue;
        char buffer[512];
        const ssize_t n = ::read(m_master, buffer, size_t(qMin<int>(sizeof buffer, count - into.size())));
        if (n > 0) {
            into.append(buffer, int(n));
            std::lock_guard<std::mutex> lock(m_mutex);
            m_received.append(buffer, int(n));
        }
    }
    return into.size() == count;
}

void ScriptedPeer::setStepTime(int step, qint64 StepTimes::*field)
{
    const qint64 now = m_clock.nsecsElapsed() / 1000;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stepTimes[step].*field = now;
}

void ScriptedPeer::run(QList<Step> script)
{
    // A register answers at once, whatever else the machine does. Where the
    // system allows it, the peer runs ahead of ordinary work so that a busy
    // machine does not make it miss the plug-in's short handshake waits. It
    // only ever blocks on the line or sleeps, so it takes nothing from others.
    sched_param priority{};
    priority.sched_priority = sched_get_priority_min(SCHED_FIFO);
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority);
    m_listening = true;
    for (int i = 0; i < script.size() && !m_stop; ++i) {
        const Step &step = script.at(i);
        QByteArray got;
        if (!readExactly(got, step.expect.size(), ExpectTimeoutMs) || got != step.expect) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_error = QStringLiteral("step %1: expected %2, got %3")
                          .arg(i)
                          .arg(QString::fromLatin1(step.expect.toHex(' ')))
                          .arg(QString::fromLatin1(got.toHex(' ')));
            break;
        }
        setStepTime(i, &StepTimes::arrivedUs);
        for (const Reply &reply : step.replies) {
            std::this_thread::sleep_for(std::chrono::milliseconds(reply.pauseMs));
            if (::write(m_master, reply.bytes.constData(), size_t(reply.bytes.size())) < 0)
                break;
            setStepTime(i, &StepTimes::answeredUs);
        }
    }
    m_scriptDone = true;
    while (!m_stop) {
        pollfd fd{m_master, POLLIN, 0};
        if (::poll(&fd, 1, PollSliceMs) <= 0 || !(fd.revents & POLLIN))
            continue;
        char buffer[512];
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0)
            continue;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_extra.append(buffer, int(n));
        m_received.append(buffer, int(n));
    }
}
