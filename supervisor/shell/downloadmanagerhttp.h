#ifndef DOWNLOADMANAGERHTTP_H
#define DOWNLOADMANAGERHTTP_H

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <memory>

class QFile;
class QNetworkAccessManager;

// Fetches one file over HTTP(S) into a partial file beside the target and
// gives it the target's name once the whole body has arrived.
//
// A HEAD request comes first: it reports the server's headers (addLine),
// whether the server takes byte ranges and how long the file is. The GET
// then asks for a range where the server takes them. Five seconds without
// data give one downloadError(fName) each, without stopping the transfer;
// a network error gives both downloadError signals. One transfer at a time:
// a start while one is in flight is refused, so that two replies never write
// into the same partial file.
class DownloadManagerHTTP : public QObject
{
    Q_OBJECT
public:
    static constexpr int kInactivityMs = 5000;
    static constexpr int kMaxRedirects = 5;

    explicit DownloadManagerHTTP(QString saveFileFullPath = QString(), QObject *parent = nullptr);
    ~DownloadManagerHTTP() override;

    // A HEAD or GET reply is in flight.
    bool isBusy() const { return reply != nullptr; }

    // The inactivity wait; tests shorten it.
    void setInactivityInterval(int ms);

    // Percentage of a transfer; 0 while the length is unknown (negative
    // total), 100 for an empty body.
    static int percentage(qint64 bytesReceived, qint64 resumeOffset, qint64 bytesTotal);

public slots:
    void download(QUrl url, QString saveFileFullPath, QString downloadId);
    void pause();

signals:
    void addLine(QString qsLine);
    void downloadComplete();
    void downloadComplete(QString fName);
    void downloadError(QString fName);
    void downloadComplete(QString fName, QString taskId);
    void downloadError(QString fName, QString taskId);
    void progress(int nPercentage);
    void sigFileDownloadedProgress(qlonglong bytesSent, qlonglong bytesTotal);
    void sigFileDownloadedProgressExt(qulonglong bytesSent, qulonglong bytesTotal, QString downloadId);
    // Once, when a transfer has ended without its file: the target is absent.
    void downloadFailed(QString fName);

private slots:
    void download();
    void finishedHead();
    void finished();
    void downloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void error(QNetworkReply::NetworkError code);
    void timeout();

private:
    QString partPath() const;
    void appendReceived();
    // The answer carries the file as asked: the whole file, or the range
    // that starts where the partial file ends.
    bool replyIsWanted() const;
    void releaseReply();
    void releasePartFile();

    QString saveFileFullPath;
    QString downloadId;
    QNetworkAccessManager *manager = nullptr;
    QNetworkRequest request;
    QNetworkReply *reply = nullptr;
    std::unique_ptr<QFile> partFile;
    qint64 totalSize = 0;
    bool acceptRanges = false;
    bool rangeAsked = false;
    qint64 receivedSize = 0;
    qint64 resumeOffset = 0;
    QTimer inactivityTimer;
};

#endif // DOWNLOADMANAGERHTTP_H
