#ifndef KEEPERLOG_H
#define KEEPERLOG_H

#include <QMutex>
#include <QStringList>
#include <QtGlobal>

// The log lines written while the object lives, from any thread (the keeper
// logs from its own), each as "<level>|<text>" with the level "debug",
// "warning" or "critical".
class KeeperLog
{
public:
    KeeperLog();
    ~KeeperLog();

    QStringList lines() const;
    // Whether a line of that level contains the text.
    bool has(const QString &level, const QString &text) const;

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &line);

    mutable QMutex lock;
    QStringList collected;
    QtMessageHandler previous;
};

#endif // KEEPERLOG_H
