#ifndef QBUILDVERSION_H
#define QBUILDVERSION_H

#include <QString>

// The version string that the core and the plug-ins report:
// "5.<year - 2000>.<month>.<day>-<platform>" from the date they were built.
class QBuildVersion
{
public:
    // buildDate is the compiler's date text, "MMM d yyyy" with English month
    // names and a blank-padded day ("Jun  3 2018").
    static QString fromBuildDate(const QString &buildDate, const QString &platform);
};

#endif // QBUILDVERSION_H
