/*
 * Supplies the fixed program name and a version that the shared build-version helper derives from
 * this file's compile date.
 */
#include "qcoreversion.h"

#include "qbuildversion.h"

QString QCoreVersion::programName()
{
    return QStringLiteral("Nordel.CORE");
}

QString QCoreVersion::version()
{
    return versionFromBuildDate(QStringLiteral(__DATE__));
}

QString QCoreVersion::versionFromBuildDate(const QString &buildDate)
{
    return QBuildVersion::fromBuildDate(buildDate, QStringLiteral("windows"));
}
