/*
 * Collects Qt log output through a process-wide handler. The constructor makes the object the
 * active log and installs the handler, keeping the previous one for the destructor to restore.
 * Each message becomes one "level|text" line, appended under the mutex because it may come from
 * another thread.
 */
#include "keeperlog.h"

#include <QMutexLocker>

namespace {

// The one log being collected; the handler is process-wide.
KeeperLog *active = nullptr;

QString levelWord(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
    case QtInfoMsg:
        return QStringLiteral("debug");
    case QtWarningMsg:
        return QStringLiteral("warning");
    default:
        // Critical and fatal messages both map to "critical".
        return QStringLiteral("critical");
    }
}

} // namespace

KeeperLog::KeeperLog()
{
    active = this;
    previous = qInstallMessageHandler(&KeeperLog::handler);
}

KeeperLog::~KeeperLog()
{
    qInstallMessageHandler(previous);
    active = nullptr;
}

void KeeperLog::handler(QtMsgType type, const QMessageLogContext &, const QString &line)
{
    if (!active)
        return;
    QMutexLocker locker(&active->lock);
    active->collected << levelWord(type) + QLatin1Char('|') + line;
}

QStringList KeeperLog::lines() const
{
    QMutexLocker locker(&lock);
    return collected;
}

bool KeeperLog::has(const QString &level, const QString &text) const
{
    const QString prefix = level + QLatin1Char('|');
    for (const QString &line : lines()) {
        if (line.startsWith(prefix) && line.contains(text))
            return true;
    }
    return false;
}
