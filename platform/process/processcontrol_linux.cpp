#include "processcontrol.h"

#include <QProcess>

namespace ProcessControl {

int killByName(const QString &, int)
{
    return 0;
}

bool startDetached(const QString &program, const QStringList &arguments,
                   const QString &workingFolder)
{
    return QProcess::startDetached(program, arguments, workingFolder);
}

} // namespace ProcessControl
