#include "qlogger.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QTextCodec>

QLogger::QLogger(QObject *parent)
    : QObject(parent)
    , logFile(std::make_unique<QFile>())
{
    m_logPath = QDir::tempPath() + QStringLiteral("/Quorvia/Nordel.GUI/logs/");
    qDebug() << "PATH=" << m_logPath;
    QDir().mkpath(m_logPath);
    // today() is virtual: from the constructor it is always the real date.
    const QDate day = QDate::currentDate();
    openDay(day);
    // Only a successful open fixes the day; otherwise the first line written
    // tries once more.
    if (logFile->isOpen())
        logDate = day;
}

QLogger::~QLogger() = default;

QString QLogger::fileName() const
{
    return logFile->fileName();
}

QDate QLogger::today() const
{
    return QDate::currentDate();
}

void QLogger::openDay(const QDate &day)
{
    logFile->close();
    logFile->setFileName(QDir(m_logPath).filePath(
        QStringLiteral("protocol-%1.log").arg(day.toString(QStringLiteral("yyyyMMdd")))));
    logFile->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
}

void QLogger::rotateLogs()
{
    const QDate day = today();
    if (day == logDate)
        return;
    // The day is taken over even when the open fails: no further attempt
    // is made until the next change of date.
    logDate = day;
    openDay(day);
}

void QLogger::write(QString line)
{
    rotateLogs();
    if (!logFile->isOpen())
        return;
    // The bytes a text stream would write, without a stream for each line.
    QString text;
    text.reserve(line.size() + 1);
    text += line;
    text += QLatin1Char('\n');
    logFile->write(QTextCodec::codecForLocale()->fromUnicode(text));
    logFile->flush();
}
