#ifndef QCOREVERSION_H
#define QCOREVERSION_H

#include <QString>

// The program's name and its version, "5.<year-2000>.<month>.<day>-windows"
// from the date the program was built.
class QCoreVersion
{
public:
    static QString programName();
    static QString version();

    // buildDate is the compiler's date text, "MMM d yyyy" with English month
    // abbreviations and a blank-padded day ("Jun  3 2018").
    static QString versionFromBuildDate(const QString &buildDate);
};

#endif // QCOREVERSION_H
