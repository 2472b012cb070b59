/*
 * Wraps one network manager: each GET started by slotStartDownload ends in fileDownloaded, which
 * reduces the reply to its body or to an empty array and emits that.
 */
#include "filedownloader.h"

#include <QDebug>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {
constexpr int kHttpOk = 200;
}

FileDownloader::FileDownloader(QObject *parent)
    : QObject(parent)
{
    // Every reply of this manager comes through this one connection, in the order replies finish,
    // which need not be the order requests were started.
    connect(&webCtrl, &QNetworkAccessManager::finished, this, &FileDownloader::fileDownloaded);
}

void FileDownloader::slotStartDownload(QUrl url)
{
    // Redirects are not followed: the price list is published at one place.
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    webCtrl.get(request);
    qDebug() << Q_FUNC_INFO << "Download started";
}

void FileDownloader::fileDownloaded(QNetworkReply *pReply)
{
    // The body is read first and cleared on any network error or any status but 200, so a redirect
    // (not followed) or an error page both emit empty.
    QByteArray body = pReply->readAll();
    const int status = pReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (pReply->error() != QNetworkReply::NoError || status != kHttpOk) {
        qWarning() << Q_FUNC_INFO << "HTTP" << status << pReply->errorString();
        body.clear();
    }
    // deleteLater rather than delete, since the manager that emitted finished still holds the
    // reply while this slot runs.
    pReply->deleteLater();
    emit sigDownloadDone(body);
    qDebug() << Q_FUNC_INFO << "Signal emitted";
}
