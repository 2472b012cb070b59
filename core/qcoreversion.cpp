#include "qcoreversion.h"

#include <QDate>
#include <QLocale>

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
    // The compiler pads a one-digit day with a blank; the month names are
    // English whatever the user's locale is.
    const QDate date = QLocale::c().toDate(buildDate.simplified(), QStringLiteral("MMM d yyyy"));
    return QStringLiteral("%1.%2.%3.%4-windows")
            .arg(5)
            .arg(date.year() - 2000)
            .arg(date.month())
            .arg(date.day());
}
