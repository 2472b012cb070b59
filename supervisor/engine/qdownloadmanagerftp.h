#ifndef QDOWNLOADMANAGERFTP_H
#define QDOWNLOADMANAGERFTP_H

#include "xftp.h"

#include <QFileDevice>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <memory>

// Serves task folders on an FTP server: logs in, finds the oldest task file
// of a folder, fetches it, deletes it on the server and uploads answers.
// A folder or file name without a leading "/" is taken from the folder the
// login puts us in, whatever folder was entered last, so that the name a
// lookup returns serves the fetch, delete and upload as well.
// Every operation blocks its caller in a local event loop until the client
// has finished the command or the wait has run out; a command that runs out
// of time is aborted and counts as failed.
class QDownloadManagerFTP : public QObject
{
    Q_OBJECT
public:
    // The address carries host, port, user and password (never logged).
    explicit QDownloadManagerFTP(const QUrl &address, QObject *parent = nullptr);
    ~QDownloadManagerFTP() override;

    void connectToFtp();
    bool cd(const QString &folder);
    bool list(const QString &folder);
    // "folder/name" of the oldest task file of the folder, or empty; the
    // "folder/name"s in passedOver (tasks that could not be fetched in this
    // pass) are passed over.
    QString getCurrentTaskFName(const QString &folder,
                                const QSet<QString> &passedOver = QSet<QString>());
    // The same for the folder /a/b.
    QString getCurrentTaskFName(const QString &a, const QString &b);
    // Fetches the remote file into `local`; its content, or empty when the
    // fetch failed (no local file is left then).
    QString get(const QString &remote, const QString &local);
    bool remove(const QString &remote);
    bool upload(const QString &local, const QString &remote);
    bool mkPath(const QString &folder);
    void closeConnection();
    void abortConnection();

    // A name from a server listing may become a local file name only when it
    // is a plain name: no folder separator, no "..", no control character.
    static bool isPlainFileName(const QString &name);

    // The longest waits for the login and for a folder or file command.
    static constexpr int kLoginWaitMs = 5000;
    static constexpr int kFsOperationWaitMs = 15000;

signals:
    void sigShowMessageInTray(QString message);
    void sigReadyWork();
    void sigFtpOperationDone();
    void sigFtpFSOperationDone();

public slots:
    void ftpCommandFinished(int id, bool error);
    void addToList(const XUrlInfo &urlInfo);

protected:
    // Waits for the command with this id; false when it did not finish: the
    // wait ran out (the command has then been aborted) or the client dropped
    // it from its queue, as it does behind a failed connection.
    bool waitForFsOperation(int id);

private:
    // The command a wait is for, and how it ended.
    struct AwaitedCommand
    {
        int id = 0;
        bool finished = false;
        bool failed = false;
    };

    bool runAndWait(int id);
    bool isAwaitedDropped() const;
    QString fromHome(const QString &remote) const;
    void releaseTransferFile(bool keep);

    QUrl address;
    XFtp *ftp; // child, so that it moves with the manager
    std::unique_ptr<QFileDevice> transferFile;
    QString transferPath;
    QString currentFolder;
    QList<XUrlInfo> pendingListing;
    QList<XUrlInfo> listing;
    QString listedFolder;
    AwaitedCommand awaited;
};

#endif // QDOWNLOADMANAGERFTP_H
