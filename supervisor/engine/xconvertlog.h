#ifndef XCONVERTLOG_H
#define XCONVERTLOG_H

#include <QLoggingCategory>
#include <QString>

// The converter's line-by-line debug output. A category of its own means
// that when debug lines are filtered out, a task line is not even formatted
// for the log: with thousands of lines a second that is most of the work.
Q_DECLARE_LOGGING_CATEGORY(lcConvert)

// The converter writes a log line or two for every task line, so its lines
// are built in one buffer kept between them rather than through a debug
// stream each; they read exactly as `qDebug() << "text" << value` writes
// them: the parts separated by one blank, texts given as values in double
// quotes and escaped.
class XConvertLog
{
public:
    XConvertLog(QtMsgType type, const QLoggingCategory &category);

    // Whether a line of this kind is written at all; when it is not, nothing
    // need be formatted.
    bool isEnabled() const { return category.isEnabled(type); }

    // Starts a line with a plain text.
    XConvertLog &start(const QString &text);
    XConvertLog &start(QLatin1String text);
    // A text as a value: quoted and escaped.
    XConvertLog &quoted(const QString &value);
    XConvertLog &number(qint64 value);
    // Hands the line to the message handler.
    void write();

    // What a debug stream writes for a text given as a value.
    static void appendQuoted(QString &line, const QString &value);

private:
    void separate();

    const QtMsgType type;
    const QLoggingCategory &category;
    QString line;
};

#endif // XCONVERTLOG_H
