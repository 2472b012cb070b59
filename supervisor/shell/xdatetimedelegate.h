#ifndef XDATETIMEDELEGATE_H
#define XDATETIMEDELEGATE_H

#include <QStyledItemDelegate>

// Shows a stored time in the given pattern; a value that is no time shows
// nothing rather than the raw text.
class XDateTimeDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    XDateTimeDelegate(const QString &format, QObject *parent);

    QString displayText(const QVariant &value, const QLocale &locale) const override;

private:
    const QString format;
};

#endif // XDATETIMEDELEGATE_H
