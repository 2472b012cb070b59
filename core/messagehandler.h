#ifndef MESSAGEHANDLER_H
#define MESSAGEHANDLER_H

#include <QDateTime>
#include <QString>
#include <QtGlobal>

class QLogger;

// Every log line of the core process, the loaded plug-in's included, passes
// through messageHandler: "[yyyyMMdd hh:mm:ss.zzz]: <application>|<text>".
// Debug lines are dropped unless the core runs with "debug"; "mute" keeps the
// console silent; in debug mode every line also goes to the day's log file.

// The process-wide core logger: created on first use, never destroyed.
QLogger &coreLogger();

// Set once at start, before anything else logs.
void setLogSwitches(bool debug, bool mute);

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

QString formatLogLine(const QDateTime &time, const QString &applicationName,
                      const QString &message);

#endif // MESSAGEHANDLER_H
