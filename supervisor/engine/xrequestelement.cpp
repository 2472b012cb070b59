#include "xrequestelement.h"

namespace {

// The XML stream writer's rules for an attribute value, kept byte for byte
// so that a request reads the same whoever built it: the markup characters
// and the three white-space controls become references, and what XML cannot
// carry at all (the other controls, U+FFFE and U+FFFF) is left out.
void appendEscaped(QString &text, const QString &value)
{
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '<': text += QLatin1String("&lt;"); break;
        case '>': text += QLatin1String("&gt;"); break;
        case '&': text += QLatin1String("&amp;"); break;
        case '"': text += QLatin1String("&quot;"); break;
        case '\t': text += QLatin1String("&#9;"); break;
        case '\n': text += QLatin1String("&#10;"); break;
        case '\r': text += QLatin1String("&#13;"); break;
        default:
            if (c.unicode() >= 0x20 && c.unicode() < 0xFFFE)
                text += c;
            break;
        }
    }
}

} // namespace

XRequestElement::XRequestElement(const QString &name)
    : name(name)
{
    // Room for the longest request (a closing with its sums and taxes), so
    // that adding attributes never moves them.
    attributes.reserve(10);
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
