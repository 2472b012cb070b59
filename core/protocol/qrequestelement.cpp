#include "qrequestelement.h"

namespace {

// The XML stream writer's rules for an attribute value, kept byte for byte
// so that a request reads the same whoever built it: the markup characters
// and the three white-space controls become references, and what XML cannot
// carry at all (the other controls, U+FFFE and U+FFFF) is left out. Gives
// the replacement for a character, or null when it stands as it is.
const char *replacement(ushort c)
{
    switch (c) {
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '&': return "&amp;";
    case '"': return "&quot;";
    case '\t': return "&#9;";
    case '\n': return "&#10;";
    case '\r': return "&#13;";
    default:
        return c >= 0x20 && c < 0xFFFE ? nullptr : "";
    }
}

void appendEscaped(QString &text, const QString &value)
{
    // Runs of characters that stand as they are go in whole.
    const QChar *const data = value.constData();
    int runStart = 0;
    for (int i = 0; i < value.size(); ++i) {
        const char *const with = replacement(data[i].unicode());
        if (!with)
            continue;
        text.append(data + runStart, i - runStart);
        text += QLatin1String(with);
        runStart = i + 1;
    }
    text.append(data + runStart, value.size() - runStart);
}

} // namespace

QRequestElement::QRequestElement(const QString &name)
    : name(name)
{
    // Room for the longest request (a closing with its sums and taxes), so
    // that adding attributes never moves them.
    attributes.reserve(10);
}

QRequestElement::QRequestElement(const QString &name, const QMap<QString, QString> &attributes)
    : QRequestElement(name)
{
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        attribute(it.key(), it.value());
}

QRequestElement &QRequestElement::attribute(const QString &name, const QString &value)
{
    attributes.append({name, value});
    return *this;
}

QRequestElement &QRequestElement::attribute(const QString &name, qint64 value)
{
    return attribute(name, QString::number(value));
}

QString QRequestElement::toString() const
{
    // Built by hand: a stream writer per request costs far more than the
    // request itself, and every task line makes one.
    int size = name.size() + 3;
    for (const auto &attribute : attributes)
        size += attribute.first.size() + attribute.second.size() + 4;
    QString text;
    text.reserve(size);
    text += QLatin1Char('<');
    text += name;
    for (const auto &attribute : attributes) {
        text += QLatin1Char(' ');
        text += attribute.first;
        text += QLatin1String("=\"");
        appendEscaped(text, attribute.second);
        text += QLatin1Char('"');
    }
    text += QLatin1String("/>");
    return text;
}

QString QRequestElement::toRequest() const
{
    return wrap(toString());
}

QString QRequestElement::wrap(const QString &element)
{
    static const QLatin1String head("<ControlProtocol messageType=\"request\">");
    static const QLatin1String tail("</ControlProtocol>");
    QString text;
    text.reserve(head.size() + element.size() + tail.size());
    text += head;
    text += element;
    text += tail;
    return text;
}
