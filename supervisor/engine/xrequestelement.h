#ifndef XREQUESTELEMENT_H
#define XREQUESTELEMENT_H

#include <QPair>
#include <QString>
#include <QVector>

// One command element of a request, with its attributes in the order they
// were added. Values are escaped as the XML stream writer escapes them, so a
// quote, "<", "&" or a line end in a value stays part of the value.
class XRequestElement
{
public:
    explicit XRequestElement(const QString &name);

    XRequestElement &attribute(const QString &name, const QString &value);
    XRequestElement &attribute(const QString &name, qint64 value);

    // "<Name a="1" b="2"/>", no declaration and no line break.
    QString toString() const;

private:
    QString name;
    QVector<QPair<QString, QString>> attributes;
};

#endif // XREQUESTELEMENT_H
