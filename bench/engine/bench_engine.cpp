// Time from a task file of N lines dropped into the exchange folder to its
// answer file, with the engine, the real core, the Shtrih-M plug-in and the
// register emulator, against the least time the engine's own rules allow.
//
// Usage: bench_engine [lines] [rounds]   (defaults 20 and 3)
#include "coreprocess.h"
#include "shtrihcorestart.h"
#include "shtrihemulator.h"
#include "xmonitoringthread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMutex>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <cstdio>

namespace {

constexpr int kOnlineMs = 60000;
constexpr int kPollMs = 5;

// The engine's rules that every task pays for, in milliseconds.
constexpr int kTaskSettleMs = 1000;   // a task file must be a second old
constexpr int kCoreQuietGapMs = 100;  // the core's end-of-request wait
constexpr int kCommandPauseMs = 130;  // pause after each command of a task file
constexpr int kScanIntervalMs = 6000; // scans are more than 5 whole seconds apart
// The device plug-in's own rule: its answer to a receipt's closing comes at
// least this long after the register's.
constexpr int kCloseCheckPauseMs = 4000;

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

QByteArray receipt(int lines)
{
    const int sales = qMax(lines - 2, 1);
    QByteArray task("b;0;Кассир;\n");
    for (int i = 0; i < sales; ++i)
        task += QStringLiteral("s;Товар %1;1.00;1;1;1;\n").arg(i + 1).toUtf8();
    task += QStringLiteral("t;%1;0;\n").arg(sales).toUtf8();
    return task;
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QThread::msleep(kPollMs);
    }
    return true;
}

int fail(const char *what)
{
    std::fprintf(stderr, "bench_engine: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Logging is set up here, before any other thread logs: its lazy set-up
    // is not safe against two threads at once. BENCH_LOG shows the whole log.
    QLoggingCategory::defaultCategory();
    if (!qEnvironmentVariableIsSet("BENCH_LOG"))
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
        // Formatting a message is not safe against two threads at once.
        static QMutex lock;
        const QMutexLocker locker(&lock);
        if (qEnvironmentVariableIsSet("BENCH_LOG")
            || (type >= QtWarningMsg && !text.contains(QLatin1String("Ans="))))
            std::fprintf(stderr, "%s\n", qUtf8Printable(qFormatLogMessage(type, context, text)));
    });
    const QStringList arguments = app.arguments();
    const int lines = qMax(3, arguments.value(1, QStringLiteral("20")).toInt());
    const int rounds = qMax(1, arguments.value(2, QStringLiteral("3")).toInt());

    ShtrihEmulator emulator;
    if (!emulator.start())
        return fail("the register emulator did not start");
    CoreProcess core;
    if (!startShtrihCore(core, emulator.portPath()))
        return fail("the core did not start");

    QTemporaryDir work;
    QDir::setCurrent(work.path());
    const QString checks = QDir(work.path()).filePath(QStringLiteral("Checks"));
    {
        QSettings settings(QStringLiteral("nordel.gui.ini"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Connect/path"), checks);
        settings.setValue(QStringLiteral("Connect/port"), core.announcedPort());
    }
    QDir().mkpath(checks);

    XMonitoringThread engine(0);
    engine.setServer(QStringLiteral("127.0.0.1"), core.announcedPort(), 0);
    engine.setWorkDir(checks);
    engine.start();
    if (!waitUntil([&checks] { return statusAnswered(checks); }, kOnlineMs))
        return fail("the register did not come on line");

    const qint64 minimum =
        kTaskSettleMs + qint64(lines) * (kCoreQuietGapMs + kCommandPauseMs) + kCloseCheckPauseMs;
    QTextStream out(stdout);
    out << "task lines: " << lines << ", rounds: " << rounds << '\n'
        << "minimum per task: " << minimum << " ms (" << kTaskSettleMs << " ms settle + "
        << lines << " x (" << kCoreQuietGapMs << " ms core read gap + " << kCommandPauseMs
        << " ms pause) + " << kCloseCheckPauseMs << " ms after closing the receipt); the wait "
        << "for the next scan adds up to " << kScanIntervalMs << " ms\n";

    qint64 total = 0;
    for (int round = 1; round <= rounds; ++round) {
        const QString task = QDir(checks).filePath(QStringLiteral("bench-%1.txt").arg(round));
        QSaveFile file(task);
        if (!file.open(QIODevice::WriteOnly) || file.write(receipt(lines)) < 0 || !file.commit())
            return fail("the task file could not be written");
        QElapsedTimer clock;
        clock.start();
        const QString answer = task + QStringLiteral(".answer");
        if (!waitUntil([&answer] { return QFile::exists(answer); },
                       kScanIntervalMs + kOnlineMs + lines * 2000))
            return fail("no answer file");
        const qint64 elapsed = clock.elapsed();
        total += elapsed;
        out << "round " << round << ": answer after " << elapsed << " ms, ratio "
            << QString::number(double(elapsed) / double(minimum), 'f', 2) << '\n';
        out.flush();
    }
    const qint64 mean = total / rounds;
    out << "mean: " << mean << " ms, ratio to the minimum "
        << QString::number(double(mean) / double(minimum), 'f', 2) << ", ratio to the minimum "
        << "plus a whole scan interval "
        << QString::number(double(mean) / double(minimum + kScanIntervalMs), 'f', 2) << '\n';
    engine.stop(10000);
    return 0;
}
