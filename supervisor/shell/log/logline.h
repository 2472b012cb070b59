#ifndef LOGLINE_H
#define LOGLINE_H

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <cstdio>

// The log lines of the supervisor's programs, Nordel.GUI and the headless
// nordel-engine: every message, whatever thread sends it, becomes one line
// "[yyyyMMdd hh:mm:ss.zzz]: <application>|Warning: text" on the console.

// Where a line goes besides the console (the supervisor's day file in debug
// mode); called under the lock of the console write, with the line without
// its line end.
using LogLineCopy = void (*)(const QString &line);

// Writes the line of one message, in the console's encoding, to `console`
// before it returns, and hands it to `copy` when there is one. In debug mode
// debug lines carry no "Debug: " word.
void writeLogLine(FILE *console, QtMsgType type, bool debugMode, const QString &message,
                  LogLineCopy copy = nullptr);

// The headless engine's message handler: its lines on standard error, debug
// lines without a level word.
void engineMessageHandler(QtMsgType type, const QMessageLogContext &context,
                          const QString &message);

// The time stamp of a log line, "yyyyMMdd hh:mm:ss.zzz" in local time, of a
// moment in milliseconds since the epoch.
QString handlerStamp(qint64 msecsSinceEpoch);

// One log line as the handler writes it, without the line end.
QString handlerLine(const QDateTime &time, const QString &applicationName, QtMsgType type,
                    bool debugMode, const QString &message);

#endif // LOGLINE_H
