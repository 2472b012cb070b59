/*
 * Runs the register emulator script under the configured Python as a child process and drives it
 * from tests. start hands the script the link, log and control paths inside the private temporary
 * folder. It then blocks until the script prints a READY line naming the slave device. command
 * opens a fresh local-socket connection to the control path for each request and reads one reply
 * line, and json, frameCommands, receivedInOrder and executedCount are all built on it. stop is
 * also called by the destructor, so the process ends before the temporary folder is removed.
 */
#include "shtrihemulator.h"

#include <QDir>
#include <QJsonArray>
#include <QElapsedTimer>
#include <QLocalSocket>

namespace {
// Bounds both the launch wait and the separate wait for READY, so start can block for up to about
// twice this.
const int StartTimeoutMs = 10000;
const int ControlTimeoutMs = 5000;
// Used twice in stop: once after terminate and again after kill.
const int StopTimeoutMs = 3000;
}

ShtrihEmulator::~ShtrihEmulator()
{
    stop();
}

QString ShtrihEmulator::scriptPath()
{
    return QStringLiteral(SHTRIH_EMULATOR_SCRIPT);
}

bool ShtrihEmulator::start(const QStringList &arguments)
{
    // Without a temporary folder there is nowhere for the link, log or control socket, so nothing
    // is launched.
    if (!m_dir.isValid())
        return false;
    QStringList all{scriptPath(),
                    QStringLiteral("--link"), portPath(),
                    QStringLiteral("--log"), logPath(),
                    QStringLiteral("--control"), m_dir.filePath(QStringLiteral("control"))};
    all += arguments;
    // Only stdout is read for the READY line; the script's stderr goes straight to the test's own
    // stderr.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(SHTRIH_EMULATOR_PYTHON), all);
    if (!m_process.waitForStarted(StartTimeoutMs))
        return false;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < StartTimeoutMs) {
        if (m_process.canReadLine()) {
            const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
            if (line.startsWith(QLatin1String("READY "))) {
                // "READY " is six characters, so "READY /dev/pts/7" leaves "/dev/pts/7".
                m_slavePath = line.mid(6);
                return true;
            }
            // Output lines before READY are dropped and the loop reads on.
            continue;
        }
        // A script that exits before READY fails the start at once rather than after the full
        // timeout.
        if (m_process.state() != QProcess::Running)
            return false;
        m_process.waitForReadyRead(100);
    }
    return false;
}

void ShtrihEmulator::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(StopTimeoutMs)) {
        m_process.kill();
        m_process.waitForFinished(StopTimeoutMs);
    }
}

QString ShtrihEmulator::portPath() const
{
    return m_dir.filePath(QStringLiteral("ttyKKM"));
}

QString ShtrihEmulator::logPath() const
{
    return m_dir.filePath(QStringLiteral("emulator.log"));
}

QString ShtrihEmulator::command(const QString &line) const
{
    QLocalSocket socket;
    socket.connectToServer(m_dir.filePath(QStringLiteral("control")));
    if (!socket.waitForConnected(ControlTimeoutMs))
        return QString();
    // The control protocol is one newline-ended line each way.
    socket.write(line.toUtf8() + '\n');
    socket.flush();
    QElapsedTimer clock;
    clock.start();
    while (!socket.canReadLine() && clock.elapsed() < ControlTimeoutMs)
        socket.waitForReadyRead(100);
    // After the timeout this returns whatever has arrived, which is empty when no reply came.
    return QString::fromUtf8(socket.readLine()).trimmed();
}

QJsonDocument ShtrihEmulator::json(const QString &line) const
{
    return QJsonDocument::fromJson(command(line).toUtf8());
}

QStringList ShtrihEmulator::frameCommands() const
{
    QStringList codes;
    for (const QJsonValue &frame : json(QStringLiteral("frames")).array()) {
        const QStringList bytes = frame.toString().split(QLatin1Char(' '));
        // The third token is the code, joined with the fourth when it is "ff": "a b 80 c" gives
        // "80" and "a b ff 0a c" gives "ff0a". A frame of three tokens or fewer is skipped.
        if (bytes.size() > 3)
            codes << (bytes.at(2) == QLatin1String("ff") ? bytes.at(2) + bytes.at(3) : bytes.at(2));
    }
    return codes;
}

bool ShtrihEmulator::receivedInOrder(const QStringList &codes) const
{
    int next = 0;
    // This is a subsequence match. The codes {"80","ff0a"} against frames 80, 10, ff0a move next
    // to 2 and pass, and an empty list always passes.
    for (const QString &code : frameCommands())
        if (next < codes.size() && code == codes.at(next))
            ++next;
    return next == codes.size();
}

int ShtrihEmulator::executedCount() const
{
    bool ok = false;
    const int count = command(QStringLiteral("count")).toInt(&ok);
    // -1 marks an unusable reply, including the empty one that command returns on failure.
    return ok ? count : -1;
}
