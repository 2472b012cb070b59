/*
 * Captures Qt log messages for tests by installing a process-wide message handler for the lifetime
 * of each LogCapture. Captures nest: each constructor makes itself the active capture and
 * remembers the previous handler and capture, and the destructor restores both, so captures must
 * end in the reverse order of their creation. The handler appends only to the active capture,
 * under the shared lock that every reader also takes. Levels are folded, so info counts as debug
 * and fatal as critical.
 */
#include "logcapture.h"

#include <QMutexLocker>

namespace {

// One lock for the captures and the handler that feeds them, so that a
// capture ends only between two lines of another thread, never during one.
QMutex &captureLock()
{
    static QMutex lock;
    return lock;
}

// The capture that the process-wide handler feeds.
LogCapture *active = nullptr;

// The folding used both for tags and for level matching in has().
QtMsgType levelOf(QtMsgType type)
{
    switch (type) {
    case QtInfoMsg:
        return QtDebugMsg;
    case QtFatalMsg:
        return QtCriticalMsg;
    default:
        return type;
    }
}

QString levelWord(QtMsgType type)
{
    switch (levelOf(type)) {
    case QtDebugMsg:
        return QStringLiteral("debug");
    case QtWarningMsg:
        return QStringLiteral("warning");
    default:
        return QStringLiteral("critical");
    }
}

} // namespace

LogCapture::LogCapture(Filter keep)
    : keep(std::move(keep))
{
    const QMutexLocker locker(&captureLock());
    previousCapture = active;
    active = this;
    // qInstallMessageHandler returns the handler it replaced, which the destructor puts back.
    previousHandler = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    const QMutexLocker locker(&captureLock());
    qInstallMessageHandler(previousHandler);
    active = previousCapture;
}

// Messages the filter rejects are dropped and not passed to the previous handler. A capture
// without a filter keeps every message.
void LogCapture::handler(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    const QMutexLocker locker(&captureLock());
    if (active && (!active->keep || active->keep(type, text)))
        active->kept.append({type, text});
}

QStringList LogCapture::lines() const
{
    const QMutexLocker locker(&captureLock());
    QStringList texts;
    for (const auto &line : kept)
        texts << line.second;
    return texts;
}

// Each line reads as "warning|text"; an info message is tagged "debug" and a fatal one "critical".
QStringList LogCapture::taggedLines() const
{
    const QMutexLocker locker(&captureLock());
    QStringList tagged;
    for (const auto &line : kept)
        tagged << levelWord(line.first) + QLatin1Char('|') + line.second;
    return tagged;
}

bool LogCapture::contains(const QString &text) const
{
    return any([&text](QtMsgType, const QString &line) { return line.contains(text); });
}

// Substring match on folded levels, so has(QtInfoMsg, t) also matches debug lines.
bool LogCapture::has(QtMsgType level, const QString &text) const
{
    return any([level, &text](QtMsgType type, const QString &line) {
        return levelOf(type) == levelOf(level) && line.contains(text);
    });
}

bool LogCapture::any(const Filter &match) const
{
    const QMutexLocker locker(&captureLock());
    for (const auto &line : kept) {
        if (match(line.first, line.second))
            return true;
    }
    return false;
}

// Reading and clearing happen under one lock, so no line can arrive between them and be lost.
QStringList LogCapture::take()
{
    const QMutexLocker locker(&captureLock());
    QStringList texts;
    for (const auto &line : kept)
        texts << line.second;
    kept.clear();
    return texts;
}

void LogCapture::clear()
{
    const QMutexLocker locker(&captureLock());
    kept.clear();
}
