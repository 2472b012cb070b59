/*
 * Runs the core program as a child process in a private temporary folder and lets tests wait on
 * and read what it writes. The constructor lays out the bin, work and tmp folders and points the
 * process at them, and start launches it. waitFor polls a condition while collect appends console
 * output to m_stdout, and drain empties the pipe once the condition holds. The console readers
 * (messages, message, announcedPort) parse m_stdout as collected so far, so they see new text only
 * after a wait, output or drain, while the trace readers reread trace.txt on every call.
 */
#include "coreprocess.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTextCodec>
#include <QThread>

namespace {

// The file name the program is copied under and started from; stripPrefix's pattern expects the
// same name in each console line.
const QString programName = QStringLiteral("Nordel.CORE");

// Reads the whole file as UTF-8. A file that cannot be opened, such as a trace not yet written,
// gives an empty string, which the callers split into no lines.
QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

CoreProcess::CoreProcess()
{
    // Without a temporary folder no program is copied or set, so a later start has nothing to
    // launch.
    if (!isValid())
        return;
    const QDir root(m_root.path());
    root.mkpath(QStringLiteral("bin"));
    root.mkpath(QStringLiteral("work"));
    root.mkpath(QStringLiteral("tmp"));
    QFile::copy(QDir(QStringLiteral(NORDEL_BIN_DIR)).filePath(programName),
                root.filePath(QStringLiteral("bin/") + programName));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), tmpPath());
    // The recording plug-in traces here, and trace() and traceCount() read this same file.
    environment.insert(QStringLiteral("NORDEL_RECORDING_TRACE"), root.filePath(QStringLiteral("trace.txt")));
    // Keeps the child from inheriting a plug-in path from the test runner's own environment.
    environment.remove(QStringLiteral("QT_PLUGIN_PATH"));
    m_process.setProcessEnvironment(environment);
    m_process.setWorkingDirectory(workPath());
    m_process.setProgram(root.filePath(QStringLiteral("bin/") + programName));
    // Only standard output is ever collected, so text the program writes to standard error never
    // reaches m_stdout.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
}

CoreProcess::~CoreProcess()
{
    // Waits for the killed process before the members go: m_root is destroyed after m_process, so
    // the folder holding the program is removed only after this wait.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool CoreProcess::isValid() const
{
    return m_root.isValid();
}

bool CoreProcess::installPlugin(const QString &builtFile, const QString &name)
{
    // A name "foo" gives bin/libfoo.so.
    return QFile::copy(builtFile, QDir(m_root.path()).filePath(
                               QStringLiteral("bin/lib%1.so").arg(name)));
}

bool CoreProcess::writeFile(const QString &relativePath, const QByteArray &content)
{
    QFile file(workPath(relativePath));
    // True only if every byte was written. Folders in the relative path are not created, so they
    // must already exist.
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

void CoreProcess::start(const QStringList &arguments)
{
    m_process.setArguments(arguments);
    m_process.start();
    // No result is returned: a program that failed to start shows up as empty output and waits
    // that time out.
    m_process.waitForStarted(5000);
}

void CoreProcess::collect()
{
    // Appends rather than replaces, so m_stdout holds all console output since start.
    m_stdout += m_process.readAllStandardOutput();
}

void CoreProcess::drain()
{
    // QProcess takes bytes off the pipe only inside a wait; a zero wait takes
    // whatever the program has written by now.
    while (m_process.waitForReadyRead(0))
        collect();
    collect();
}

// Each round collects output, tests the condition and then the deadline, so a condition that
// already holds returns true even with a timeout of 0. Between rounds it waits up to 50 ms for
// data, plus 20 ms of sleep when none came, so with the default 15000 ms the condition is tested
// every 50 to 70 ms.
bool CoreProcess::waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        collect();
        if (condition()) {
            // The condition may have come true after the last read of the
            // pipe (the trace file is written apart from the console): take
            // the lines the program wrote before it, so that a test sees
            // every line written up to that moment.
            drain();
            return true;
        }
        if (deadline.hasExpired())
            return false;
        // waitForReadyRead returns false at once when the process is not running, and the sleep
        // keeps the loop from spinning then.
        if (!m_process.waitForReadyRead(50))
            QThread::msleep(20);
    }
}

bool CoreProcess::waitForMessage(const QString &prefix, int timeoutMs)
{
    // Tested against collected console text only, so a message counts once a whole or partial line
    // starting with the prefix has arrived.
    return waitFor([&] { return !message(prefix).isNull(); }, timeoutMs);
}

bool CoreProcess::waitForTrace(const QString &method, int count, int timeoutMs)
{
    // Rereads the trace file on each round; a count of 2 waits for the second traced call.
    return waitFor([&] { return traceCount(method) >= count; }, timeoutMs);
}

void CoreProcess::idle(int ms)
{
    // The condition is never true, so this runs for the full time and keeps collecting output
    // meanwhile.
    waitFor([] { return false; }, ms);
}

QString CoreProcess::output()
{
    drain();
    return QString::fromUtf8(m_stdout);
}

QStringList CoreProcess::consoleLines() const
{
    // Splits on '\n' only and drops empty lines; a last line still being written is included.
    return QString::fromUtf8(m_stdout).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString CoreProcess::stripPrefix(const QString &line, bool *matched)
{
    // The form is an eight-digit date, a time with milliseconds in brackets, ": ", the program
    // name and '|'. Everything after the bar is captured.
    static const QRegularExpression form(
            QStringLiteral("^\\[\\d{8} \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\]: Nordel\\.CORE\\|(.*)$"));
    const QRegularExpressionMatch match = form.match(line);
    if (matched)
        *matched = match.hasMatch();
    return match.hasMatch() ? match.captured(1) : line;
}

QStringList CoreProcess::messages() const
{
    QStringList result;
    for (const QString &line : consoleLines())
        result << stripPrefix(line);
    return result;
}

QString CoreProcess::message(const QString &prefix) const
{
    // Returns the first match in console order. A null string, not an empty one, means none, which
    // is what waitForMessage tests. An empty prefix matches the first message.
    for (const QString &text : messages()) {
        if (text.startsWith(prefix))
            return text;
    }
    return QString();
}

QStringList CoreProcess::trace() const
{
    return readText(QDir(m_root.path()).filePath(QStringLiteral("trace.txt")))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

int CoreProcess::traceCount(const QString &method) const
{
    int count = 0;
    for (const QString &line : trace())
        count += line == method || line.startsWith(method + QLatin1Char(';'));
    return count;
}

QString CoreProcess::workPath(const QString &relative) const
{
    return QDir(QDir(m_root.path()).filePath(QStringLiteral("work"))).filePath(relative);
}

QString CoreProcess::tmpPath(const QString &relative) const
{
    return QDir(QDir(m_root.path()).filePath(QStringLiteral("tmp"))).filePath(relative);
}

QString CoreProcess::defaultLogFolder() const
{
    return tmpPath(QStringLiteral("Quorvia/Nordel.CORE/logs"));
}

QString CoreProcess::logFileName(const QString &prefix)
{
    // For the prefix "core_", this gives "core_", eight digits of today's date, and ".log".
    return prefix + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log");
}

QStringList CoreProcess::readLog(const QString &path)
{
    QFile file(path);
    // A missing file yields one line that names it, so a comparison of lines shows the path
    // instead of an empty list.
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("<missing %1>").arg(path)};
    return QTextCodec::codecForName("Windows-1251")->toUnicode(file.readAll())
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

quint16 CoreProcess::announcedPort() const
{
    // The second capture is the port, after a mode of either "TCP:" or "SSL" and a quoted text.
    static const QRegularExpression line(
            QStringLiteral("^Сервер запущен в режиме (TCP:|SSL) \".*\" : (\\d+)$"));
    // A line still being written could show only the first digits.
    const QByteArray whole = m_stdout.left(m_stdout.lastIndexOf('\n') + 1);
    // Only complete lines are considered: with "… : 80" and no newline yet, lastIndexOf finds the
    // previous newline, or returns -1, which keeps nothing.
    const QStringList lines = QString::fromUtf8(whole).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &text : lines) {
        // Matches the line with or without its time-stamp prefix.
        const QRegularExpressionMatch match = line.match(stripPrefix(text));
        if (match.hasMatch())
            return match.captured(2).toUShort();
    }
    return 0;
}

QByteArray exchange(quint16 port, const QByteArray &request, int timeoutMs)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(timeoutMs))
        return QByteArray();
    socket.write(request);
    socket.waitForBytesWritten(timeoutMs);
    QByteArray answer;
    QDeadlineTimer deadline(timeoutMs);
    // Reads until the peer closes or the deadline passes, so a server that keeps the connection
    // open makes this take the full timeout. Connecting, writing and reading can each use up to
    // timeoutMs.
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        // The wait is at least 1 ms, so a deadline that reports 0 remaining still gets a bounded
        // wait.
        socket.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
        answer += socket.readAll();
    }
    // Also takes bytes still buffered when the socket left the connected state.
    return answer + socket.readAll();
}
