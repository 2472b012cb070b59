#ifndef STOPSIGNALS_H
#define STOPSIGNALS_H

class QCoreApplication;

// Ends the application's event loop on SIGINT or SIGTERM, so that the
// program stops its engine cleanly before it exits.
void quitOnStopSignals(QCoreApplication &app);

#endif // STOPSIGNALS_H
