#ifndef STANDINRECORD_H
#define STANDINRECORD_H

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/types.h>

// The record that stand-in cores append to: while the object lives, every
// stand-in started by this process (or by the code under test) writes into
// its file.
class StandinRecord
{
public:
    StandinRecord();
    ~StandinRecord();

    // Lines of one stand-in after its "<pid>|".
    QStringList linesOf(pid_t pid) const;
    // Stand-ins in the order they started.
    QList<pid_t> started() const;
    // Waits, with a bound, until `count` stand-ins have started.
    bool waitForStarts(int count, int timeoutMs = 10000) const;
    bool waitForLine(pid_t pid, const QString &line, int timeoutMs = 10000) const;

    QString folderOf(pid_t pid) const;
    QString argumentsOf(pid_t pid) const;

    // Runs a program as a plain child that nobody collects when it ends, so
    // that an ended one stays a zombie; `reap` collects it.
    static pid_t spawn(const QString &program, const QByteArray &extraEnv = QByteArray());
    static void reap(pid_t pid);
    // Alive and not a zombie.
    static bool isRunning(pid_t pid);
    // Waits, with a bound, until the process has ended.
    static bool waitGone(pid_t pid, int timeoutMs = 10000);

private:
    QStringList entries() const;

    QTemporaryDir dir;
    QString path;
};

#endif // STANDINRECORD_H
