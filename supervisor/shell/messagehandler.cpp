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
#include <limits>

QLogger globalLogger;
std::atomic_bool isDebugMode{false};

namespace {

QLatin1String levelWord(QtMsgType type, bool debugMode)
{
    switch (type) {
    case QtWarningMsg:
        return QLatin1String("Warning: ");
    case QtCriticalMsg:
        return QLatin1String("Critical: ");
    case QtDebugMsg:
        return debugMode ? QLatin1String() : QLatin1String("Debug: ");
    default:
        return QLatin1String();
    }
}

QString assembleLine(const QString &stamp, const QString &applicationName, QtMsgType type,
                     bool debugMode, const QString &message)
{
    const QLatin1String level = levelWord(type, debugMode);
    QString line;
    line.reserve(stamp.size() + applicationName.size() + level.size() + message.size() + 5);
    line += QLatin1Char('[');
    line += stamp;
    line += QLatin1String("]: ");
    if (!applicationName.isEmpty()) {
        line += applicationName;
        line += QLatin1Char('|');
    }
    line += level;
    line += message;
    return line;
}

// The local time of a second, formatted, is the same for every line within
// that second; working it out (a time-zone look-up on the file system and
// the calendar's formatting) for each line cost more than all the rest of
// the line. Each thread keeps its own.
struct SecondStamp
{
    qint64 second = std::numeric_limits<qint64>::min();
    QString text;
};

// Every line reaches the console before the handler returns, in one write:
// a line logged just before a crash is not lost.
void writeToConsole(const QString &line)
{
    static QTextCodec *const codec = QTextCodec::codecForName(consoleCodecName());
    QByteArray bytes = codec ? codec->fromUnicode(line) : line.toLocal8Bit();
    bytes += '\n';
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

QString handlerStamp(qint64 msecsSinceEpoch)
{
    thread_local SecondStamp cached;
    // Time-zone offsets are whole seconds, so the milliseconds of local
    // time are those of the moment itself.
    qint64 second = msecsSinceEpoch / 1000;
    qint64 millisecond = msecsSinceEpoch % 1000;
    if (millisecond < 0) {
        --second;
        millisecond += 1000;
    }
    if (second != cached.second) {
        cached.second = second;
        cached.text = QDateTime::fromMSecsSinceEpoch(second * 1000)
                          .toString(QStringLiteral("yyyyMMdd hh:mm:ss"));
    }
    QString stamp;
    stamp.reserve(cached.text.size() + 4);
    stamp += cached.text;
    stamp += QLatin1Char('.');
    stamp += QLatin1Char(char('0' + millisecond / 100));
    stamp += QLatin1Char(char('0' + millisecond / 10 % 10));
    stamp += QLatin1Char(char('0' + millisecond % 10));
    return stamp;
}

QString handlerLine(const QDateTime &time, const QString &applicationName, QtMsgType type,
                    bool debugMode, const QString &message)
{
    return assembleLine(time.toString(QStringLiteral("yyyyMMdd hh:mm:ss.zzz")), applicationName,
                        type, debugMode, message);
}

void messageHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Lines of different threads never interleave, and the log file is used
    // by one thread at a time.
    static QMutex lock;
    const bool debugMode = isDebugMode;
    const QString line =
        assembleLine(handlerStamp(QDateTime::currentMSecsSinceEpoch()),
                     QCoreApplication::applicationName(), type, debugMode, message);
    const QMutexLocker locker(&lock);
    writeToConsole(line);
    if (debugMode)
        globalLogger.write(line);
}
