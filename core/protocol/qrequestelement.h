#ifndef QREQUESTELEMENT_H
#define QREQUESTELEMENT_H

#include <QMap>
#include <QPair>
#include <QString>
#include <QVector>

// The writer of every request text: one command element with its attributes
// in the order they were added, and the request root around it. Values are
// escaped as the XML stream writer escapes them, so a quote, "<", "&" or a
// line end in a value stays part of the value.
class QRequestElement
{
public:
    explicit QRequestElement(const QString &name);
    // The attributes in the map's (name) order.
    QRequestElement(const QString &name, const QMap<QString, QString> &attributes);

    QRequestElement &attribute(const QString &name, const QString &value);
    QRequestElement &attribute(const QString &name, qint64 value);

    // "<Name a="1" b="2"/>", no declaration and no line break.
    QString toString() const;
    // The whole request: the element inside the request root.
    QString toRequest() const;

    // Puts a command element, as written, inside the request root; an empty
    // one leaves the root alone.
    static QString wrap(const QString &element);

private:
    QString name;
    QVector<QPair<QString, QString>> attributes;
};

#endif // QREQUESTELEMENT_H
