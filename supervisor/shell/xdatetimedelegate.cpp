/*
 * Formats a history time with the pattern given at construction and ignores the view's locale; an
 * unreadable value shows blank.
 */
#include "xdatetimedelegate.h"

#include <QDateTime>

XDateTimeDelegate::XDateTimeDelegate(const QString &format, QObject *parent)
    : QStyledItemDelegate(parent)
    , format(format)
{
}

QString XDateTimeDelegate::displayText(const QVariant &value, const QLocale &) const
{
    const QDateTime time = value.toDateTime();
    return time.isValid() ? time.toString(format) : QString();
}
