#ifndef QLOGGER_H
#define QLOGGER_H

#include <QDate>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTextStream>

// The core's daily log files: "protocol-yyyyMMdd.log" for the log lines and
// "protocol-xml-yyyyMMdd.log" beside it, both in Windows-1251, both switched
// to the new day by the first line written after the date has changed.
// Every line is flushed at once so that nothing is lost when the core is
// terminated from outside, which is how it always ends.
class QLogger : public QObject
{
    Q_OBJECT
public:
    explicit QLogger(QObject *parent = nullptr);

    // An empty folder selects the default one under the temporary folder.
    // The folder is created and the day's files are reopened there at once.
    void setLogPath(const QString &folder);
    QString logPath() const;

    static QString defaultLogPath();

public slots:
    void write(const QString &line);
    void writeXML(const QString &line);
    void rotateLogs();

protected:
    // The day the files belong to; a seam for tests that cross midnight.
    virtual QDate today() const;

private:
    void openFiles();
    void closeFiles();
    void append(QTextStream &stream, QFile &file, const QString &line);

    QFile m_mainFile;
    QFile m_xmlFile;
    QTextStream m_mainStream;
    QTextStream m_xmlStream;
    QDate m_currentDate;
    QString m_logPath;
};

#endif // QLOGGER_H
