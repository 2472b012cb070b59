#include "xconvertlog.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

Q_LOGGING_CATEGORY(lcConvert, "nordel.engine.convert")

namespace {

// What one code unit may grow to: "\\uXXXX".
constexpr int kWorstGrowth = 6;

ushort hexDigit(uint value)
{
    return ushort("0123456789ABCDEF"[value & 0xF]);
}

// Which ASCII characters stand as they are: the printable ones but the
// quote and the backslash.
struct PlainAscii
{
    bool plain[0x80] = {};
    constexpr PlainAscii()
    {
        for (int c = 0x20; c < 0x7F; ++c)
            plain[c] = c != '"' && c != '\\';
    }
};
constexpr PlainAscii plainAscii;

// Printable ASCII and the Russian letters are the common case and need no
// look-up in the character tables.
bool standsAsItIs(ushort c)
{
    if (c < 0x80)
        return plainAscii.plain[c];
    if (c >= 0x0400 && c <= 0x045F)
        return true;
    return QChar::isPrint(c);
}

char shortEscape(ushort c)
{
    switch (c) {
    case '"': return '"';
    case '\\': return '\\';
    case '\b': return 'b';
    case '\f': return 'f';
    case '\n': return 'n';
    case '\r': return 'r';
    case '\t': return 't';
    default: return 0;
    }
}

// Copies the run of characters that stand as they are from `in`, as far as
// `end`, and gives where it ends. Eight units are looked at in one step: a
// request in a log line is mostly such runs between quotes, in ASCII and
// Russian, so the quotes and backslashes between them are escaped on the
// way; the scalar rest stops at the first character that is not plain
// ASCII. Room for eight more units
// must be at `out` while eight are left to read.
ushort *putPlainRun(ushort *out, const ushort *&in, const ushort *end)
{
#ifdef __SSE2__
    while (end - in >= 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), units);
        // Compared as signed: the units from U+8000 up fail the first test.
        const __m128i printable = _mm_and_si128(_mm_cmpgt_epi16(units, _mm_set1_epi16(0x1F)),
                                                _mm_cmplt_epi16(units, _mm_set1_epi16(0x7F)));
        const __m128i special = _mm_or_si128(_mm_cmpeq_epi16(units, _mm_set1_epi16('"')),
                                             _mm_cmpeq_epi16(units, _mm_set1_epi16('\\')));
        const __m128i russian = _mm_and_si128(_mm_cmpgt_epi16(units, _mm_set1_epi16(0x03FF)),
                                              _mm_cmplt_epi16(units, _mm_set1_epi16(0x0460)));
        const int plain = _mm_movemask_epi8(_mm_or_si128(_mm_andnot_si128(special, printable), russian));
        const int count = plain == 0xFFFF ? 8 : __builtin_ctz(~plain) / 2;
        in += count;
        out += count;
        if (count == 8)
            continue;
        // A quote, above all, or a backslash: the run goes on after it.
        if (*in != '"' && *in != '\\')
            return out;
        *out++ = '\\';
        *out++ = *in++;
    }
#endif
    while (in != end && *in < 0x80 && plainAscii.plain[*in])
        *out++ = *in++;
    return out;
}

ushort *putHex(ushort *out, ushort kind, uint value, int digits)
{
    *out++ = '\\';
    *out++ = kind;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        *out++ = hexDigit(value >> shift);
    return out;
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
    // Written through a pointer into room made for the worst case; the
    // buffer is kept from line to line, so this costs no allocation.
    const int oldSize = line.size();
    const int size = value.size();
    line.resize(oldSize + size * kWorstGrowth + 2);
    ushort *out = reinterpret_cast<ushort *>(line.data()) + oldSize;
    const ushort *const in = value.utf16();
    *out++ = '"';
    for (int i = 0; i < size; ++i) {
        const ushort *run = in + i;
        out = putPlainRun(out, run, in + size);
        i = int(run - in);
        if (i == size)
            break;
        const ushort c = in[i];
        // The quotes of a request's attributes break most runs.
        if (c == '"') {
            *out++ = '\\';
            *out++ = '"';
        } else if (standsAsItIs(c)) {
            *out++ = c;
        } else if (const char escape = shortEscape(c)) {
            *out++ = '\\';
            *out++ = ushort(escape);
        } else if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(in[i + 1])) {
            const uint ucs4 = QChar::surrogateToUcs4(c, in[i + 1]);
            if (QChar::isPrint(ucs4)) {
                *out++ = c;
                *out++ = in[i + 1];
            } else {
                out = putHex(out, 'U', ucs4, 8);
            }
            ++i;
        } else {
            out = putHex(out, 'u', c, 4);
        }
    }
    *out++ = '"';
    line.resize(int(out - reinterpret_cast<const ushort *>(line.constData())));
}
