#ifndef FILEDOWNLOADER_H
#define FILEDOWNLOADER_H

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>

class QNetworkReply;

// Fetches one document by HTTP(S) GET and hands back its whole body.
class FileDownloader : public QObject
{
    Q_OBJECT
public:
    explicit FileDownloader(QObject *parent = nullptr);

signals:
    // One finished request: its body when the server answered 200 OK, else
    // empty. An error page or a redirect is not the document asked for, and
    // must not be taken for one, however it looks.
    void sigDownloadDone(QByteArray answer);

public slots:
    // Returns at once; several requests may be in flight.
    void slotStartDownload(QUrl url);
    void fileDownloaded(QNetworkReply *pReply);

private:
    QNetworkAccessManager webCtrl;
};

#endif // FILEDOWNLOADER_H
