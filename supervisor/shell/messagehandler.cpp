/*
 * Sends each toolkit message through writeLogLine to standard output and, while debug mode is on,
 * to the one shared day-file logger; initLocale sets up the C and toolkit locales separately.
 */
#include "messagehandler.h"

#include "qlogger.h"

#include <QLocale>
#include <QTextCodec>

#include <clocale>
#include <cstdio>

QLogger globalLogger;
std::atomic_bool isDebugMode{false};

namespace {

void writeToDayFile(const QString &line)
{
    globalLogger.write(line);
}

} // namespace

void initLocale()
{
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "POSIX");
    const QByteArray lang = qgetenv("LANG");
    if (!lang.isEmpty())
        QLocale::setDefault(QLocale(QString::fromLocal8Bit(lang)));
    QTextCodec::codecForLocale();
}

void messageHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Read once, so the console line and the file choice agree even if another thread switches the
    // mode meanwhile.
    const bool debugMode = isDebugMode;
    writeLogLine(stdout, type, debugMode, message, debugMode ? writeToDayFile : nullptr);
}
