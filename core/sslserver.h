#ifndef SSLSERVER_H
#define SSLSERVER_H

#include <QHostAddress>
#include <QString>
#include <QTcpServer>

class QSocketNotifier;
class QTimer;

class KkmPlugin;
class SSLServerConnection;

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

    // What the requests being read may hold together. Each connection may
    // take a request of up to 16 MiB, but many of them at once must not
    // grow the core without end. A test may set a smaller bound in
    // NORDEL_CORE_HELD_REQUEST_BYTES; a larger one is never taken.
    static constexpr qint64 maxHeldRequestBytes = 64 * 1024 * 1024;
    // A connection's request now holds `change` bytes more (or fewer). Past
    // the bound the largest requests are refused until the rest fit, so
    // that a few huge ones never crowd out the small requests of others.
    void requestBytesChanged(qint64 change);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private slots:
    void acceptWaiting();
    void resumeAfterFailure();

private:
    void pauseAfterFailure(int error);
    SSLServerConnection *largestRequest() const;

    // Clients are accepted here rather than by QTcpServer, which takes a
    // full descriptor table for a passing error and goes on being woken for
    // the same waiting client, spinning. Accepting stops while no descriptor
    // is free; it is tried again once a connection has gone, or after a pause.
    QSocketNotifier *m_acceptNotifier = nullptr;
    QTimer *m_acceptRetry = nullptr;
    bool m_acceptPaused = false;
    KkmPlugin *m_plugin = nullptr; // owned by its library, never freed
    bool m_ssl = false;
    QString m_devicePassword;
    const qint64 m_heldRequestBound;
    qint64 m_heldRequestBytes = 0;
    bool m_refusingLargest = false;
};

#endif // SSLSERVER_H
