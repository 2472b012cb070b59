#ifndef QREQUESTELEMENT_H
#define QREQUESTELEMENT_H

#include <QMap>
#include <QString>

// The writer of every request text: one command element with its attributes
// in the order they were added, and the request root around it. Values are
// escaped as the XML stream writer escapes them, so a quote, "<", "&" or a
// line end in a value stays part of the value.
//
// The element is written as it is built, straight into the text of the
// whole request, so that a request costs one buffer and no copy.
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
    // The same, handing over the text built so far instead of copying it;
    // the element is spent.
    QString takeRequest();

    // Puts a command element, as written, inside the request root; an empty
    // one leaves the root alone.
    static QString wrap(const QString &element);

private:
    // Writes ` name="` with room after it for a value of up to `valueRoom`
    // units and gives where the value goes; closeAttribute() ends the value
    // where its writing ended.
    ushort *openAttribute(const QString &name, int valueRoom);
    void closeAttribute(ushort *valueEnd);
    ushort *begin() { return reinterpret_cast<ushort *>(text.data()); }

    // The request root's opening tag, then the open element, in the first
    // `used` units; the rest is room for what comes, so that adding an
    // attribute seldom resizes the text.
    QString text;
    int used = 0;
};

#endif // QREQUESTELEMENT_H
