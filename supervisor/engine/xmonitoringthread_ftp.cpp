// The FTP pass of the engine loop and its list of task folders.
#include "xmonitoringthread.h"

#include "qdownloadmanagerftp.h"

#include <QDebug>
#include <QFile>
#include <QUrl>

void XMonitoringThread::setupFtp()
{
    QUrl address;
    address.setScheme(QStringLiteral("ftp"));
    address.setHost(settings.ftpHost);
    address.setPort(settings.ftpPort);
    address.setUserName(settings.ftpUser);
    address.setPassword(settings.ftpPswd);
    // The client runs in the engine thread, which waits for it in local
    // event loops; it lives as long as the process.
    ftp = new QDownloadManagerFTP(address);
    ftp->moveToThread(this);
    connect(ftp, &QDownloadManagerFTP::sigShowMessageInTray, this,
            &XMonitoringThread::sigShowInfoMessage);
    ftpServiceSetting = settings.ftpService;
}

// Runs only when the FTP exchange is switched on. Each folder gives its
// tasks oldest first; a task is run only once it is gone from the server.
// A task that cannot be fetched is passed over for the rest of the pass, so
// that it does not hold back the tasks behind it, and tried again at the
// next; a folder whose task cannot be deleted waits for the next pass.
void XMonitoringThread::runFtpPass()
{
    ftpTime = now();
    qDebug() << "-------------------  FtpAPI request ---------------";
    for (int i = 0; i < ftpServicesCount() && !isInterruptionRequested(); ++i) {
        const QString folder = nextFtpService();
        QSet<QString> unfetched;
        QString remote = ftp->getCurrentTaskFName(folder);
        while (!remote.isEmpty() && !isInterruptionRequested()) {
            // The server's listing named the file; only a plain name got here.
            const QString name = remote.mid(remote.lastIndexOf(QLatin1Char('/')) + 1);
            const QString local = QDir(settings.path).filePath(name);
            qDebug() << "На ФТП    файл имя" << remote << "Локальное файл имя" << local;

            const QString content = ftp->get(remote, local);
            qDebug() << "+++++++++++++++++++  task ++++++++++++++++++++++++" << remote;
            qDebug().noquote() << content;
            qDebug() << "-----------------    task ------------------------";
            // Only a file is a copy: a folder of that name says nothing of the fetch.
            if (!QFileInfo(local).isFile()) {
                unfetched.insert(remote);
                remote = ftp->getCurrentTaskFName(folder, unfetched);
                continue;
            }

            if (!ftp->remove(remote)) {
                qCritical() << "Не могу удалить с FTP файл-задание" << remote;
                QFile::remove(local);
                break;
            }

            runTaskFile(QFileInfo(local));
            const QString answer = local + QStringLiteral(".answer");
            if (ftp->upload(answer, remote + QStringLiteral(".answer")))
                QFile::remove(answer);

            remote = ftp->getCurrentTaskFName(folder, unfetched);
        }
    }
    qDebug() << "-------------------  FtpAPI request end ---------------";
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
