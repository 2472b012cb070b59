/*
 * Lets the system pick a free localhost port, then releases it.
 */
#include "freeport.h"

#include <QHostAddress>
#include <QTcpServer>

quint16 freeLocalPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}
