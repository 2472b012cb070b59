#ifndef SHTRIHCORESTART_H
#define SHTRIHCORESTART_H

#include <QByteArray>
#include <QString>
#include <QStringList>

class CoreProcess;

// The core's configuration for the Shtrih-M plug-in on the register at the
// given port, listening on tcpPort (0: any free port, announced at start).
QByteArray shtrihCoreConfiguration(quint16 tcpPort, const QString &portName);

// Starts the real core with the Shtrih-M plug-in on the register at the
// given port and waits until its server listens; false otherwise.
bool startShtrihCore(CoreProcess &core, const QString &portName, const QStringList &arguments = {});

#endif // SHTRIHCORESTART_H
