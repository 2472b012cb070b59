#include "xbrenmorprocess.h"

#include <QProcess>

XBrenmorProcess::XBrenmorProcess(QObject *)
    : QThread(nullptr)
{
}

XBrenmorProcess::~XBrenmorProcess() = default;

void XBrenmorProcess::stopProcess()
{
}

void XBrenmorProcess::run()
{
}
