#include "xtaskfields.h"

#include <QRegularExpression>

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

XTaskFields::Scaled XTaskFields::decimal(const QString &field, int scale)
{
    static const QRegularExpression number(
        QStringLiteral("^([+-]?)(?:(\\d+)(?:\\.(\\d*))?|\\.(\\d+))$"));
    const QRegularExpressionMatch match = number.match(field.trimmed());
    if (!match.hasMatch())
        return {};

    const bool negative = match.captured(1) == QLatin1String("-");
    QString whole = match.captured(2);
    const QString fraction = match.captured(3) + match.captured(4);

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
