/*
 * Downloads one URL in two requests. The public download() clears earlier files, makes a fresh
 * network manager and sends a HEAD; finishedHead() records whether byte ranges are taken and how
 * long the file is, opens the partial file and starts the GET through the private download().
 * Progress signals append the body to the partial file as it arrives, and finished() appends the
 * rest only when the answer is the file as asked, then renames the partial file to the target. The
 * reply pointer is the busy flag: it is set only while a HEAD or GET is out, and pause() or the
 * destructor abort it.
 */
#include "downloadmanagerhttp.h"

#include <QDebug>
#include <QFile>
#include <QNetworkAccessManager>

DownloadManagerHTTP::DownloadManagerHTTP(QString saveFileFullPath, QObject *parent)
    : QObject(parent)
    , saveFileFullPath(std::move(saveFileFullPath))
{
    // Single-shot: it fires once after each start(), and downloadProgress() restarts it, so a
    // stall is reported once per quiet spell.
    inactivityTimer.setSingleShot(true);
    inactivityTimer.setInterval(kInactivityMs);
    connect(&inactivityTimer, &QTimer::timeout, this, &DownloadManagerHTTP::timeout);
}

DownloadManagerHTTP::~DownloadManagerHTTP()
{
    // An open reply is aborted and its signals cut, so nothing calls back into a destroyed object.
    if (reply)
        pause();
}

void DownloadManagerHTTP::setInactivityInterval(int ms)
{
    inactivityTimer.setInterval(ms);
}

int DownloadManagerHTTP::percentage(qint64 bytesReceived, qint64 resumeOffset, qint64 bytesTotal)
{
    // A negative total is an unknown length. Example: 100 new bytes of 300 after 700 kept gives
    // (100 + 700) * 100 / 1000 = 80.
    if (bytesTotal < 0)
        return 0;
    const qint64 whole = resumeOffset + bytesTotal;
    // No offset and no body is an empty file, counted as done rather than divided by zero.
    if (whole <= 0)
        return 100;
    return int(double(bytesReceived + resumeOffset) * 100.0 / double(whole));
}

QString DownloadManagerHTTP::partPath() const
{
    return saveFileFullPath + QStringLiteral(".part");
}

void DownloadManagerHTTP::download(QUrl url, QString saveFileFullPath, QString downloadId)
{
    // Refusing rather than aborting keeps the running reply the only writer of its partial file.
    if (reply) {
        qWarning() << "download: a transfer is running, refused URL=" << url.toString();
        return;
    }
    this->saveFileFullPath = saveFileFullPath;
    this->downloadId = downloadId;
    // A file left by an earlier run must not pass for this one.
    QFile::remove(saveFileFullPath);
    QFile::remove(partPath());
    qDebug() << "download: URL=" << url.toString() << " ID=" << downloadId;
    receivedSize = 0;
    resumeOffset = 0;
    rangeAsked = false;

    // The old manager may still deliver signals, so it goes once control returns to the event
    // loop.
    if (manager)
        manager->deleteLater();
    manager = new QNetworkAccessManager(this);
    request = QNetworkRequest(url);
    // Followed only where the new address is no less safe (never from
    // https to http), and not endlessly.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    // The HEAD reply takes the reply slot, so isBusy() is already true during the probe.
    reply = manager->head(request);
    inactivityTimer.start();
    connect(reply, &QNetworkReply::finished, this, &DownloadManagerHTTP::finishedHead);
    connect(reply, &QNetworkReply::errorOccurred, this, &DownloadManagerHTTP::error);
}

void DownloadManagerHTTP::finishedHead()
{
    inactivityTimer.stop();
    acceptRanges = false;
    for (const QNetworkReply::RawHeaderPair &header : reply->rawHeaderPairs())
        emit addLine(QString::fromUtf8(header.first) + QStringLiteral(" = ")
                     + QString::fromUtf8(header.second));
    // Only the token "bytes" counts; "none" or any other value leaves ranges off.
    if (reply->hasRawHeader("Accept-Ranges")) {
        const QString value = QString::fromUtf8(reply->rawHeader("Accept-Ranges"));
        acceptRanges = value.compare(QLatin1String("bytes"), Qt::CaseInsensitive) == 0;
        qDebug() << "Accept-Ranges = " << value << (acceptRanges ? "true" : "false");
    }
    // An absent Content-Length reads as 0, which later leaves the requested range open-ended.
    totalSize = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    releaseReply();

    request.setRawHeader("Connection", "Keep-Alive");
    request.setAttribute(QNetworkRequest::HttpPipeliningAllowedAttribute, true);

    qDebug() << "FName part=" << partPath();
    partFile = std::make_unique<QFile>(partPath());
    // Without ranges the GET brings the whole file, so kept bytes would end up in front of it.
    if (!acceptRanges)
        partFile->remove();
    if (!partFile->open(QIODevice::ReadWrite | QIODevice::Append))
        qWarning() << "download: cannot open" << partPath() << partFile->errorString();
    resumeOffset = partFile->size();
    // Whatever the HEAD gave, a network error included, the GET follows.
    download();
}

void DownloadManagerHTTP::download()
{
    qDebug() << "download()";
    // Records what this GET asks for, so replyIsWanted() judges a 206 against it.
    rangeAsked = acceptRanges;
    if (acceptRanges) {
        // The end is the whole length: a last position past the end of the
        // file asks for the rest of it.
        QByteArray range = "bytes=" + QByteArray::number(resumeOffset) + '-';
        // With an unknown length (0) the range stays open, e.g. "bytes=700-".
        if (totalSize > 0)
            range += QByteArray::number(totalSize);
        request.setRawHeader("Range", range);
    }
    reply = manager->get(request);
    inactivityTimer.start();
    connect(reply, &QNetworkReply::finished, this, &DownloadManagerHTTP::finished);
    connect(reply, &QNetworkReply::downloadProgress, this, &DownloadManagerHTTP::downloadProgress);
    connect(reply, &QNetworkReply::errorOccurred, this, &DownloadManagerHTTP::error);
}

void DownloadManagerHTTP::appendReceived()
{
    const QByteArray data = reply->readAll();
    // When the partial file did not open, the bytes read are dropped.
    if (data.isEmpty() || !partFile || !partFile->isOpen())
        return;
    if (partFile->write(data) != data.size())
        qWarning() << "download: cannot write" << partPath() << partFile->errorString();
}

void DownloadManagerHTTP::downloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    inactivityTimer.stop();
    // bytesReceived counts only this GET; the offset adds what was kept before it.
    receivedSize = resumeOffset + bytesReceived;
    qDebug() << "Download Progress: Received=" << receivedSize << ": Total=" << resumeOffset + bytesTotal
             << " ID=" << downloadId;
    appendReceived();
    const int percent = percentage(bytesReceived, resumeOffset, bytesTotal);
    qDebug() << percent;
    emit progress(percent);
    emit sigFileDownloadedProgress(bytesReceived, bytesTotal);
    emit sigFileDownloadedProgressExt(qulonglong(bytesReceived), qulonglong(bytesTotal), downloadId);
    inactivityTimer.start();
}

bool DownloadManagerHTTP::replyIsWanted() const
{
    // Example: with 700 bytes kept, a 206 whose Content-Range is "bytes 700-999/1000" is wanted;
    // one starting "bytes 0-" is not.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A whole file appended after earlier bytes would corrupt it.
    if (status == 200)
        return resumeOffset == 0;
    if (status != 206 || !rangeAsked)
        return false;
    const QByteArray contentRange = reply->rawHeader("Content-Range").trimmed();
    return contentRange.startsWith("bytes " + QByteArray::number(resumeOffset) + '-');
}

void DownloadManagerHTTP::finished()
{
    qDebug() << "finished";
    inactivityTimer.stop();
    const bool networkOk = reply->error() == QNetworkReply::NoError;
    // A network error has already been told through error(), so it is not signalled again below.
    const bool wanted = networkOk && replyIsWanted();
    if (wanted)
        appendReceived();
    // Closed before the rename, so everything written is in the partial file first.
    if (partFile)
        partFile->close();
    qDebug() << "FName part=" << partPath() << "FName full=" << saveFileFullPath;

    if (!wanted) {
        if (networkOk) {
            // The server answered, but not with the file: told like a
            // network error, since no error signal has said it yet.
            qWarning() << "download: unexpected answer, status"
                       << reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            emit downloadError(saveFileFullPath);
            emit downloadError(saveFileFullPath, downloadId);
        }
        releasePartFile();
        releaseReply();
        emit downloadFailed(saveFileFullPath);
        return;
    }

    // QFile::rename does not overwrite an existing file, so the target is removed first.
    QFile::remove(saveFileFullPath);
    if (!QFile::rename(partPath(), saveFileFullPath)) {
        qWarning() << "download: cannot rename" << partPath() << "to" << saveFileFullPath;
        releasePartFile();
        releaseReply();
        emit downloadFailed(saveFileFullPath);
        return;
    }
    // Released before the signals, so a receiver can start the next download at once without being
    // refused.
    releasePartFile();
    releaseReply();
    emit downloadComplete();
    emit downloadComplete(saveFileFullPath);
    emit downloadComplete(saveFileFullPath, downloadId);
}

void DownloadManagerHTTP::error(QNetworkReply::NetworkError code)
{
    qDebug() << "error" << "(" << int(code) << ")";
    // Both forms, for receivers that follow a task identifier and for those that follow only the
    // file name.
    emit downloadError(saveFileFullPath);
    emit downloadError(saveFileFullPath, downloadId);
}

void DownloadManagerHTTP::timeout()
{
    qDebug() << "timeout";
    // Only the one-argument signal; the reply keeps running and may still finish.
    emit downloadError(saveFileFullPath);
}

void DownloadManagerHTTP::pause()
{
    qDebug() << "pause() = " << receivedSize;
    if (!reply)
        return;
    inactivityTimer.stop();
    // Cut first, so the abort's own finished and error signals reach neither finished() nor
    // error().
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    // Whatever the file still buffers is written out before it is closed.
    if (partFile && partFile->isOpen())
        partFile->flush();
    releasePartFile();
    releaseReply();
}

void DownloadManagerHTTP::releaseReply()
{
    if (!reply)
        return;
    // This often runs inside a slot of the same reply; deleting it at once would free the sender
    // while it emits.
    reply->deleteLater();
    reply = nullptr;
}

void DownloadManagerHTTP::releasePartFile()
{
    // Destroying the QFile closes it.
    partFile.reset();
}
