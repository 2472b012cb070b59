#include "xrequestelement.h"

#include <QXmlStreamWriter>

XRequestElement::XRequestElement(const QString &name)
    : name(name)
{
}

XRequestElement &XRequestElement::attribute(const QString &name, const QString &value)
{
    attributes.append({name, value});
    return *this;
}

XRequestElement &XRequestElement::attribute(const QString &name, qint64 value)
{
    return attribute(name, QString::number(value));
}

QString XRequestElement::toString() const
{
    QString text;
    QXmlStreamWriter writer(&text);
    writer.writeEmptyElement(name);
    for (const auto &attribute : attributes)
        writer.writeAttribute(attribute.first, attribute.second);
    // Ending the (never started) document closes the empty element; the
    // line break it adds after it is not part of a one-line request.
    writer.writeEndDocument();
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}
