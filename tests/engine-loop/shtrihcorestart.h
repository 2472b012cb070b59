#ifndef SHTRIHCORESTART_H
#define SHTRIHCORESTART_H

#include <QString>
#include <QStringList>

class CoreProcess;

// Starts the real core with the Shtrih-M plug-in on the register at the
// given port and waits until its server listens; false otherwise.
bool startShtrihCore(CoreProcess &core, const QString &portName, const QStringList &arguments = {});

#endif // SHTRIHCORESTART_H
