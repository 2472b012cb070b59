#ifndef SSLSERVER_H
#define SSLSERVER_H

#include <QHostAddress>
#include <QString>
#include <QTcpServer>

class KkmPlugin;

// The core's listening side: one SSLServerConnection per accepted client,
// each serving exactly one ControlProtocol request through the bound plug-in.
class SslServer : public QTcpServer
{
    Q_OBJECT
public:
    // Starts listening at once; a refused port is logged and left so (the
    // core then answers nobody until it is restarted).
    SslServer(quint16 port, KkmPlugin *plugin, bool ssl, const QHostAddress &address,
              QObject *parent = nullptr);

    // The device password stored as "UserPassword" for a request that carries
    // none (the "password" attribute of the configuration's connection element).
    void setDevicePassword(const QString &password);
    QString devicePassword() const;

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    KkmPlugin *m_plugin = nullptr; // owned by its library, never freed
    bool m_ssl = false;
    QString m_devicePassword;
};

#endif // SSLSERVER_H
