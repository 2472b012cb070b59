/*
 * Starts the exchange tests' FTP server script through PythonServerProcess, serving a temporary
 * folder, and reads and writes that folder directly on disk to set up and check the server's
 * files. GreetingServer is a bare TCP server that sends one fixed greeting per connection after a
 * delay.
 */
#include "ftptestserver.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <QTimer>

const QString FtpTestServer::kPassword = QStringLiteral("secret");
const QString FtpTestServer::kOddUser = QStringLiteral("shop%41");
const QString FtpTestServer::kOddPassword = QStringLiteral("p@ss:%25w/rd#1");

namespace {

QStringList serverArguments(const QString &root, bool machineListing)
{
    QStringList arguments{QStringLiteral("--root"), root};
    if (!machineListing)
        arguments << QStringLiteral("--no-mlsd");
    return arguments;
}

} // namespace

// root is declared before process, so its path already exists when the server is launched on it.
FtpTestServer::FtpTestServer(bool machineListing)
    : process(QStringLiteral(FTP_SERVER_SCRIPT), serverArguments(root.path(), machineListing))
{
}

QString FtpTestServer::path(const QString &relative) const
{
    return QDir(root.path()).filePath(relative);
}

void FtpTestServer::put(const QString &relative, const QByteArray &content, int ageSecs)
{
    const QString target = path(relative);
    // Parent folders are made first, so "in/a.txt" works on an empty root.
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile file(target);
    // If the file cannot be opened, nothing is written and no error is reported.
    if (file.open(QIODevice::WriteOnly)) {
        file.write(content);
        // The data is flushed before the time is set, so no later write moves the back-dated
        // modification time that orders the tasks.
        file.flush();
        file.setFileTime(QDateTime::currentDateTime().addSecs(-ageSecs),
                         QFileDevice::FileModificationTime);
    }
}

bool FtpTestServer::has(const QString &relative) const
{
    return QFileInfo::exists(path(relative));
}

QByteArray FtpTestServer::read(const QString &relative) const
{
    QFile file(path(relative));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

GreetingServer::GreetingServer(const QByteArray &greeting, int delayMs)
    : greeting(greeting), delayMs(delayMs)
{
    // Port 0 lets the system choose a free port; callers read it from serverPort() and check
    // isListening().
    listen(QHostAddress::LocalHost, 0);
    connect(this, &QTcpServer::newConnection, this, [this] {
        // The socket is the timer's context: a closed one is never written.
        while (QTcpSocket *socket = nextPendingConnection())
            QTimer::singleShot(this->delayMs, socket, [this, socket] { socket->write(this->greeting); });
    });
}
