#include "ftptestserver.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>

namespace {
constexpr int kStartTimeoutMs = 10000;
constexpr int kStopTimeoutMs = 3000;
// The server ends by itself after this even if the test dies.
const QString kLifetimeSecs = QStringLiteral("120");
} // namespace

const QString FtpTestServer::kPassword = QStringLiteral("secret");

FtpTestServer::FtpTestServer(bool machineListing)
{
    QStringList arguments{QStringLiteral(FTP_SERVER_SCRIPT), QStringLiteral("--root"), root.path(),
                          QStringLiteral("--lifetime"), kLifetimeSecs};
    if (!machineListing)
        arguments << QStringLiteral("--no-mlsd");
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("/usr/bin/python3"), arguments);
    if (!process.waitForStarted(kStartTimeoutMs))
        return;
    while (!process.canReadLine() && process.waitForReadyRead(kStartTimeoutMs)) {
    }
    const QByteArray line = process.readLine().trimmed();
    if (line.startsWith("PORT "))
        listenPort = quint16(line.mid(5).toUInt());
}

FtpTestServer::~FtpTestServer()
{
    process.closeWriteChannel();
    if (!process.waitForFinished(kStopTimeoutMs)) {
        process.kill();
        process.waitForFinished(kStopTimeoutMs);
    }
}

QString FtpTestServer::path(const QString &relative) const
{
    return QDir(root.path()).filePath(relative);
}

void FtpTestServer::put(const QString &relative, const QByteArray &content, int ageSecs)
{
    const QString target = path(relative);
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile file(target);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(content);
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

quint16 FtpTestServer::closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}
