#include "sslserver.h"

#include "qkkmcontrolprotocol.h"
#include "sslserverconnection.h"

#include <QDebug>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>

namespace {

// Pause before accepting is tried again after it failed for want of a
// descriptor, when no connection of ours has gone meanwhile.
constexpr int acceptRetryMs = 1000;

qint64 heldRequestBound()
{
    bool ok = false;
    const qint64 bound = qEnvironmentVariable("NORDEL_CORE_HELD_REQUEST_BYTES").toLongLong(&ok);
    return ok && bound > 0 && bound < SslServer::maxHeldRequestBytes ? bound
                                                                     : SslServer::maxHeldRequestBytes;
}

} // namespace

SslServer::SslServer(quint16 port, KkmPlugin *plugin, bool ssl, const QHostAddress &address,
                     QObject *parent)
    : QTcpServer(parent),
      m_plugin(plugin),
      m_ssl(ssl),
      m_devicePassword(QKkmControlProtocol::defaultDevicePassword()),
      m_heldRequestBound(heldRequestBound())
{
    m_acceptRetry = new QTimer(this);
    m_acceptRetry->setSingleShot(true);
    m_acceptRetry->setInterval(acceptRetryMs);
    connect(m_acceptRetry, &QTimer::timeout, this, &SslServer::resumeAfterFailure);
    qWarning() << "Start server";
    if (!listen(address, port)) {
        qWarning() << "Невозможно запустить сервер. Порт занят другим приложением!";
        return;
    }
    qWarning() << "Сервер запущен. Ожидание  клиентского подключения";
    pauseAccepting();
    m_acceptNotifier = new QSocketNotifier(socketDescriptor(), QSocketNotifier::Read, this);
    connect(m_acceptNotifier, &QSocketNotifier::activated, this, &SslServer::acceptWaiting);
}

void SslServer::setDevicePassword(const QString &password)
{
    m_devicePassword = password;
}

QString SslServer::devicePassword() const
{
    return m_devicePassword;
}

void SslServer::requestBytesChanged(qint64 change)
{
    m_heldRequestBytes += change;
    // A refused request lets go of its bytes, which comes back here.
    if (m_refusingLargest)
        return;
    m_refusingLargest = true;
    while (m_heldRequestBytes > m_heldRequestBound) {
        SSLServerConnection *largest = largestRequest();
        if (!largest)
            break;
        largest->refuseOverBound();
    }
    m_refusingLargest = false;
}

// A request that has come whole is not refused: it is about to run and let
// go of its bytes.
SSLServerConnection *SslServer::largestRequest() const
{
    SSLServerConnection *largest = nullptr;
    const QList<SSLServerConnection *> connections =
        findChildren<SSLServerConnection *>(QString(), Qt::FindDirectChildrenOnly);
    for (SSLServerConnection *connection : connections) {
        if (connection->isReadingRequest() && connection->heldRequestBytes() > 0
            && (!largest || connection->heldRequestBytes() > largest->heldRequestBytes()))
            largest = connection;
    }
    return largest;
}

void SslServer::incomingConnection(qintptr socketDescriptor)
{
    qWarning() << "Входящее подключение. ";
    // The connection deletes itself once its client has gone.
    auto *connection = new SSLServerConnection(socketDescriptor, m_plugin, m_ssl, this);
    connect(connection, &QObject::destroyed, this, &SslServer::resumeAfterFailure);
}

void SslServer::acceptWaiting()
{
    const int listening = int(socketDescriptor());
    for (;;) {
        const int descriptor = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (descriptor >= 0) {
            incomingConnection(descriptor);
            continue;
        }
        switch (errno) {
        case EINTR:
        case ECONNABORTED: // the client left before it was taken
            continue;
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
            return;
        default:
            pauseAfterFailure(errno);
            return;
        }
    }
}

// These two run while every descriptor may be taken. The sanitizers' type
// check of a call probes memory through a pipe of its own, which cannot be
// made then, and so reports the sound object it could not look at; it is
// left out here, and only here.
__attribute__((no_sanitize("vptr"))) void SslServer::pauseAfterFailure(int error)
{
    m_acceptNotifier->setEnabled(false);
    if (!m_acceptPaused)
        qWarning() << "Не удалось принять подключение, приём приостановлен:"
                   << std::strerror(error);
    m_acceptPaused = true;
    m_acceptRetry->start();
}

__attribute__((no_sanitize("vptr"))) void SslServer::resumeAfterFailure()
{
    if (!m_acceptPaused)
        return;
    m_acceptPaused = false;
    m_acceptRetry->stop();
    m_acceptNotifier->setEnabled(true);
}
