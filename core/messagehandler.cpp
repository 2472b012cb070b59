/*
 * Formats every Qt log message with a millisecond timestamp and the application name, prints it on
 * the console unless muted, and in debug mode also appends it to the core logger's file. Both
 * switches start false, so until setLogSwitches runs, debug lines are dropped, other lines go to
 * the console only, and nothing reaches the file.
 */
#include "messagehandler.h"

#include <cstdio>

#include <QCoreApplication>
#include <QTextCodec>

#include "consolecodec.h"
#include "qlogger.h"

namespace {

bool debugMode = false;
bool muteMode = false;

void writeToConsole(const QString &line)
{
    // Looked up once per process; when no codec answers to the name, each line is converted with
    // the local 8-bit encoding instead.
    static QTextCodec *const codec = QTextCodec::codecForName(consoleCodecName());
    const QByteArray bytes = (codec ? codec->fromUnicode(line) : line.toLocal8Bit()) + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    // Whoever reads the console (the supervisor, a pipe) sees each line at
    // once: the core is terminated from outside and never flushes at exit.
    std::fflush(stdout);
}

} // namespace

QLogger &coreLogger()
{
    static QLogger logger;
    return logger;
}

void setLogSwitches(bool debug, bool mute)
{
    debugMode = debug;
    muteMode = mute;
}

QString formatLogLine(const QDateTime &time, const QString &applicationName,
                      const QString &message)
{
    // Before the application object exists the name is empty, and the separating bar is left out
    // with it.
    const QString application = applicationName.isEmpty()
            ? QString() : applicationName + QLatin1Char('|');
    return QStringLiteral("[%1]: ").arg(time.toString(QStringLiteral("yyyyMMdd hh:mm:ss.zzz")))
            + application + message;
}

void messageHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Debug lines are dropped here, before any formatting work, unless debug mode is on.
    if (type == QtDebugMsg && !debugMode)
        return;
    const QString application = QCoreApplication::instance()
            ? QCoreApplication::applicationName() : QString();
    const QString line = formatLogLine(QDateTime::currentDateTime(), application, message);
    if (!muteMode)
        writeToConsole(line);
    if (debugMode)
        coreLogger().write(line);
}
