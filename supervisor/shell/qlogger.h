#ifndef QLOGGER_H
#define QLOGGER_H

#include <QDate>
#include <QObject>
#include <QString>

#include <memory>

class QFile;

// The supervisor's daily log file "protocol-yyyyMMdd.log" under the temporary
// folder. The file changes to the new day's only with the first line written
// after the date has changed: there is no timer, so a day without lines
// leaves no file. Every line is flushed at once, so a killed program loses
// nothing it has logged.
class QLogger : public QObject
{
    Q_OBJECT
public:
    explicit QLogger(QObject *parent = nullptr);
    ~QLogger() override;

    QString logPath() const { return m_logPath; }
    QString fileName() const;

public slots:
    void write(QString line);
    void rotateLogs();

protected:
    // The day the file belongs to; a seam for tests that cross midnight.
    virtual QDate today() const;

private:
    void openDay(const QDate &day);

    std::unique_ptr<QFile> logFile;
    QDate logDate;
    QString m_logPath;
};

#endif // QLOGGER_H
