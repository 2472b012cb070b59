#include "qlogger.h"

#include <QDir>

#include "qcoreversion.h"

namespace {

const char fileEncoding[] = "Windows-1251";

QString dailyFileName(const QString &prefix, const QDate &date)
{
    return prefix + date.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log");
}

} // namespace

QLogger::QLogger(QObject *parent)
    : QObject(parent)
{
    m_mainStream.setDevice(&m_mainFile);
    m_xmlStream.setDevice(&m_xmlFile);
    m_mainStream.setCodec(fileEncoding);
    m_xmlStream.setCodec(fileEncoding);
    // today() is virtual: called here it is always the real date, which a
    // test's override replaces at its first line.
    m_currentDate = QDate::currentDate();
    setLogPath(QString());
}

QString QLogger::defaultLogPath()
{
    return QDir(QDir::tempPath())
            .filePath(QStringLiteral("Quorvia/%1/logs").arg(QCoreVersion::programName()));
}

void QLogger::setLogPath(const QString &folder)
{
    m_logPath = folder.isEmpty() ? defaultLogPath() : folder;
    QDir().mkpath(m_logPath);
    // The files move to the new folder at once rather than at the next change
    // of date: a folder asked for at start is where the user looks.
    closeFiles();
    openFiles();
}

QString QLogger::logPath() const
{
    return m_logPath;
}

QDate QLogger::today() const
{
    return QDate::currentDate();
}

void QLogger::openFiles()
{
    if (m_mainFile.isOpen() || m_xmlFile.isOpen())
        return;
    const QDir folder(m_logPath);
    m_mainFile.setFileName(folder.filePath(dailyFileName(QStringLiteral("protocol-"), m_currentDate)));
    if (!m_mainFile.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    m_xmlFile.setFileName(folder.filePath(dailyFileName(QStringLiteral("protocol-xml-"), m_currentDate)));
    m_xmlFile.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
}

void QLogger::closeFiles()
{
    m_mainStream.flush();
    m_xmlStream.flush();
    m_mainFile.close();
    m_xmlFile.close();
}

void QLogger::rotateLogs()
{
    const QDate date = today();
    if (date == m_currentDate)
        return;
    m_currentDate = date;
    closeFiles();
    openFiles();
}

void QLogger::append(QTextStream &stream, QFile &file, const QString &line)
{
    rotateLogs();
    if (!file.isOpen())
        return;
    stream << line << '\n';
    stream.flush();
    file.flush();
}

void QLogger::write(const QString &line)
{
    append(m_mainStream, m_mainFile, line);
}

void QLogger::writeXML(const QString &line)
{
    append(m_xmlStream, m_xmlFile, line);
}
