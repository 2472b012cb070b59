#ifndef LOGCAPTURE_H
#define LOGCAPTURE_H

#include <QStringList>
#include <QtGlobal>

// Every log line written while the object lives (one at a time).
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    QString text() const { return lines.join(QLatin1Char('\n')); }

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &line);
    QStringList lines;
    QtMessageHandler previous;
};

#endif // LOGCAPTURE_H
