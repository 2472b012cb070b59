/*
 * Sends every Qt log message to the live LogCapture's lines through a static handler and
 * file-level pointer, putting the earlier handler back on destruction.
 */
#include "logcapture.h"

namespace {
LogCapture *active = nullptr;
QStringList *activeLines = nullptr;
} // namespace

LogCapture::LogCapture() : previous(qInstallMessageHandler(&LogCapture::handler))
{
    active = this;
    activeLines = &lines;
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(previous);
    active = nullptr;
    activeLines = nullptr;
}

void LogCapture::handler(QtMsgType, const QMessageLogContext &, const QString &line)
{
    if (activeLines)
        activeLines->append(line);
}
