// Wake-ups per second of the task engine while it has nothing to do: the
// engine as the supervisor starts it, with the default settings and
// intervals, an empty task folder and no core to answer (its port is
// closed), so that the register stays off line as on a shop's desk at night.
// The kernel counts each time a thread gave up the processor to wait
// (voluntary_ctxt_switches): every one of them ends in a wake-up. Counted
// for the engine's thread and for every other thread the engine started;
// the benchmark's own main thread is left out.
//
// Usage: bench_idle [seconds]   (default 20 for each of the two runs, after
// the engine's start)
#include "xenginetiming.h"
#include "xmonitoringthread.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <unistd.h>
#include <sys/syscall.h>

namespace {

constexpr double kGoalWakeUpsPerSecond = 2.0;
// The engine waits this long before its first pass; then a few seconds
// more so that the first, busier pass is behind.
constexpr int kSettleMs = XEngineTiming::kStartDelayMs + 3000;

// The engine's lines would only cost time here.
void quietHandler(QtMsgType, const QMessageLogContext &, const QString &) {}

struct ThreadCount
{
    QString name;
    qint64 wakeUps = 0;
};

QByteArray readProc(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

qint64 fieldOf(const QByteArray &status, const QByteArray &field)
{
    for (const QByteArray &line : status.split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().toLongLong();
    }
    return 0;
}

// The voluntary switches of every thread of this process but `skipTid`.
QMap<QString, ThreadCount> countWakeUps(const QString &skipTid)
{
    QMap<QString, ThreadCount> counts;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (tid == skipTid)
            continue;
        const QString folder = tasks.filePath(tid);
        counts.insert(tid, {QString::fromUtf8(readProc(folder + QStringLiteral("/comm")).trimmed()),
                            fieldOf(readProc(folder + QStringLiteral("/status")),
                                    "voluntary_ctxt_switches")});
    }
    return counts;
}

// A port on which nothing listens.
quint16 closedPort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

struct Measured
{
    QMap<QString, ThreadCount> wakeUps; // by thread id
    bool done = false;
};

// Runs the engine in a fresh folder under `base` and counts the wake-ups of
// its threads over `seconds`.
Measured measure(QCoreApplication &app, const QString &base, int seconds)
{
    Measured result;
    QTemporaryDir work(QDir(base).filePath(QStringLiteral("bench_idle-XXXXXX")));
    if (!work.isValid())
        return result;
    // The engine reads its settings from the working folder; nothing here
    // may touch the user's own.
    qputenv("HOME", work.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", QDir(work.path()).filePath(QStringLiteral("config")).toUtf8());
    qputenv("TMPDIR", work.path().toUtf8());
    QDir::setCurrent(work.path());
    const QString tasks = QDir(work.path()).filePath(QStringLiteral("checks"));
    const quint16 port = closedPort();
    {
        QFile ini(QStringLiteral("nordel.gui.ini"));
        const QByteArray text =
            "[Connect]\npath=" + tasks.toUtf8() + "\nport=" + QByteArray::number(port) + "\n";
        if (port == 0 || !QDir().mkpath(tasks) || !ini.open(QIODevice::WriteOnly) || ini.write(text) < 0)
            return result;
    }

    XMonitoringThread engine(0);
    engine.setWorkDir(tasks);
    engine.setServer(QStringLiteral("127.0.0.1"), port, 0);
    engine.start();

    const QString mainTid = QString::number(::syscall(SYS_gettid));
    QMap<QString, ThreadCount> before;
    QTimer::singleShot(kSettleMs, [&] { before = countWakeUps(mainTid); });
    QTimer::singleShot(kSettleMs + seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    result.wakeUps = countWakeUps(mainTid);
    for (auto it = result.wakeUps.begin(); it != result.wakeUps.end(); ++it) {
        // A thread that was not there at the start counts from zero.
        it->wakeUps -= before.value(it.key()).wakeUps;
    }
    result.done = engine.stop(10000);
    QDir::setCurrent(QDir::rootPath());
    return result;
}

double report(const char *label, const Measured &measured, int seconds)
{
    qint64 total = 0;
    std::printf("%s:\n", label);
    for (auto it = measured.wakeUps.cbegin(); it != measured.wakeUps.cend(); ++it) {
        total += it->wakeUps;
        std::printf("  thread %s (%s): %lld wake-ups, %.2f per second\n", qPrintable(it.key()),
                    qPrintable(it->name), static_cast<long long>(it->wakeUps),
                    double(it->wakeUps) / seconds);
    }
    const double perSecond = double(total) / seconds;
    std::printf("  all engine threads: %.2f wake-ups per second; ratio to the goal (<= %.0f per second): %.2f\n",
                perSecond, kGoalWakeUpsPerSecond, perSecond / kGoalWakeUpsPerSecond);
    return perSecond;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int seconds = qMax(5, app.arguments().value(1, QStringLiteral("20")).toInt());
    qInstallMessageHandler(quietHandler);
    // The task folder where the user has it, on the disk: every file the
    // engine writes durably makes it wait for the disk too. Then the same on
    // a memory file system, which leaves only the engine's own sleeps.
    const Measured onDisk = measure(app, QDir::tempPath(), seconds);
    const bool hasMemoryFs = QDir(QStringLiteral("/dev/shm")).exists();
    const Measured inMemory = hasMemoryFs ? measure(app, QStringLiteral("/dev/shm"), seconds) : Measured();
    qInstallMessageHandler(nullptr);
    if (!onDisk.done || (hasMemoryFs && !inMemory.done)) {
        std::fprintf(stderr, "bench_idle: the engine could not be run or did not stop\n");
        return 1;
    }
    std::printf("engine idle for %d s after its start (empty task folder, default settings and "
                "intervals, no core: the register is off line)\n", seconds);
    report("task folder on the disk (the figure)", onDisk, seconds);
    if (hasMemoryFs)
        report("task folder on a memory file system (no disk waits)", inMemory, seconds);
    return 0;
}
