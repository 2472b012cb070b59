/*
 * Drives an XFtp client for the task engine, turning its asynchronous commands into blocking
 * calls. Each public operation makes sure of a login through connectToFtp, queues one client
 * command and waits for it in waitForFsOperation. That wait runs a local event loop until
 * ftpCommandFinished marks the awaited id as finished, the client is found idle without it, or the
 * time runs out. ftpCommandFinished is also where the login follows a successful connection, where
 * the entries gathered by addToList become the current listing, and where a fetched file is
 * committed or thrown away. The awaited command, the file under transfer and the last listing are
 * shared between the callers and that handler.
 */
#include "qdownloadmanagerftp.h"

#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>

namespace {

// Tray notices emitted by ftpCommandFinished when a command fails; each is also written to the
// debug log with the client's error.
const QString kTrayConnect = QStringLiteral("Ошибка подключения к FTP.");
const QString kTrayLogin = QStringLiteral("FTP: ошибка авторизации");
const QString kTrayGet = QStringLiteral("Ошибка получения файла по FTP");
const QString kTrayPut = QStringLiteral("Ошибка загрузки файла на FTP");
const QString kTrayRemove = QStringLiteral("Ошибка удаления файла по FTP");
const QString kTrayMkdir = QStringLiteral("Ошибка создания папки на FTP");

// Only files whose name ends in ".txt", in any letter case, count as task files; folders and other
// files never enter the listing.
bool isTaskEntry(const XUrlInfo &info)
{
    return info.isFile() && info.name().endsWith(QLatin1String(".txt"), Qt::CaseInsensitive);
}

// The folder part of a remote path: "/in/t.txt" gives "/in", "/t.txt" gives "/", and "t.txt",
// having no slash, gives an empty text.
QString folderOf(const QString &remote)
{
    const int slash = remote.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : slash == 0 ? QStringLiteral("/") : remote.left(slash);
}

// The part after the last slash; with no slash lastIndexOf gives -1, so the whole text is
// returned.
QString nameOf(const QString &remote)
{
    return remote.mid(remote.lastIndexOf(QLatin1Char('/')) + 1);
}

void logUnsaved(const QString &local, const QString &error)
{
    qDebug() << QStringLiteral("Не могу сохранить файл с FTP в %1. Ошибка %2").arg(local, error);
}

// A slash is added only when the folder lacks one: "/" and "t.txt" give "/t.txt", "/in" and
// "t.txt" give "/in/t.txt".
QString joinRemote(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

} // namespace

QDownloadManagerFTP::QDownloadManagerFTP(const QUrl &address, QObject *parent)
    : QObject(parent), address(address), ftp(new XFtp(this))
{
    // Every finished command, connection and login included, goes through ftpCommandFinished;
    // listing entries arrive one by one in addToList.
    connect(ftp, &XFtp::commandFinished, this, &QDownloadManagerFTP::ftpCommandFinished);
    connect(ftp, &XFtp::listInfo, this, &QDownloadManagerFTP::addToList);
}

QDownloadManagerFTP::~QDownloadManagerFTP() = default;

bool QDownloadManagerFTP::isPlainFileName(const QString &name)
{
    // Any ".." is refused, even inside a name such as "a..b", since the test is for the substring.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.contains(QLatin1String("..")))
        return false;
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

void QDownloadManagerFTP::connectToFtp()
{
    qDebug() << "Connect";
    // Already logged in: no connection and no wait.
    if (ftp->state() == XFtp::LoggedIn)
        return;
    qDebug() << "State=" << ftp->state();
    // A new connection is opened only from these two states; in any other state a connection or
    // login is already under way and is only waited for.
    if (ftp->state() == XFtp::Unconnected || ftp->state() == XFtp::Closing) {
        qDebug() << "Need reconnect ot FTP";
        ftp->connectToHost(address.host(QUrl::FullyDecoded), quint16(address.port(21)));
    }

    qDebug() << "Loop start";
    // The loop ends on the first of: sigReadyWork after a successful login, a failed connection or
    // login, or kLoginWaitMs. Nothing is returned; a login that did not happen shows as the
    // failure of the next command.
    QEventLoop loop;
    connect(this, &QDownloadManagerFTP::sigReadyWork, &loop, &QEventLoop::quit);
    // A refused connection or login will not turn into a login in this wait.
    connect(ftp, &XFtp::commandFinished, &loop, [this, &loop](int, bool error) {
        const XFtp::Command command = ftp->currentCommand();
        if (error && (command == XFtp::ConnectToHost || command == XFtp::Login))
            loop.quit();
    });
    QTimer::singleShot(kLoginWaitMs, &loop, &QEventLoop::quit);
    // The state may already be logged in by now, and then there is nothing to wait for.
    if (ftp->state() != XFtp::LoggedIn)
        loop.exec();
    qDebug() << "Loop end";
}

bool QDownloadManagerFTP::waitForFsOperation(int id)
{
    // Reset before the loop, so that a finish reported for an earlier command is not taken for
    // this one.
    awaited = AwaitedCommand{id, false, false};
    QEventLoop loop;
    const auto settle = [this, &loop] {
        if (awaited.finished || isAwaitedDropped())
            loop.quit();
    };
    connect(this, &QDownloadManagerFTP::sigFtpFSOperationDone, &loop, settle);
    // Every finished command may be the one after which ours is known to be
    // dropped; it is judged once the reaction to that command is complete.
    connect(this, &QDownloadManagerFTP::sigFtpOperationDone, &loop, settle, Qt::QueuedConnection);
    QTimer::singleShot(kFsOperationWaitMs, &loop, &QEventLoop::quit);
    // Skipped when the command has already finished before the loop starts.
    if (!awaited.finished)
        loop.exec();
    if (awaited.finished)
        return true;
    if (isAwaitedDropped()) {
        qWarning() << Q_FUNC_INFO << "FTP command dropped";
        return false;
    }
    // A command that outlives its wait has failed: end it here, so that no
    // late transfer touches a file the caller has moved on from.
    qWarning() << Q_FUNC_INFO << "FTP command timed out";
    ftp->abort();
    return false;
}

// The client is idle with nothing queued, yet the awaited command never
// finished: it was dropped and will never report.
bool QDownloadManagerFTP::isAwaitedDropped() const
{
    return !awaited.finished && ftp->currentId() == 0 && !ftp->hasPendingCommands();
}

QString QDownloadManagerFTP::fromHome(const QString &remote) const
{
    return XFtp::resolvePath(ftp->homeDirectory(), remote);
}

// The command's own outcome: what the client reports afterwards may belong
// to a command queued after it.
bool QDownloadManagerFTP::runAndWait(int id)
{
    return waitForFsOperation(id) && !awaited.failed;
}

bool QDownloadManagerFTP::cd(const QString &folder)
{
    qDebug() << "Run CD " << folder;
    // Entries gathered before this cd are dropped, so that the next listing holds only this
    // folder's entries; currentFolder is the folder that listing will be credited to.
    pendingListing.clear();
    currentFolder = folder;
    return runAndWait(ftp->cd(fromHome(folder)));
}

bool QDownloadManagerFTP::list(const QString &folder)
{
    return cd(folder);
}

QString QDownloadManagerFTP::getCurrentTaskFName(const QString &folder,
                                                 const QSet<QString> &passedOver)
{
    connectToFtp();
    if (!cd(folder))
        return QString();
    // listing is replaced only when this list succeeds, so a failed listing returns empty here
    // rather than the entries of an earlier folder.
    if (!runAndWait(ftp->list()))
        return QString();

    // The entry with the earliest modification time wins; on equal times the first in server order
    // is kept. Entries are matched against passedOver by their full "folder/name", e.g.
    // "/in/t.txt".
    const XUrlInfo *oldest = nullptr;
    for (const XUrlInfo &entry : qAsConst(listing)) {
        if (passedOver.contains(joinRemote(listedFolder, entry.name())))
            continue;
        if (!oldest || entry.lastModified() < oldest->lastModified())
            oldest = &entry;
    }
    const QString result = oldest ? joinRemote(listedFolder, oldest->name()) : QString();
    qDebug() << Q_FUNC_INFO << result;
    return result;
}

QString QDownloadManagerFTP::getCurrentTaskFName(const QString &a, const QString &b)
{
    // "x" and "y" give the folder "/x/y".
    return getCurrentTaskFName(QStringLiteral("/%1/%2").arg(a, b));
}

QString QDownloadManagerFTP::get(const QString &remote, const QString &local)
{
    connectToFtp();
    // The fetch below names the file relative to the folder entered here, so a failed cd ends the
    // fetch before any local file is made.
    if (!cd(folderOf(remote)))
        return QString();

    QDir().mkpath(QFileInfo(local).absolutePath());
    // The copy appears under its name only when it has arrived whole: the
    // exchange folder is scanned for task files.
    auto file = std::make_unique<QSaveFile>(local);
    if (!file->open(QIODevice::WriteOnly)) {
        logUnsaved(local, file->errorString());
        QFile::remove(local);
        return QString();
    }
    // Held in a member because ftpCommandFinished commits or discards it when the Get command
    // finishes, while this call is still waiting.
    transferFile = std::move(file);
    transferPath = local;
    // After a timeout the command has been aborted, and after a drop it will never report, so in
    // both cases the file is released here instead of in ftpCommandFinished.
    if (!waitForFsOperation(ftp->get(nameOf(remote), transferFile.get(), XFtp::Binary)))
        releaseTransferFile(false); // dropped unreported: no copy is left behind

    // The result is always read back from disk: a failed fetch has removed the file, so the open
    // fails and an empty text is returned.
    QFile copy(local);
    if (!copy.open(QIODevice::ReadOnly))
        return QString();
    QByteArray content = copy.readAll();
    // The content stops at the first zero byte, so "ab\0cd" is read as "ab"; what remains is
    // decoded as UTF-8.
    const int zero = content.indexOf('\0');
    if (zero >= 0)
        content.truncate(zero);
    return QString::fromUtf8(content);
}

bool QDownloadManagerFTP::upload(const QString &local, const QString &remote)
{
    qDebug() << "Upload file to FTP";
    connectToFtp();
    auto file = std::make_unique<QFile>(local);
    if (!file->open(QIODevice::ReadOnly)) {
        qDebug() << "Error open for read file " << local;
        return false;
    }
    // Kept in the member while the client reads from it; ftpCommandFinished does not release an
    // upload, so it is closed here whatever the outcome.
    transferFile = std::move(file);
    transferPath = local;
    // Unlike the fetch, the upload sends the full path resolved from the login folder rather than
    // a name relative to a cd.
    const bool ok = runAndWait(ftp->put(transferFile.get(), fromHome(remote), XFtp::Binary));
    releaseTransferFile(true);
    return ok;
}

bool QDownloadManagerFTP::remove(const QString &remote)
{
    connectToFtp();
    return runAndWait(ftp->remove(fromHome(remote)));
}

bool QDownloadManagerFTP::mkPath(const QString &folder)
{
    qDebug() << "Create FTP directory";
    connectToFtp();
    return runAndWait(ftp->mkdir(fromHome(folder)));
}

void QDownloadManagerFTP::closeConnection()
{
    // The close command is waited for like any other; its result is not used.
    waitForFsOperation(ftp->close());
}

void QDownloadManagerFTP::abortConnection()
{
    ftp->abort();
    closeConnection();
}

// Ends a transfer: a fetched copy is put in place or thrown away; an
// uploaded file is only closed.
void QDownloadManagerFTP::releaseTransferFile(bool keep)
{
    // Nothing to do when no transfer is open, e.g. after ftpCommandFinished has already ended the
    // fetch.
    if (!transferFile)
        return;
    // A QSaveFile marks a fetch, a plain QFile an upload.
    if (auto *copy = qobject_cast<QSaveFile *>(transferFile.get())) {
        // An unfinished copy is dropped with the object.
        const bool saved = keep && copy->commit();
        if (keep && !saved)
            logUnsaved(transferPath, copy->errorString());
        // The path is removed on any unsaved outcome, so a file that already stood under that name
        // is gone too and the caller reads nothing.
        if (!saved)
            QFile::remove(transferPath);
    } else {
        transferFile->close();
    }
    transferFile.reset();
}

void QDownloadManagerFTP::addToList(const XUrlInfo &urlInfo)
{
    // Entries are only gathered here; they become the listing when the List command finishes
    // without error.
    if (!isTaskEntry(urlInfo))
        return;
    if (!isPlainFileName(urlInfo.name())) {
        qWarning() << Q_FUNC_INFO << "Имя файла на FTP отклонено:" << urlInfo.name();
        return;
    }
    pendingListing << urlInfo;
}

void QDownloadManagerFTP::ftpCommandFinished(int id, bool error)
{
    // Emitted before the awaited command is updated; waitForFsOperation receives it queued, so it
    // judges the state after this handler has finished.
    emit sigFtpOperationDone();
    // Only the command being waited for records its outcome; results of other commands leave it
    // alone.
    if (id == awaited.id) {
        awaited.finished = true;
        awaited.failed = error;
    }
    // The switch goes by the command the client reports as current.
    const XFtp::Command command = ftp->currentCommand();
    switch (command) {
    // Connection and login return before sigFtpFSOperationDone, so a file-operation wait never
    // ends on them directly; a successful connection queues the login, whose success ends the wait
    // in connectToFtp.
    case XFtp::ConnectToHost:
        if (error) {
            qDebug() << Q_FUNC_INFO << kTrayConnect << ftp->errorString();
            emit sigShowMessageInTray(kTrayConnect);
            // Commands queued behind a failed connection are dropped by the client, which
            // waitForFsOperation detects through isAwaitedDropped.
            ftp->abort();
            ftp->close();
        } else {
            qDebug() << Q_FUNC_INFO << "Connect done to FTP.";
            ftp->login(address.userName(QUrl::FullyDecoded), address.password(QUrl::FullyDecoded));
        }
        return;
    case XFtp::Login:
        if (error) {
            emit sigShowMessageInTray(kTrayLogin);
            qDebug() << Q_FUNC_INFO << kTrayLogin << ftp->errorString();
        } else {
            qDebug() << Q_FUNC_INFO << "Login done";
            emit sigReadyWork();
        }
        return;
    case XFtp::Cd:
        qDebug() << Q_FUNC_INFO << (error ? "FTP: ошибка пути" : "CD done");
        break;
    case XFtp::List:
        if (error) {
            qDebug() << Q_FUNC_INFO << "Ошибка получения списка файлов FTP" << ftp->errorString();
        } else {
            // The listing and its folder change together and only on success, so
            // getCurrentTaskFName joins names with the folder they were listed in.
            listing = pendingListing;
            listedFolder = currentFolder;
            qDebug() << Q_FUNC_INFO << "LIST START PRINT=============";
            for (const XUrlInfo &entry : qAsConst(listing))
                qDebug() << Q_FUNC_INFO << entry.name();
            qDebug() << Q_FUNC_INFO << "LIST END PRINT=============";
        }
        break;
    case XFtp::Get:
        if (error) {
            emit sigShowMessageInTray(kTrayGet);
            qDebug() << Q_FUNC_INFO << "Ошибка получения файла в" << transferPath << " по FTP"
                     << ftp->errorString();
        }
        // The fetched copy is committed under its name only when the command succeeded; otherwise
        // it is thrown away.
        releaseTransferFile(!error);
        break;
    case XFtp::Put:
        if (error) {
            emit sigShowMessageInTray(kTrayPut);
            qDebug() << Q_FUNC_INFO << "Ошибка загрузки файла" << transferPath << " на FTP"
                     << ftp->errorString();
        }
        break;
    case XFtp::Remove:
        if (error) {
            emit sigShowMessageInTray(kTrayRemove);
            qDebug() << Q_FUNC_INFO << "Ошибка удаления файла" << " по FTP" << ftp->errorString();
        }
        break;
    case XFtp::Mkdir:
        if (error) {
            emit sigShowMessageInTray(kTrayMkdir);
            qDebug() << Q_FUNC_INFO << kTrayMkdir << ftp->errorString();
        }
        break;
    case XFtp::Close:
        break;
    // Any other command ends the handler without sigFtpFSOperationDone.
    default:
        return;
    }
    // Ends a waitForFsOperation loop whose awaited command has just finished.
    emit sigFtpFSOperationDone();
}
