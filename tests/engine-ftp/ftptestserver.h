#ifndef FTPTESTSERVER_H
#define FTPTESTSERVER_H

#include "pythonserverprocess.h"

#include <QByteArray>
#include <QString>
#include <QTcpServer>
#include <QTemporaryDir>

// The FTP server of the exchange tests (ftpserver.py) as a child process on
// 127.0.0.1 and a free port, serving a temporary folder. Users "user",
// "nodele" (no delete), "nostor" (no upload) and "noretr" (no fetch),
// password kPassword; kOddUser with kOddPassword, whose "%", "@", ":" and
// "/" must reach the server as written.
class FtpTestServer
{
public:
    explicit FtpTestServer(bool machineListing = true);

    static const QString kPassword;
    static const QString kOddUser;
    static const QString kOddPassword;

    bool isRunning() const { return process.port() > 0; }
    quint16 port() const { return process.port(); }
    QString path(const QString &relative) const;

    // A file on the server, last written ageSecs ago.
    void put(const QString &relative, const QByteArray &content, int ageSecs = 600);
    bool has(const QString &relative) const;
    QByteArray read(const QString &relative) const;

private:
    QTemporaryDir root; // made before the server starts, removed after it ends
    PythonServerProcess process;
};

// A server on 127.0.0.1 that greets every connection with `greeting`, after
// `delayMs`, and then says nothing more.
class GreetingServer : public QTcpServer
{
public:
    explicit GreetingServer(const QByteArray &greeting, int delayMs = 0);

private:
    QByteArray greeting;
    int delayMs;
};

#endif // FTPTESTSERVER_H
