#include "qrequestelement.h"

#include <cstring>

namespace {

// The fixed parts of every request, ready to be copied in.
constexpr char kHeadText[] = "<ControlProtocol messageType=\"request\">";
constexpr char kTailText[] = "</ControlProtocol>";
constexpr char kEndText[] = "/>";
// What always follows the last attribute: the end of the element and of
// the root.
constexpr int kClosingRoom = int(sizeof kEndText - 1 + sizeof kTailText - 1);

const QString &head()
{
    static const QString text = QString::fromLatin1(kHeadText);
    return text;
}

const QString &tail()
{
    static const QString text = QString::fromLatin1(kTailText);
    return text;
}

const QString &elementEnd()
{
    static const QString text = QString::fromLatin1(kEndText);
    return text;
}

// A request's attributes rarely take more; a longer one grows the buffer.
constexpr int kAttributeRoom = 200;
// What one character of a value may grow to: "&quot;".
constexpr int kWorstGrowth = 6;
// The digits of the longest number with its sign.
constexpr int kNumberRoom = 20;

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

// Which characters below U+0080 stand as they are; the ones above do but
// for U+FFFE and U+FFFF.
struct PlainAscii
{
    bool plain[0x80] = {};
    constexpr PlainAscii()
    {
        for (int c = 0x20; c < 0x80; ++c)
            plain[c] = c != '<' && c != '>' && c != '&' && c != '"';
    }
};
constexpr PlainAscii plainAscii;

bool standsAsItIs(ushort c)
{
    return c < 0x80 ? plainAscii.plain[c] : c < 0xFFFE;
}

ushort *putLatin1(ushort *out, const char *text, int size)
{
    for (int i = 0; i < size; ++i)
        *out++ = uchar(text[i]);
    return out;
}

ushort *putUnits(ushort *out, const QString &text)
{
    std::memcpy(out, text.utf16(), size_t(text.size()) * sizeof(ushort));
    return out + text.size();
}

ushort *putEscaped(ushort *out, const QString &value)
{
    const ushort *in = value.utf16();
    const ushort *const end = in + value.size();
    while (in != end) {
        // Plain characters, most of every value, are copied without a look
        // at the replacements.
        while (in != end && standsAsItIs(*in))
            *out++ = *in++;
        if (in == end)
            break;
        const char *const with = replacement(*in++);
        out = putLatin1(out, with, int(std::strlen(with)));
    }
    return out;
}

// Digits from the last one backwards, through the magnitude as unsigned so
// that the lowest number has one too.
ushort *putNumber(ushort *out, qint64 value)
{
    // Taxes and the sums of unused payments: most numbers are one digit.
    if (value >= 0 && value < 10) {
        *out++ = ushort('0' + value);
        return out;
    }
    char digits[kNumberRoom];
    char *first = digits + sizeof digits;
    quint64 magnitude = value < 0 ? 0 - quint64(value) : quint64(value);
    do {
        *--first = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        *--first = '-';
    return putLatin1(out, first, int(digits + sizeof digits - first));
}

} // namespace

QRequestElement::QRequestElement(const QString &name)
{
    // Reserved first: a text that grows by resizing takes twice the room.
    const int room = head().size() + 1 + name.size() + kAttributeRoom + kClosingRoom;
    text.reserve(room);
    text.resize(room);
    ushort *out = begin();
    out = putUnits(out, head());
    *out++ = '<';
    used = int(putUnits(out, name) - begin());
}

QRequestElement::QRequestElement(const QString &name, const QMap<QString, QString> &attributes)
    : QRequestElement(name)
{
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        attribute(it.key(), it.value());
}

ushort *QRequestElement::openAttribute(const QString &name, int valueRoom)
{
    // The closing quote and the ends of the element and of the root always
    // find room after the value.
    const int needed = used + name.size() + 4 + valueRoom + kClosingRoom;
    if (needed > text.size())
        text.resize(qMax(needed, text.size() * 2));
    ushort *out = begin() + used;
    *out++ = ' ';
    out = putUnits(out, name);
    *out++ = '=';
    *out++ = '"';
    return out;
}

void QRequestElement::closeAttribute(ushort *valueEnd)
{
    *valueEnd++ = '"';
    used = int(valueEnd - begin());
}

QRequestElement &QRequestElement::attribute(const QString &name, const QString &value)
{
    ushort *const out = openAttribute(name, value.size() * kWorstGrowth);
    closeAttribute(putEscaped(out, value));
    return *this;
}

QRequestElement &QRequestElement::attribute(const QString &name, qint64 value)
{
    ushort *const out = openAttribute(name, kNumberRoom);
    closeAttribute(putNumber(out, value));
    return *this;
}

QString QRequestElement::toString() const
{
    QString element;
    element.reserve(used - head().size() + elementEnd().size());
    element.append(text.constData() + head().size(), used - head().size());
    element += elementEnd();
    return element;
}

QString QRequestElement::toRequest() const
{
    QString request;
    request.reserve(used + elementEnd().size() + tail().size());
    request.append(text.constData(), used);
    request += elementEnd();
    request += tail();
    return request;
}

QString QRequestElement::takeRequest()
{
    ushort *out = begin() + used;
    out = putUnits(out, elementEnd());
    out = putUnits(out, tail());
    text.resize(int(out - begin()));
    used = 0;
    return std::move(text);
}

QString QRequestElement::wrap(const QString &element)
{
    QString request;
    request.reserve(head().size() + element.size() + tail().size());
    request += head();
    request += element;
    request += tail();
    return request;
}
