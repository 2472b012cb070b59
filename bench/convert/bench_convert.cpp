// Lines per second through the task-file conversion (reading, converting and
// deleting a task file) with the supervisor programs' message handlers
// installed, as they run with their default settings: debug lines on, every
// line formatted, converted for the console and written to it before the
// handler returns. Nordel.GUI's console is a pipe that a second thread
// drains, so each line costs the real write; then, for comparison,
// /dev/null, the cheapest console there is (a program started without one
// writes nowhere). The headless nordel-engine's log goes to standard error,
// which a plain run sends to a file ("nordel-engine 2>file"): here a file
// on the disk beside the task folder. Beside them the same with debug lines
// filtered out.
// Two large files: the mixed task file of the conversion tests (every code,
// texts full of markup, numbers at and past their limits, so that one line
// in six logs a warning) and a file of ordinary receipts.
//
// Usage: bench_convert [rounds] [quiet|default|engine]   (default 40 rounds
// and every setting; "quiet", "default" (Nordel.GUI's) or "engine" measures
// only that one, for a profiler)
#include "logline.h"
#include "messagehandler.h"
#include "testhome.h"
#include "xconvert.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr double kGoalLinesPerSecond = 250000;

// Stands in for the console: stdout goes into a pipe whose reader counts
// the lines and drops them. Like a terminal it takes what has come in
// batches, a millisecond apart, rather than waking for every line; the pipe
// holds more than a millisecond of lines, so a write never waits for it.
// Or stdout goes to /dev/null.
class ConsolePipe
{
public:
    bool open()
    {
        int ends[2];
        if (::pipe(ends) != 0)
            return false;
        readEnd = ends[0];
        writeEnd = ends[1];
        ::fcntl(readEnd, F_SETPIPE_SZ, kPipeBytes);
        nullEnd = ::open("/dev/null", O_WRONLY);
        std::fflush(stdout);
        savedStdout = ::dup(STDOUT_FILENO);
        if (nullEnd < 0 || savedStdout < 0 || ::dup2(writeEnd, STDOUT_FILENO) < 0)
            return false;
        reader = std::thread([this] { drain(); });
        return true;
    }

    // Where stdout goes from now on: the pipe, or /dev/null.
    void route(bool toPipe)
    {
        std::fflush(stdout);
        ::dup2(toPipe ? writeEnd : nullEnd, STDOUT_FILENO);
    }

    // Gives stdout back; the reader ends at the end of the pipe.
    void close()
    {
        if (savedStdout < 0)
            return;
        std::fflush(stdout);
        ::dup2(savedStdout, STDOUT_FILENO);
        ::close(savedStdout);
        ::close(writeEnd);
        ::close(nullEnd);
        savedStdout = -1;
        reader.join();
        ::close(readEnd);
    }

    qint64 lines() const { return lineCount; }
    qint64 bytes() const { return byteCount; }
    int descriptor() const { return STDOUT_FILENO; }

private:
    void drain()
    {
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::read(readEnd, buffer, sizeof buffer);
            if (got <= 0)
                return;
            lineCount += std::count(buffer, buffer + got, '\n');
            byteCount += got;
            if (got < ssize_t(sizeof buffer))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    static constexpr int kPipeBytes = 1 << 20;
    int savedStdout = -1;
    int readEnd = -1;
    int writeEnd = -1;
    int nullEnd = -1;
    std::thread reader;
    std::atomic<qint64> lineCount{0};
    std::atomic<qint64> byteCount{0};
};

// Stands in for the file that a plain run of the headless engine sends its
// standard error to: a regular file, opened as the shell opens it for
// "2>file" (standard error is then the file's only descriptor). The lines
// are counted from the file afterwards.
class ConsoleFile
{
public:
    bool open(const QString &path)
    {
        fileName = path;
        const int descriptor = ::open(QFile::encodeName(path).constData(),
                                      O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::fflush(stderr);
        savedStderr = ::dup(STDERR_FILENO);
        const bool routed = descriptor >= 0 && savedStderr >= 0
            && ::dup2(descriptor, STDERR_FILENO) >= 0;
        if (descriptor >= 0)
            ::close(descriptor);
        return routed;
    }

    // Gives standard error back.
    void close()
    {
        if (savedStderr < 0)
            return;
        ::dup2(savedStderr, STDERR_FILENO);
        ::close(savedStderr);
        savedStderr = -1;
    }

    ~ConsoleFile() { close(); }

    qint64 lines() const
    {
        QFile written(fileName);
        if (!written.open(QIODevice::ReadOnly))
            return -1;
        qint64 count = 0;
        while (!written.atEnd())
            count += written.read(1 << 20).count('\n');
        return count;
    }

    qint64 bytes() const { return QFileInfo(fileName).size(); }
    int descriptor() const { return STDERR_FILENO; }

private:
    QString fileName;
    int savedStderr = -1;
};

struct Figures
{
    double medianLinesPerSecond = 0;
    double cpuLinesPerSecond = 0;
    int requests = 0;
    qint64 consoleLinesPerFile = 0;
    double writeNs = 0;
    double writeBoundLinesPerSecond = 0;
    bool measured = false;
};

// On a shared machine the wall clock also counts the time other programs
// had the processor; the thread's own processor time does not (it does
// count the writes to the console, which run in this thread).
qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// What the console's writes alone cost on this machine: lines of the mean
// length written plainly, one write each as the handler writes them (with
// no line end, so that no console counts them). A system call can cost more
// than all the rest of a line; no conversion goes faster than they allow.
double writeNs(int descriptor, int length)
{
    constexpr int kWrites = 20000;
    const QByteArray line(qMax(length, 1), 'x');
    QList<double> rates;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < kWrites; ++i) {
            if (::write(descriptor, line.constData(), size_t(line.size())) < 0)
                return 0;
        }
        rates.append(double(clock.nsecsElapsed()) / kWrites);
    }
    std::sort(rates.begin(), rates.end());
    return rates.at(rates.size() / 2);
}

// Each round converts a fresh copy of the task file; only convert() is timed.
template <class Console>
bool measure(const QString &folder, const QByteArray &content, int lines, int rounds,
             Console &console, Figures &figures)
{
    XConvert converter;
    QList<double> rates;
    qint64 cpuNs = 0;
    const qint64 linesBefore = console.lines();
    const qint64 bytesBefore = console.bytes();
    for (int round = 0; round < rounds; ++round) {
        const QString path = QDir(folder).filePath(QStringLiteral("task-%1.txt").arg(round));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return false;
        file.close();
        QElapsedTimer clock;
        clock.start();
        const qint64 cpuStart = threadCpuNs();
        const QList<XConvert::sCommand> queue = converter.convert(path);
        const qint64 ns = clock.nsecsElapsed();
        cpuNs += threadCpuNs() - cpuStart;
        if (QFile::exists(path) || queue.isEmpty())
            return false;
        figures.requests = queue.size();
        rates.append(lines * 1e9 / double(qMax<qint64>(ns, 1)));
    }
    std::sort(rates.begin(), rates.end());
    figures.medianLinesPerSecond = rates.at(rates.size() / 2);
    figures.cpuLinesPerSecond = double(lines) * rounds * 1e9 / double(qMax<qint64>(cpuNs, 1));
    // Every line the handler wrote has been written before convert()
    // returned; a pipe's reader may still be on its way to them.
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const qint64 consoleLines = console.lines() - linesBefore;
    figures.consoleLinesPerFile = consoleLines / rounds;
    if (consoleLines > 0) {
        figures.writeNs = writeNs(console.descriptor(),
                                  int((console.bytes() - bytesBefore) / consoleLines));
        figures.writeBoundLinesPerSecond =
            lines * 1e9 / (double(figures.consoleLinesPerFile) * qMax(figures.writeNs, 1.0));
    }
    figures.measured = true;
    return true;
}

// Receipts as a shop's program writes them: a cashier, a few sales, a text
// line and the payment.
QByteArray receipts(int lines)
{
    QByteArray task;
    int written = 0;
    for (int receipt = 1; written < lines; ++receipt) {
        task += "b;0;Кассир Иванова;\n";
        for (int sale = 1; sale <= 8; ++sale)
            task += QStringLiteral("s;Товар %1 \"%2\";12.50;1.5;1;2;\n").arg(receipt).arg(sale).toUtf8();
        task += QStringLiteral("p;Спасибо за покупку! Чек %1;\n").arg(receipt).toUtf8();
        task += "t;150.00;0;\n";
        written += 11;
    }
    return task;
}

struct Run
{
    const char *name;
    QByteArray content;
    int lines = 0;
    Figures quiet;
    Figures loud;
    Figures loudToNull;
    Figures engineToFile;
};

void printRow(FILE *out, const char *label, const Figures &figures, bool counted = true)
{
    if (!figures.measured)
        return;
    const QByteArray lines = counted
        ? QByteArray::number(figures.consoleLinesPerFile) + " console lines per file"
        : QByteArrayLiteral("console lines not counted");
    std::fprintf(out,
                 "  %-40s median %.0f lines/s (wall clock), %.0f lines/s (processor time); %s\n"
                 "  %-40s ratio to the goal (>= %.0f lines/s): %.2f by the median, %.2f by processor time\n",
                 label, figures.medianLinesPerSecond, figures.cpuLinesPerSecond,
                 lines.constData(), "", kGoalLinesPerSecond,
                 figures.medianLinesPerSecond / kGoalLinesPerSecond,
                 figures.cpuLinesPerSecond / kGoalLinesPerSecond);
    if (figures.writeNs > 0)
        std::fprintf(out, "  %-40s the console's writes alone (%.0f ns each) allow at most %.0f lines/s\n",
                     "", figures.writeNs, figures.writeBoundLinesPerSecond);
}

} // namespace

int main(int argc, char *argv[])
{
    // The converter reads the settings from its working folder; nothing here
    // may touch the user's own.
    const TestHome home;
    if (!home.isValid())
        return 1;
    QCoreApplication app(argc, argv);
    {
        QFile ini(QStringLiteral("nordel.gui.ini"));
        if (!ini.open(QIODevice::WriteOnly) || ini.write("[Connect]\npath=checks\n[Other]\nisUsePrinter=false\n") < 0)
            return 1;
    }
    const int rounds = qMax(3, app.arguments().value(1, QStringLiteral("40")).toInt());
    const QString only = app.arguments().value(2);
    const auto measures = [&only](const char *setting) {
        return only.isEmpty() || only == QLatin1String(setting);
    };
    QFile task(QStringLiteral(MIXED_TASK_FILE));
    if (!task.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "bench_convert: no task file %s\n", MIXED_TASK_FILE);
        return 1;
    }
    const auto lineCount = [](const QByteArray &content) {
        return content.count('\n') + (content.endsWith('\n') ? 0 : 1);
    };
    QList<Run> runs = {{"mixed task file", task.readAll(), 0, {}, {}, {}, {}},
                       {"ordinary receipts", receipts(3003), 0, {}, {}, {}, {}}};

    ConsolePipe console;
    if (!console.open()) {
        std::fprintf(stderr, "bench_convert: no pipe for the console\n");
        return 1;
    }
    // As Nordel.GUI does at its start; debug mode (the log file) is off by
    // default.
    initLocale();
    bool done = true;
    for (Run &run : runs) {
        run.lines = lineCount(run.content);
        // Each program's own name starts every log line.
        QCoreApplication::setApplicationName(QStringLiteral("Nordel.GUI"));
        qInstallMessageHandler(messageHandler);
        if (measures("quiet")) {
            QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
            done = done && measure(home.workPath(), run.content, run.lines, rounds, console, run.quiet);
            QLoggingCategory::setFilterRules(QString());
        }
        if (measures("default")) {
            done = done && measure(home.workPath(), run.content, run.lines, rounds, console, run.loud);
            console.route(false);
            done = done && measure(home.workPath(), run.content, run.lines, rounds, console, run.loudToNull);
            console.route(true);
        }
        if (measures("engine")) {
            QCoreApplication::setApplicationName(QStringLiteral("nordel-engine"));
            qInstallMessageHandler(engineMessageHandler);
            ConsoleFile errors;
            done = done && errors.open(home.path(QStringLiteral("nordel-engine.log")))
                && measure(home.workPath(), run.content, run.lines, rounds, errors, run.engineToFile);
        }
        qInstallMessageHandler(nullptr);
    }
    console.close();
    if (!done) {
        std::fprintf(stderr, "bench_convert: a task file was not converted\n");
        return 1;
    }

    for (const Run &run : qAsConst(runs)) {
        std::printf("%s: %d lines, %d requests, %d rounds each\n", run.name, run.lines,
                    qMax(qMax(run.quiet.requests, run.loud.requests), run.engineToFile.requests),
                    rounds);
        if (run.loud.measured || run.quiet.measured)
            std::printf(" Nordel.GUI's message handler:\n");
        printRow(stdout, "default logging, console a drained pipe:", run.loud);
        printRow(stdout, "default logging, console /dev/null:", run.loudToNull, false);
        printRow(stdout, "debug lines filtered out:", run.quiet);
        if (run.engineToFile.measured)
            std::printf(" nordel-engine's message handler:\n");
        printRow(stdout, "default logging, standard error a file:", run.engineToFile);
    }
    return 0;
}
