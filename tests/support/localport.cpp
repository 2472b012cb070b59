/*
 * Probes localhost ports: it finds a free one by briefly binding to port 0, and checks a port for
 * a listener by connecting.
 */
#include "localport.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

constexpr int kConnectWaitMs = 500;

} // namespace

quint16 freeLocalPort()
{
    QTcpServer probe;
    // The port is free only at this moment; the probe closes on return, so another process may
    // take it.
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

bool isListeningLocally(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(kConnectWaitMs);
}
