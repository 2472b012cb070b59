#include "sslserver.h"

#include "qkkmcontrolprotocol.h"
#include "sslserverconnection.h"

#include <QDebug>

SslServer::SslServer(quint16 port, KkmPlugin *plugin, bool ssl, const QHostAddress &address,
                     QObject *parent)
    : QTcpServer(parent),
      m_plugin(plugin),
      m_ssl(ssl),
      m_devicePassword(QKkmControlProtocol::defaultDevicePassword())
{
    // Connections are taken over in incomingConnection and never queued, so
    // this limit does not stop accepting.
    setMaxPendingConnections(1);
    qWarning() << "Start server";
    if (listen(address, port))
        qWarning() << "Сервер запущен. Ожидание  клиентского подключения";
    else
        qWarning() << "Невозможно запустить сервер. Порт занят другим приложением!";
}

void SslServer::setDevicePassword(const QString &password)
{
    m_devicePassword = password;
}

QString SslServer::devicePassword() const
{
    return m_devicePassword;
}

void SslServer::incomingConnection(qintptr socketDescriptor)
{
    qWarning() << "Входящее подключение. ";
    // The connection deletes itself once its client has gone.
    new SSLServerConnection(socketDescriptor, m_plugin, m_ssl, this);
}
