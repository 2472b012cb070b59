#include "processcontrol.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace ProcessControl {

namespace {

// How often the wait for killed processes looks again.
constexpr int kGonePollMs = 10;

// What the kernel shows of a running program's executable after the file
// was replaced or removed (an update installed while the program runs).
const QString kDeletedSuffix = QStringLiteral(" (deleted)");

struct Victim
{
    pid_t pid = 0;
    QByteArray startTime; // tells the process from a later one with its id
};

// The fields of /proc/<pid>/stat after the command name, which may itself
// hold spaces and parentheses; empty when the process is gone.
QList<QByteArray> statFields(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    const int nameEnd = line.lastIndexOf(')');
    if (nameEnd < 0)
        return {};
    return line.mid(nameEnd + 1).simplified().split(' ');
}

// State is the first field after the name, the start time the twentieth.
constexpr int kStateField = 0;
constexpr int kStartTimeField = 19;

QByteArray startTimeOf(pid_t pid)
{
    return statFields(pid).value(kStartTimeField);
}

// A zombie has ended; only its parent's bookkeeping is left.
bool isGone(const Victim &victim)
{
    const QList<QByteArray> fields = statFields(victim.pid);
    if (fields.size() <= kStartTimeField || fields.at(kStartTimeField) != victim.startTime)
        return true;
    const QByteArray state = fields.at(kStateField);
    return state == "Z" || state == "X" || state == "x";
}

// The real user of the process, from its status file; -1 when unreadable.
qint64 ownerOf(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The system's process files give no size: read to the end, never stop
    // at what the size says.
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("Uid:")) {
            const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
            bool ok = false;
            const qint64 uid = ids.value(0).toLongLong(&ok);
            return ok ? uid : -1;
        }
    }
    return -1;
}

QString executableNameOf(pid_t pid)
{
    QString target = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
    if (target.endsWith(kDeletedSuffix))
        target.chop(kDeletedSuffix.size());
    return QFileInfo(target).fileName();
}

QList<pid_t> processIds()
{
    QList<pid_t> ids;
    const QStringList names = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        bool ok = false;
        const qlonglong id = name.toLongLong(&ok);
        if (ok && id > 0)
            ids.append(pid_t(id));
    }
    return ids;
}

} // namespace

int killByName(const QString &fileName, int waitMs)
{
    if (fileName.isEmpty())
        return 0;
    const pid_t self = ::getpid();
    const qint64 user = qint64(::getuid());

    QList<Victim> victims;
    for (const pid_t pid : processIds()) {
        if (pid == self || ownerOf(pid) != user || executableNameOf(pid) != fileName)
            continue;
        const Victim victim{pid, startTimeOf(pid)};
        // Looked up again just before the signal, so that a process that
        // ended meanwhile and left its id to another is not hit.
        if (victim.startTime.isEmpty() || isGone(victim))
            continue;
        if (::kill(pid, SIGKILL) == 0)
            victims.append(victim);
    }

    const int ended = victims.size();
    const QDeadlineTimer deadline(qMax(waitMs, 0));
    while (!victims.isEmpty()) {
        victims.erase(std::remove_if(victims.begin(), victims.end(), isGone), victims.end());
        if (victims.isEmpty() || deadline.hasExpired())
            break;
        QThread::msleep(kGonePollMs);
    }
    return ended;
}

bool startDetached(const QString &program, const QStringList &arguments,
                   const QString &workingFolder)
{
    return QProcess::startDetached(program, arguments, workingFolder);
}

} // namespace ProcessControl
