// Lines per second through the task-file conversion (reading, converting and
// deleting a task file), with the converter's debug lines filtered out and
// with every one of them formatted and written, for two large files: the
// mixed task file of the conversion tests (every code, texts full of markup,
// numbers at and past their limits, so that one line in six logs a warning)
// and a file of ordinary receipts.
//
// Usage: bench_convert [rounds] [quiet]   (default 40; "quiet" measures only
// with the debug lines filtered out, for a profiler)
#include "testhome.h"
#include "xconvert.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

constexpr double kGoalLinesPerSecond = 250000;

FILE *nullSink = nullptr;
int messages = 0;

// Formats a line as a log handler does (time stamp, level, text) and writes
// it where it costs no more than the write itself.
void discardingHandler(QtMsgType, const QMessageLogContext &, const QString &text)
{
    const QString line = QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss.zzz"))
        + QStringLiteral(" Debug: ") + text;
    std::fputs(line.toLocal8Bit().constData(), nullSink);
    std::fputc('\n', nullSink);
    ++messages;
}

struct Figures
{
    double medianLinesPerSecond = 0;
    double bestLinesPerSecond = 0;
    double cpuLinesPerSecond = 0;
    int requests = 0;
};

// On a shared machine the wall clock also counts the time other programs
// had the processor; the thread's own processor time does not.
qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Each round converts a fresh copy of the task file; only convert() is timed.
bool measure(const QString &folder, const QByteArray &content, int lines, int rounds, Figures &figures)
{
    XConvert converter;
    QList<double> rates;
    qint64 cpuNs = 0;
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
    figures.bestLinesPerSecond = rates.last();
    figures.cpuLinesPerSecond = double(lines) * rounds * 1e9 / double(qMax<qint64>(cpuNs, 1));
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
    int messagesPerFile = 0;
    Figures quiet;
    Figures chatty;
};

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
    QFile task(QStringLiteral(MIXED_TASK_FILE));
    if (!task.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "bench_convert: no task file %s\n", MIXED_TASK_FILE);
        return 1;
    }
    const auto lineCount = [](const QByteArray &content) {
        return content.count('\n') + (content.endsWith('\n') ? 0 : 1);
    };
    QList<Run> runs = {{"mixed task file", task.readAll(), 0, 0, {}, {}},
                       {"ordinary receipts", receipts(3003), 0, 0, {}, {}}};
    nullSink = std::fopen("/dev/null", "w");
    if (!nullSink)
        return 1;
    qInstallMessageHandler(discardingHandler);
    const bool quietOnly = app.arguments().value(2) == QLatin1String("quiet");

    for (Run &run : runs) {
        run.lines = lineCount(run.content);
        messages = 0;
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
        const bool quietDone = measure(home.workPath(), run.content, run.lines, rounds, run.quiet);
        QLoggingCategory::setFilterRules(QString());
        run.messagesPerFile = messages / rounds;
        const bool chattyDone = quietOnly || measure(home.workPath(), run.content, run.lines, rounds, run.chatty);
        if (!quietDone || !chattyDone) {
            std::fprintf(stderr, "bench_convert: a task file was not converted\n");
            return 1;
        }
    }

    QTextStream out(stdout);
    const auto row = [&out](const char *label, const Figures &figures) {
        out << QStringLiteral("  %1 wall clock: median %2, best round %3 lines/s; processor time: %4 lines/s\n"
                              "  %5 ratio to the goal (>= %6 lines/s): %7 by processor time, %8 by the best round\n")
                   .arg(QLatin1String(label), -26)
                   .arg(figures.medianLinesPerSecond, 0, 'f', 0)
                   .arg(figures.bestLinesPerSecond, 0, 'f', 0)
                   .arg(figures.cpuLinesPerSecond, 0, 'f', 0)
                   .arg(QString(), -26)
                   .arg(kGoalLinesPerSecond, 0, 'f', 0)
                   .arg(figures.cpuLinesPerSecond / kGoalLinesPerSecond, 0, 'f', 2)
                   .arg(figures.bestLinesPerSecond / kGoalLinesPerSecond, 0, 'f', 2);
    };
    for (const Run &run : qAsConst(runs)) {
        out << run.name << ": " << run.lines << " lines, " << run.quiet.requests << " requests, " << rounds
            << " rounds each; warning and critical lines per file (never filtered): " << run.messagesPerFile
            << "\n";
        row("debug lines filtered out:", run.quiet);
        if (!quietOnly)
            row("debug lines written:", run.chatty);
    }
    std::fclose(nullSink);
    return 0;
}
