// The main window's part in updates and in its two small windows: the about
// window, the device status window, and the way from an announced update to
// the installer's start.
#include "mainconsole.h"

#include "downloadmanagerhttp.h"
#include "qkkmvalues.h"
#include "updateinstaller.h"
#include "xabout.h"
#include "xkkmstatuswindow.h"
#include "xupdatesource.h"

#include <QDebug>
#include <QMessageBox>

void MainConsole::createUpdateDownload()
{
    downloadManager = std::make_unique<DownloadManagerHTTP>(QString());
    connect(downloadManager.get(), qOverload<QString>(&DownloadManagerHTTP::downloadComplete), this,
            &MainConsole::slotOnDownloadComplete);
    connect(downloadManager.get(), &DownloadManagerHTTP::downloadFailed, this, [this] {
        showMessageInTray(QStringLiteral("Не удалось загрузить обновление программы."));
    });
    updateSource = std::make_unique<XUpdateSource>();
    connect(updateSource.get(), &XUpdateSource::sigNewVersion, this,
            &MainConsole::slotShowMessageNewVersion);
    updateSource->start();
}

void MainConsole::slotShowMessageNewVersion(QString url, QString info, bool isSilentMode,
                                            QString sha256)
{
    if (url.isEmpty() || updateQuestionOpen)
        return;
    // A second transfer would write into the same partial file.
    if (downloadManager->isBusy()) {
        qDebug() << Q_FUNC_INFO << "An update is being downloaded, announcement ignored:" << url;
        return;
    }
    const QUrl address = QUrl(url, QUrl::TolerantMode);
    // Checked before the operator is asked: an announcement whose file
    // name is refused would only ask in vain.
    const QString target = UpdateInstaller::targetPath(address);
    if (target.isEmpty())
        return;

    if (isSilentMode) {
        showMessageInTray(QStringLiteral("Срочное обновление! Обновление будет скачано и установлено "
                                         "автоматически. %1").arg(info));
    } else {
        updateQuestionOpen = true;
        QMessageBox box(QMessageBox::Question, QStringLiteral("Новая версия программы"),
                        QStringLiteral("<b>Вышла новая версия программы.</b> Обновить сейчас?<br /> <i>%1</>")
                            .arg(info.toHtmlEscaped()),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setTextFormat(Qt::RichText);
        const int answer = box.exec();
        updateQuestionOpen = false;
        if (answer != QMessageBox::Yes)
            return;
    }

    qDebug() << Q_FUNC_INFO << "URL =" << address;
    updateFilePath = target;
    updateSha256 = sha256;
    qDebug() << Q_FUNC_INFO << "File name update =" << updateFilePath;
    downloadManager->download(address, updateFilePath, QString());
}

void MainConsole::slotOnDownloadComplete(QString filePath)
{
    qDebug() << Q_FUNC_INFO << "Download complete";
    // Nothing runs that does not match the digest of its announcement.
    if (filePath != updateFilePath || !UpdateInstaller::digestMatches(filePath, updateSha256)) {
        showMessageInTray(QStringLiteral("Загруженное обновление не прошло проверку и не будет установлено."));
        return;
    }
    if (!UpdateInstaller::start(filePath)) {
        qWarning() << Q_FUNC_INFO << "The installer did not start:" << filePath;
        return;
    }
    closingForUpdate = true;
    close();
}

void MainConsole::on_action_triggered()
{
    (new XAbout(this))->show();
}

void MainConsole::on_btnShowKkmStatus_clicked()
{
    XKkmStatusWindow::open(this, kkmValues->kkmStatus);
}
