#ifndef LOCALPORT_H
#define LOCALPORT_H

#include <QtGlobal>

// A port on 127.0.0.1 that nothing listens on at the moment of the call (0
// when none could be had): for a server that a test starts, or for a peer
// that must be refused.
quint16 freeLocalPort();

// Whether something on 127.0.0.1 takes a connection on the port within half
// a second.
bool isListeningLocally(quint16 port);

#endif // LOCALPORT_H
