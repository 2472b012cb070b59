#ifndef PROCESSCONTROL_H
#define PROCESSCONTROL_H

#include <QString>
#include <QStringList>

// Starting and ending other programs the way the supervisor needs it.
namespace ProcessControl {

// Ends (SIGKILL) every process of the current user whose executable file is
// named exactly `fileName`, also when that file was replaced since it
// started, never the calling process, and waits up to `waitMs` for them to
// go (an ended child not yet collected by its parent counts as gone).
// Returns how many were signalled.
int killByName(const QString &fileName, int waitMs);

// Starts a program that outlives the caller. False when it could not start.
bool startDetached(const QString &program, const QStringList &arguments,
                   const QString &workingFolder = QString());

} // namespace ProcessControl

#endif // PROCESSCONTROL_H
