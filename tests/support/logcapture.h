#ifndef LOGCAPTURE_H
#define LOGCAPTURE_H

#include <QList>
#include <QPair>
#include <QStringList>
#include <QtGlobal>

#include <functional>

// The log lines written while the object lives, from any thread (the engine
// and the core keeper log from threads of their own). The message handler is
// process-wide: a capture made while another lives takes over until it ends,
// then hands the lines back to the one before it.
class LogCapture
{
public:
    // Which lines to keep; all of them without a filter.
    using Filter = std::function<bool(QtMsgType type, const QString &text)>;

    explicit LogCapture(Filter keep = {});
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const;
    QString text() const { return lines().join(QLatin1Char('\n')); }
    // Each line as "<level>|<text>", the level "debug", "warning" or
    // "critical", so that the order across levels can be checked.
    QStringList taggedLines() const;

    // Whether a kept line contains the text; with a level, a line of that
    // level (debug takes info lines too, critical takes fatal ones).
    bool contains(const QString &text) const;
    bool has(QtMsgType level, const QString &text) const;

    // The lines so far, which are then forgotten.
    QStringList take();
    void clear();

private:
    bool any(const Filter &match) const;
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text);

    const Filter keep;
    QList<QPair<QtMsgType, QString>> kept;
    QtMessageHandler previousHandler;
    LogCapture *previousCapture;
};

#endif // LOGCAPTURE_H
