#ifndef MESSAGEHANDLER_H
#define MESSAGEHANDLER_H

#include "logline.h"

#include <atomic>

class QLogger;

// Every message of the supervisor, whatever thread sends it, becomes one line
// "[yyyyMMdd hh:mm:ss.zzz]: Nordel.GUI|Warning: text" on the console and, in
// debug mode, in the day's log file.

// The supervisor's log file writer, alive from static initialisation to
// process exit.
extern QLogger globalLogger;

// Set once by the start-up after the main window is built; threads started
// by the window read it meanwhile.
extern std::atomic_bool isDebugMode;

// C library locale with a decimal point whatever the language; the
// toolkit's locale from LANG.
void initLocale();

// The console is standard output.
void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

#endif // MESSAGEHANDLER_H
