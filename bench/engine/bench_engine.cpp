// Time from a task file of N lines to its answer file, with the engine, the
// real core, the Shtrih-M plug-in and the register emulator, against the
// least time the specified rules allow: per line the core's read wait, the
// register's own time and the pause between commands. "File taken" (the
// engine has read and removed the task file) and "file dropped" (the file
// has appeared in the folder) are timed apart; the second minimum adds the
// time from the drop to the engine's next folder scan.
//
// Usage: bench_engine [lines] [rounds]   (defaults 20 and 3)
#include "coreprocess.h"
#include "shtrihbound.h"
#include "shtrihcorestart.h"
#include "shtrihemulator.h"
#include "testengine.h"
#include "xenginetiming.h"
#include "xmonitoringthread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileSystemWatcher>
#include <QLoggingCategory>
#include <QMutex>
#include <QSaveFile>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace {

using namespace ShtrihBound;
using XEngineTiming::kFileCommandPauseMs;

constexpr int kOnlineMs = 60000;
constexpr int kSpeed = 115200;
constexpr double kGoalRatio = 1.10;
// A dropped file is taken at the latest by the scan after it has settled.
constexpr qint64 kTaskFoundMs = XEngineTiming::kScanSecs * 1000 + XEngineTiming::kTaskSettleMs;

// The one clock of the run: the scans the engine logs and the files the
// watcher sees are put on it.
QElapsedTimer runClock;
QMutex scanLock;
QList<qint64> scanStartsNs;

const QString kScanStart = QStringLiteral("Scan файлы-задания-------------");

// Debug lines are let through only for the scan's start line; they are not
// formatted. Warnings show, except the long answer lines.
void handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtDebugMsg) {
        if (text.contains(kScanStart)) {
            const QMutexLocker locker(&scanLock);
            scanStartsNs.append(runClock.nsecsElapsed());
        }
        return;
    }
    static QMutex lock;
    const QMutexLocker locker(&lock);
    if (qEnvironmentVariableIsSet("BENCH_LOG") || !text.contains(QLatin1String("Ans=")))
        std::fprintf(stderr, "%s\n", qUtf8Printable(qFormatLogMessage(type, context, text)));
}

qint64 firstScanFrom(qint64 ns)
{
    const QMutexLocker locker(&scanLock);
    for (const qint64 start : qAsConst(scanStartsNs)) {
        if (start >= ns)
            return start;
    }
    return -1;
}

QByteArray receipt(int lines)
{
    const int sales = qMax(lines - 2, 1);
    QByteArray task("b;0;Кассир;\n");
    for (int i = 0; i < sales; ++i)
        task += QStringLiteral("s;Товар %1;1.00;1;1;1;\n").arg(i + 1).toUtf8();
    task += QStringLiteral("t;%1;0;\n").arg(sales).toUtf8();
    return task;
}

// The register's least time for each line of the receipt: the cashier's
// name written into its table, the sales, the closing with its 4 s after.
double deviceMsOfReceipt(int lines)
{
    const double name = deviceMs({plain(0x1E, 76, 5)}, 0, kSpeed);
    const double sale = deviceMs({plain(0x80, 63, 6)}, 0, kSpeed);
    const double close = deviceMs({valueRead(0x85, 74, 11)}, kAfterCloseCheckMs, kSpeed);
    return name + (lines - 2) * sale + close;
}

// Runs the event loop (which also takes the core's output off its pipe)
// until the condition holds, looking again at every change in the folder.
bool waitInFolder(QFileSystemWatcher &watcher, const std::function<bool()> &condition, int timeoutMs)
{
    if (condition())
        return true;
    QEventLoop loop;
    bool met = false;
    const auto look = [&] {
        if (condition()) {
            met = true;
            loop.quit();
        }
    };
    const QMetaObject::Connection changed =
        QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, look);
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    timeout.start(timeoutMs);
    loop.exec();
    QObject::disconnect(changed);
    return met;
}

// The register is on line once a status request has been answered without
// an error; the engine's own flag belongs to its thread.
bool statusAnswered(const QString &checks)
{
    const QDir folder(checks);
    for (const QString &name :
         folder.entryList({QStringLiteral("internal*.answer")}, QDir::Files, QDir::Name)) {
        QFile answer(folder.filePath(name));
        if (answer.open(QIODevice::ReadOnly) && answer.readAll().startsWith("d;0;"))
            return true;
    }
    return false;
}

// Every command of the task must have run and succeeded: an answer file of
// failures is an error, not a figure.
QString answerFault(const QString &path, int lines)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("the answer file cannot be read");
    const QList<QByteArray> answerLines = file.readAll().split('\n');
    int count = 0;
    for (const QByteArray &line : answerLines) {
        if (line.isEmpty())
            continue;
        ++count;
        if (line.split(';').value(1) != "0")
            return QStringLiteral("answer line %1 is a failure: %2").arg(count).arg(QString::fromUtf8(line.left(120)));
    }
    return count == lines ? QString() : QStringLiteral("%1 answer lines for %2 task lines").arg(count).arg(lines);
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const int n = values.size();
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2.0;
}

int fail(const QString &what)
{
    std::fprintf(stderr, "bench_engine: %s\n", qUtf8Printable(what));
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    runClock.start();
    // Logging is set up here, before any other thread logs: its lazy set-up
    // is not safe against two threads at once. BENCH_LOG shows the answers.
    QLoggingCategory::defaultCategory();
    qInstallMessageHandler(handler);
    const QStringList arguments = app.arguments();
    const int lines = qMax(3, arguments.value(1, QStringLiteral("20")).toInt());
    const int rounds = qMax(1, arguments.value(2, QStringLiteral("3")).toInt());

    ShtrihEmulator emulator;
    // The register takes the line's time, as the bound counts it.
    if (!emulator.start({QStringLiteral("--pace")}))
        return fail(QStringLiteral("the register emulator did not start"));
    CoreProcess core;
    if (!startShtrihCore(core, emulator.portPath()))
        return fail(QStringLiteral("the core did not start"));

    const TestFolder folder({{QStringLiteral("Connect/port"), core.announcedPort()}});
    const QString checks = folder.checks();
    QFileSystemWatcher watcher({checks});

    XMonitoringThread engine(0);
    folder.attach(engine, core.announcedPort());
    engine.start();
    if (!waitInFolder(watcher, [&checks] { return statusAnswered(checks); }, kOnlineMs))
        return fail(QStringLiteral("the register did not come on line"));

    const double minimum = lines * (kCoreReadWaitMs + kFileCommandPauseMs) + deviceMsOfReceipt(lines);
    QTextStream out(stdout);
    out << "task lines: " << lines << ", rounds: " << rounds << ", each dropped as soon as the last answer is there\n"
        << "minimum from the file taken: " << QString::number(minimum, 'f', 0) << " ms = " << lines << " x ("
        << kCoreReadWaitMs << " ms core read wait + " << kFileCommandPauseMs << " ms pause) + "
        << QString::number(deviceMsOfReceipt(lines), 'f', 0) << " ms register time (" << kAfterCloseCheckMs
        << " ms after closing the receipt included); from the file dropped, plus the time to the next scan\n";

    QList<double> takenRatios;
    QList<double> droppedRatios;
    for (int round = 1; round <= rounds; ++round) {
        const QString task = QDir(checks).filePath(QStringLiteral("bench-%1.txt").arg(round));
        const QString answer = task + QStringLiteral(".answer");
        QSaveFile file(task);
        if (!file.open(QIODevice::WriteOnly) || file.write(receipt(lines)) < 0 || !file.commit())
            return fail(QStringLiteral("the task file could not be written"));
        const qint64 droppedNs = runClock.nsecsElapsed();
        qint64 takenNs = -1;
        const bool answered = waitInFolder(watcher, [&] {
            if (takenNs < 0 && !QFile::exists(task))
                takenNs = runClock.nsecsElapsed();
            return QFile::exists(answer);
        }, kTaskFoundMs + kOnlineMs + lines * 10000);
        const qint64 answeredNs = runClock.nsecsElapsed();
        core.idle(0);
        if (!answered || takenNs < 0)
            return fail(QStringLiteral("no answer file in round %1").arg(round));
        const QString fault = answerFault(answer, lines);
        if (!fault.isEmpty())
            return fail(QStringLiteral("round %1: %2").arg(round).arg(fault));
        const qint64 scanNs = firstScanFrom(droppedNs);
        if (scanNs < 0 || scanNs > takenNs)
            return fail(QStringLiteral("round %1: no folder scan seen before the file was taken").arg(round));

        const double taken = (answeredNs - takenNs) / 1e6;
        const double dropped = (answeredNs - droppedNs) / 1e6;
        const double toScan = (scanNs - droppedNs) / 1e6;
        takenRatios.append(taken / minimum);
        droppedRatios.append(dropped / (minimum + toScan));
        out << "round " << round << ": taken -> answer " << QString::number(taken, 'f', 0) << " ms (ratio "
            << QString::number(taken / minimum, 'f', 3) << "); dropped -> answer " << QString::number(dropped, 'f', 0)
            << " ms, next scan " << QString::number(toScan, 'f', 0) << " ms after the drop (ratio "
            << QString::number(dropped / (minimum + toScan), 'f', 3) << ")\n";
        out.flush();
    }
    const double takenMedian = median(takenRatios);
    const double droppedMedian = median(droppedRatios);
    out << "median ratio, file taken -> answer file: " << QString::number(takenMedian, 'f', 3) << '\n'
        << "median ratio, file dropped -> answer file: " << QString::number(droppedMedian, 'f', 3) << ", goal <= "
        << kGoalRatio << ": " << (droppedMedian <= kGoalRatio ? "met" : "not met") << '\n';
    engine.stop(10000);
    return 0;
}
