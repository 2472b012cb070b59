#ifndef SCRIPTEDPEER_H
#define SCRIPTEDPEER_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QVector>

#include <atomic>
#include <mutex>
#include <thread>

// The register's side of a pseudo-terminal, playing a fixed script: each
// step waits for the exact bytes it expects from the plug-in, then writes
// its replies, each after its own pause. Everything the plug-in writes is
// recorded, so a test can hold the wire against the protocol.
class ScriptedPeer
{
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

    // When a step's expected bytes were all in, and when its last reply
    // went out, in microseconds from start(); -1 for what never happened.
    struct StepTimes
    {
        qint64 arrivedUs = -1;
        qint64 answeredUs = -1;
    };

    ScriptedPeer();
    ~ScriptedPeer();

    bool isOpen() const { return m_master >= 0; }
    QString slavePath() const { return m_slavePath; }

    // Bytes already on the line before the plug-in starts.
    void writeNow(const QByteArray &bytes);
    // Returns once the peer is listening, so the plug-in's first handshake
    // does not wait for a thread still being set up.
    void start(const QList<Step> &script);
    // Stops after the script, collecting what else arrives for graceMs.
    void finish(int graceMs = 150);

    QString error() const;
    QByteArray received() const;
    QByteArray extra() const;
    QVector<StepTimes> stepTimes() const;

private:
    void run(QList<Step> script);
    bool readExactly(QByteArray &into, int count, int timeoutMs);
    void setStepTime(int step, qint64 StepTimes::*field);

    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
    std::thread m_thread;
    std::atomic<bool> m_listening{false};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_scriptDone{false};
    mutable std::mutex m_mutex;
    QString m_error;
    QByteArray m_received;
    QByteArray m_extra;
    QElapsedTimer m_clock;
    QVector<StepTimes> m_stepTimes;
};

#endif // SCRIPTEDPEER_H
