#include "xtaskfields.h"

#include <limits>

QString XTaskFields::freeText(QString text)
{
    return text.replace(QLatin1Char(';'), QLatin1Char(','))
        .replace(QLatin1Char('\r'), QLatin1Char(' '))
        .replace(QLatin1Char('\n'), QLatin1Char(' '));
}

qint32 XTaskFields::integer(const QString &field)
{
    bool ok = false;
    const qint32 value = field.trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

namespace {

int digitsEnd(const QString &text, int from)
{
    int end = from;
    while (end < text.size() && text.at(end) >= QLatin1Char('0') && text.at(end) <= QLatin1Char('9'))
        ++end;
    return end;
}

// Splits "[+-]digits[.digits]" or "[+-].digits" (ASCII digits) into its
// parts; false for anything else. Read by hand: this runs for every price
// and quantity.
bool splitDecimal(const QString &text, bool &negative, QString &whole, QString &fraction)
{
    int at = 0;
    negative = false;
    if (at < text.size() && (text.at(at) == QLatin1Char('+') || text.at(at) == QLatin1Char('-')))
        negative = text.at(at++) == QLatin1Char('-');
    const int wholeEnd = digitsEnd(text, at);
    whole = text.mid(at, wholeEnd - at);
    at = wholeEnd;
    if (at < text.size() && text.at(at) == QLatin1Char('.')) {
        const int fractionEnd = digitsEnd(text, at + 1);
        fraction = text.mid(at + 1, fractionEnd - at - 1);
        at = fractionEnd;
    }
    return at == text.size() && (!whole.isEmpty() || !fraction.isEmpty());
}

} // namespace

XTaskFields::Scaled XTaskFields::decimal(const QString &field, int scale)
{
    bool negative = false;
    QString whole;
    QString fraction;
    if (!splitDecimal(field.trimmed(), negative, whole, fraction))
        return {};

    // Long runs of leading zeros carry no value; more digits than that
    // cannot fit in 32 bits after scaling.
    while (whole.size() > 1 && whole.startsWith(QLatin1Char('0')))
        whole.remove(0, 1);
    constexpr int maxWholeDigits = 12;
    if (whole.size() > maxWholeDigits)
        return {0, false};

    int fractionDigits = 0;
    for (int s = scale; s > 1; s /= 10)
        ++fractionDigits;
    const QString kept = fraction.left(fractionDigits).leftJustified(fractionDigits, QLatin1Char('0'));

    qint64 units = whole.toLongLong() * scale + (kept.isEmpty() ? 0 : kept.toLongLong());
    if (negative)
        units = -units;
    const bool inRange = units >= std::numeric_limits<qint32>::min()
        && units <= std::numeric_limits<qint32>::max();
    return {inRange ? units : 0, inRange};
}
