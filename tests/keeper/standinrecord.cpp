#include "standinrecord.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char kRecordVariable[] = "NORDEL_STANDIN_RECORD";
constexpr int kPollMs = 20;

template <typename Condition>
bool waitUntil(Condition condition, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // The condition is checked before the deadline, so one that is already true returns true even
    // with a zero timeout.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(kPollMs);
    }
    return true;
}

} // namespace

StandinRecord::StandinRecord()
    : path(dir.filePath(QStringLiteral("standins.log")))
{
    qputenv(kRecordVariable, QFile::encodeName(path));
}

StandinRecord::~StandinRecord()
{
    qunsetenv(kRecordVariable);
}

QStringList StandinRecord::entries() const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList StandinRecord::linesOf(pid_t pid) const
{
    // The separator keeps pid 12 from matching the lines of pid 123.
    const QString prefix = QStringLiteral("%1|").arg(pid);
    QStringList lines;
    for (const QString &entry : entries()) {
        if (entry.startsWith(prefix))
            lines << entry.mid(prefix.size());
    }
    return lines;
}

QList<pid_t> StandinRecord::started() const
{
    // A start line carries the folder and the arguments: two more fields.
    QList<pid_t> pids;
    for (const QString &entry : entries()) {
        // Start lines are pid|folder|args; later ones such as pid|chatted have only one separator.
        if (entry.count(QLatin1Char('|')) == 2)
            pids << pid_t(entry.section(QLatin1Char('|'), 0, 0).toLongLong());
    }
    return pids;
}

bool StandinRecord::waitForStarts(int count, int timeoutMs) const
{
    return waitUntil([&] { return started().size() >= count; }, timeoutMs);
}

bool StandinRecord::waitForLine(pid_t pid, const QString &line, int timeoutMs) const
{
    return waitUntil([&] { return linesOf(pid).contains(line); }, timeoutMs);
}

QString StandinRecord::folderOf(pid_t pid) const
{
    return linesOf(pid).value(0).section(QLatin1Char('|'), 0, 0);
}

QString StandinRecord::argumentsOf(pid_t pid) const
{
    return linesOf(pid).value(0).section(QLatin1Char('|'), 1);
}

pid_t StandinRecord::spawn(const QString &program, const QByteArray &extraEnv)
{
    const QByteArray file = QFile::encodeName(program);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Runs only in the child, so the test's own environment is untouched; extraEnv must have
        // the form NAME=value.
        if (!extraEnv.isEmpty())
            ::putenv(const_cast<char *>(extraEnv.constData()));
        char *const argv[] = {const_cast<char *>(file.constData()), nullptr};
        ::execv(file.constData(), argv);
        ::_exit(127);
    }
    return pid;
}

void StandinRecord::reap(pid_t pid)
{
    // A failed fork gives -1, and kill on 0 or -1 would signal the whole process group or every
    // process.
    if (pid <= 0)
        return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

bool StandinRecord::isRunning(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The state letter follows the last ')' because the name in parentheses may contain spaces;
    // zombies (Z) and dead processes (X) count as gone, since an unreaped child still has a /proc
    // entry.
    const QByteArray state = line.mid(line.lastIndexOf(')') + 1).simplified().left(1);
    return !state.isEmpty() && state != "Z" && state != "X";
}

bool StandinRecord::waitGone(pid_t pid, int timeoutMs)
{
    return waitUntil([pid] { return !isRunning(pid); }, timeoutMs);
}
