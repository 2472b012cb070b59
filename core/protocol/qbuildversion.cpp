#include "qbuildversion.h"

#include <QDate>
#include <QLocale>

QString QBuildVersion::fromBuildDate(const QString &buildDate, const QString &platform)
{
    // Month names are English whatever the user's locale is.
    const QDate date = QLocale::c().toDate(buildDate.simplified(), QStringLiteral("MMM d yyyy"));
    return QStringLiteral("%1.%2.%3.%4-%5")
            .arg(5)
            .arg(date.year() - 2000)
            .arg(date.month())
            .arg(date.day())
            .arg(platform);
}
