#include "messagehandler.h"

#include "consolecodec.h"
#include "qlogger.h"

#include <QCoreApplication>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>
#include <QTextCodec>

#include <clocale>
#include <cstdio>

QLogger globalLogger;
std::atomic_bool isDebugMode{false};

namespace {

QString levelWord(QtMsgType type, bool debugMode)
{
    switch (type) {
    case QtWarningMsg:
        return QStringLiteral("Warning: ");
    case QtCriticalMsg:
        return QStringLiteral("Critical: ");
    case QtDebugMsg:
        return debugMode ? QString() : QStringLiteral("Debug: ");
    default:
        return QString();
    }
}

void writeToConsole(const QString &line)
{
    static QTextCodec *const codec = QTextCodec::codecForName(consoleCodecName());
    const QByteArray bytes = (codec ? codec->fromUnicode(line) : line.toLocal8Bit()) + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace

void initLocale()
{
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "POSIX");
    const QByteArray lang = qgetenv("LANG");
    if (!lang.isEmpty())
        QLocale::setDefault(QLocale(QString::fromLocal8Bit(lang)));
    QTextCodec::codecForLocale();
}

QString handlerLine(const QDateTime &time, const QString &applicationName, QtMsgType type,
                    bool debugMode, const QString &message)
{
    const QString application =
        applicationName.isEmpty() ? QString() : applicationName + QLatin1Char('|');
    return QStringLiteral("[%1]: ").arg(time.toString(QStringLiteral("yyyyMMdd hh:mm:ss.zzz")))
        + application + levelWord(type, debugMode) + message;
}

void messageHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Lines of different threads never interleave, and the log file is used
    // by one thread at a time.
    static QMutex lock;
    const bool debugMode = isDebugMode;
    const QString line = handlerLine(QDateTime::currentDateTime(),
                                     QCoreApplication::applicationName(), type, debugMode,
                                     message);
    const QMutexLocker locker(&lock);
    writeToConsole(line);
    if (debugMode)
        globalLogger.write(line);
}
