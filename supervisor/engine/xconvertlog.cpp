#include "xconvertlog.h"

Q_LOGGING_CATEGORY(lcConvert, "nordel.engine.convert")

namespace {

QChar hexDigit(uint value)
{
    return QLatin1Char("0123456789ABCDEF"[value & 0xF]);
}

// Printable ASCII is the common case and needs no look-up in the
// character tables.
bool standsAsItIs(ushort c)
{
    if (c < 0x80)
        return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
    return QChar::isPrint(c);
}

const char *shortEscape(ushort c)
{
    switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\b': return "\\b";
    case '\f': return "\\f";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default: return nullptr;
    }
}

void appendHex(QString &line, char kind, uint value, int digits)
{
    line += QLatin1Char('\\');
    line += QLatin1Char(kind);
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        line += hexDigit(value >> shift);
}

} // namespace

XConvertLog::XConvertLog(QtMsgType type, const QLoggingCategory &category)
    : type(type)
    , category(category)
{
}

void XConvertLog::separate()
{
    if (!line.isEmpty())
        line += QLatin1Char(' ');
}

XConvertLog &XConvertLog::start(const QString &text)
{
    // Keeps the buffer's room for the next line.
    line.resize(0);
    line += text;
    return *this;
}

XConvertLog &XConvertLog::start(QLatin1String text)
{
    line.resize(0);
    line += text;
    return *this;
}

XConvertLog &XConvertLog::quoted(const QString &value)
{
    separate();
    appendQuoted(line, value);
    return *this;
}

XConvertLog &XConvertLog::number(qint64 value)
{
    separate();
    line += QString::number(value);
    return *this;
}

void XConvertLog::write()
{
    const QMessageLogContext context(nullptr, 0, nullptr, category.categoryName());
    qt_message_output(type, context, line);
}

void XConvertLog::appendQuoted(QString &line, const QString &value)
{
    line.reserve(line.size() + value.size() + 2);
    line += QLatin1Char('"');
    const QChar *const data = value.constData();
    const int size = value.size();
    int runStart = 0;
    for (int i = 0; i < size; ++i) {
        const ushort c = data[i].unicode();
        if (standsAsItIs(c))
            continue;
        line.append(data + runStart, i - runStart);
        runStart = i + 1;
        if (const char *escape = shortEscape(c)) {
            line += QLatin1String(escape);
        } else if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(data[i + 1].unicode())) {
            const uint ucs4 = QChar::surrogateToUcs4(c, data[i + 1].unicode());
            if (QChar::isPrint(ucs4))
                line.append(data + i, 2);
            else
                appendHex(line, 'U', ucs4, 8);
            ++i;
            runStart = i + 1;
        } else {
            appendHex(line, 'u', c, 4);
        }
    }
    line.append(data + runStart, size - runStart);
    line += QLatin1Char('"');
}
