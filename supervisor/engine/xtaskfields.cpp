#include "xtaskfields.h"

#include <limits>

QString XTaskFields::freeText(QString text)
{
    for (QChar &c : text) {
        if (c == QLatin1Char(';'))
            c = QLatin1Char(',');
        else if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char(' ');
    }
    return text;
}

namespace {

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Reads an optional sign at `at`; true for a minus.
bool readSign(QStringView text, int &at)
{
    if (at < text.size() && (text[at] == QLatin1Char('+') || text[at] == QLatin1Char('-')))
        return text[at++] == QLatin1Char('-');
    return false;
}

} // namespace

// Read by hand as well: every sale line has several integer fields.
qint32 XTaskFields::integer(const QString &field)
{
    const QStringView text = QStringView(field).trimmed();
    int at = 0;
    const bool negative = readSign(text, at);
    if (at == text.size())
        return 0;
    // One past the largest magnitude of a 32-bit number: reading stops
    // there, before the value could grow past 64 bits.
    constexpr qint64 limit = qint64(std::numeric_limits<qint32>::max()) + 2;
    qint64 value = 0;
    for (; at < text.size(); ++at) {
        if (!isDigit(text[at]))
            return 0;
        value = qMin(value * 10 + (text[at].unicode() - '0'), limit);
    }
    if (negative)
        value = -value;
    const bool inRange = value >= std::numeric_limits<qint32>::min()
        && value <= std::numeric_limits<qint32>::max();
    return inRange ? qint32(value) : 0;
}

namespace {

// Long runs of leading zeros carry no value; more digits than that cannot
// fit in 32 bits after scaling.
constexpr int maxWholeDigits = 12;

} // namespace

// Read by hand, digit by digit and without copies of the field: this runs
// for every price and quantity. The form is "[+-]digits[.digits]" or
// "[+-].digits" in ASCII digits.
XTaskFields::Scaled XTaskFields::decimal(const QString &field, int scale)
{
    const QStringView text = QStringView(field).trimmed();
    const int size = int(text.size());
    int at = 0;
    const bool negative = readSign(text, at);

    qint64 whole = 0;
    int wholeDigits = 0;
    int significantDigits = 0;
    for (; at < size && isDigit(text[at]); ++at, ++wholeDigits) {
        const int digit = text[at].unicode() - '0';
        if (significantDigits == 0 && digit == 0)
            continue;
        if (++significantDigits <= maxWholeDigits)
            whole = whole * 10 + digit;
    }

    // Only the digits down to the scale's unit count; the rest are dropped.
    qint64 fraction = 0;
    int fractionDigits = 0;
    int unit = scale;
    if (at < size && text[at] == QLatin1Char('.')) {
        for (++at; at < size && isDigit(text[at]); ++at, ++fractionDigits) {
            if (unit > 1) {
                unit /= 10;
                fraction += (text[at].unicode() - '0') * unit;
            }
        }
    }
    if (at != size || (wholeDigits == 0 && fractionDigits == 0))
        return {};
    if (significantDigits > maxWholeDigits)
        return {0, false};

    qint64 units = whole * scale + fraction;
    if (negative)
        units = -units;
    const bool inRange = units >= std::numeric_limits<qint32>::min()
        && units <= std::numeric_limits<qint32>::max();
    return {inRange ? units : 0, inRange};
}
