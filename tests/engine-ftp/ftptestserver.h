#ifndef FTPTESTSERVER_H
#define FTPTESTSERVER_H

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// The FTP server of the exchange tests (ftpserver.py) as a child process on
// 127.0.0.1 and a free port, serving a temporary folder. Users "user",
// "nodele" (no delete) and "nostor" (no upload), password kPassword.
class FtpTestServer
{
public:
    explicit FtpTestServer(bool machineListing = true);
    ~FtpTestServer();

    static const QString kPassword;

    bool isRunning() const { return listenPort > 0; }
    quint16 port() const { return listenPort; }
    QString path(const QString &relative) const;

    // A file on the server, last written ageSecs ago.
    void put(const QString &relative, const QByteArray &content, int ageSecs = 600);
    bool has(const QString &relative) const;
    QByteArray read(const QString &relative) const;

    // A port on 127.0.0.1 where nobody listens.
    static quint16 closedPort();

private:
    QTemporaryDir root;
    QProcess process;
    quint16 listenPort = 0;
};

#endif // FTPTESTSERVER_H
