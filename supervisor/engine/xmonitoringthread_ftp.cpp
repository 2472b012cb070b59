// The FTP pass of the engine loop and its list of task folders.
#include "xmonitoringthread.h"

void XMonitoringThread::setupFtp()
{
    ftpServiceSetting = settings.ftpService;
}

// Runs only when the FTP exchange is switched on.
void XMonitoringThread::runFtpPass()
{
    ftpTime = now();
}

void XMonitoringThread::loadFtpServices()
{
    ftpServices.clear();
    ftpServiceSetting = settings.ftpService;
    ftpServices = ftpServiceSetting.split(QLatin1Char(';'), Qt::SkipEmptyParts, Qt::CaseSensitive);
    if (ftpServices.isEmpty())
        ftpServices << QStringLiteral("/");
}

int XMonitoringThread::ftpServicesCount()
{
    if (ftpServices.isEmpty())
        loadFtpServices();
    return ftpServices.size();
}

// Each call gives the next folder in turn, so one pass visits each once.
QString XMonitoringThread::nextFtpService()
{
    if (ftpServices.isEmpty() || ftpServiceSetting != settings.ftpService)
        loadFtpServices();
    const QString folder = ftpServices.takeFirst();
    ftpServices.append(folder);
    return folder;
}
