/*
 * Turns the body of an FTP folder listing into XUrlInfo entries. parse splits the body into lines,
 * chops a trailing carriage return, and hands each line to parseMlsdLine for machine listings or
 * to parseListLine for plain ones. parseListLine tries the Unix "ls -l" pattern and falls back to
 * the DOS pattern. Each reader returns a default, invalid entry when its pattern does not fit, and
 * parse drops those together with "." and "..". All times are built as UTC, and Unix lines without
 * a year take it from the caller's `now`, not from the system clock.
 */
#include "xftplisting.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTime>

namespace XFtpListing {

namespace {

// "ls -l" shows the time of day, not the year, for files younger than half a
// year; a date more than a day ahead of now belongs to the year before.
constexpr qint64 kClockSkewSecs = 24 * 3600;

// Gives an invalid QDateTime when either part is invalid, such as 31 February, so callers can pass
// impossible listing values straight through.
QDateTime utc(const QDate &date, const QTime &time)
{
    return (date.isValid() && time.isValid()) ? QDateTime(date, time, Qt::UTC) : QDateTime();
}

// "20261217053138" or "20261217053138.123" (always UTC).
QDateTime mlsdTime(const QString &value)
{
    // Drops any fractional seconds, so "20261217053138.123" is read with the same fixed 14-digit
    // format as a value without them.
    const QString digits = value.section(QLatin1Char('.'), 0, 0);
    QDateTime result = QDateTime::fromString(digits, QStringLiteral("yyyyMMddHHmmss"));
    if (!result.isValid())
        return QDateTime();
    // fromString yields local time; setTimeSpec relabels the same digits as UTC without shifting
    // them.
    result.setTimeSpec(Qt::UTC);
    return result;
}

QDateTime unixTime(const QString &month, const QString &day, const QString &yearOrTime,
                   const QDateTime &now)
{
    // Month abbreviations are matched against the C locale, so "Dec" and "dec" both give 12
    // whatever the user's language.
    const QLocale c = QLocale::c();
    int monthNumber = 0;
    for (int m = 1; m <= 12; ++m) {
        if (c.monthName(m, QLocale::ShortFormat).compare(month, Qt::CaseInsensitive) == 0)
            monthNumber = m;
    }
    if (monthNumber == 0)
        return QDateTime();

    // Without a colon the field is a year, and the entry gets midnight UTC of that day.
    if (!yearOrTime.contains(QLatin1Char(':')))
        return utc(QDate(yearOrTime.toInt(), monthNumber, day.toInt()), QTime(0, 0));

    // Pads "5:31" to "05:31" so the two-digit HH format accepts it.
    const QTime time = QTime::fromString(yearOrTime.rightJustified(5, QLatin1Char('0')),
                                         QStringLiteral("HH:mm"));
    const QDateTime reference = now.toUTC();
    QDateTime result = utc(QDate(reference.date().year(), monthNumber, day.toInt()), time);
    // Example: now is in January and the line says "Dec 17 05:31". December of the current year
    // lies months ahead, beyond the one-day allowance, so the previous year is used. A date at
    // most one day ahead stays in the current year.
    if (result.isValid() && reference.secsTo(result) > kClockSkewSecs)
        result = utc(QDate(reference.date().year() - 1, monthNumber, day.toInt()), time);
    return result;
}

XUrlInfo parseUnixLine(const QString &line, const QDateTime &now)
{
    // type+mode, links, owner [group], size, month day year-or-time, name
    static const QRegularExpression form(QStringLiteral(
        "^([-dlcbps])\\S{9}\\S*\\s+\\d+\\s+(?:\\S+\\s+){1,2}(\\d+)\\s+"
        "([A-Za-z]{3})\\s+(\\d{1,2})\\s+(\\d{1,2}:\\d{2}|\\d{4})\\s(.+)$"));
    // Captures: 1 type letter, 2 size, 3 month, 4 day, 5 year or time, 6 name. The owner column
    // may be followed by a group or not. Only one whitespace character is taken before the name,
    // so further leading spaces stay part of the name.
    const QRegularExpressionMatch match = form.match(line);
    if (!match.hasMatch())
        return XUrlInfo();
    const QChar type = match.captured(1).at(0);
    QString name = match.captured(6);
    // A link shows as "name -> target"; only the part before the first " -> " is kept.
    if (type == QLatin1Char('l'))
        name = name.section(QStringLiteral(" -> "), 0, 0);
    // Only "-" counts as a file and only "d" as a folder; links, devices and the other types give
    // an entry that is neither.
    return XUrlInfo(name, type == QLatin1Char('-'), type == QLatin1Char('d'),
                    unixTime(match.captured(3), match.captured(4), match.captured(5), now),
                    match.captured(2).toLongLong());
}

XUrlInfo parseDosLine(const QString &line)
{
    // "12-17-26  05:31AM       <DIR>          name" or "... 1234 name"
    static const QRegularExpression form(QStringLiteral(
        "^(\\d{2})-(\\d{2})-(\\d{2,4})\\s+(\\d{1,2}):(\\d{2})([AaPp][Mm])?\\s+"
        "(<DIR>|\\d+)\\s+(.+)$"));
    const QRegularExpressionMatch match = form.match(line);
    if (!match.hasMatch())
        return XUrlInfo();
    // Two-digit years pivot at 70: "26" gives 2026 and "85" gives 1985.
    int year = match.captured(3).toInt();
    if (match.captured(3).size() == 2)
        year += year < 70 ? 2000 : 1900;
    int hour = match.captured(4).toInt();
    const QString half = match.captured(6).toUpper();
    // Converts to 24-hour time: 05:31PM becomes 17:31 and 12:xxAM becomes 00:xx. A time without AM
    // or PM keeps its hour as written.
    if (half == QLatin1String("PM") && hour < 12)
        hour += 12;
    else if (half == QLatin1String("AM") && hour == 12)
        hour = 0;
    const bool isDir = match.captured(7) == QLatin1String("<DIR>");
    // Folders get size 0, since their column holds <DIR> and not a number.
    return XUrlInfo(match.captured(8), !isDir, isDir,
                    utc(QDate(year, match.captured(1).toInt(), match.captured(2).toInt()),
                        QTime(hour, match.captured(5).toInt())),
                    isDir ? 0 : match.captured(7).toLongLong());
}

bool isSelfOrParent(const QString &name)
{
    return name == QLatin1String(".") || name == QLatin1String("..");
}

} // namespace

XUrlInfo parseMlsdLine(const QByteArray &line)
{
    // The first space ends the facts, and everything after it, spaces included, is the name. A
    // line with no space, or one that starts with a space, is rejected.
    const int space = line.indexOf(' ');
    if (space <= 0)
        return XUrlInfo();
    const QString name = QString::fromUtf8(line.mid(space + 1));
    QString type;
    QDateTime modified;
    qint64 size = 0;
    // Facts without "=" or with an empty key are skipped. Keys compare case-insensitively, and a
    // later duplicate fact overwrites an earlier one.
    for (const QByteArray &fact : line.left(space).split(';')) {
        const int equals = fact.indexOf('=');
        if (equals <= 0)
            continue;
        const QString key = QString::fromLatin1(fact.left(equals)).toLower();
        const QString value = QString::fromUtf8(fact.mid(equals + 1));
        if (key == QLatin1String("type"))
            type = value.toLower();
        else if (key == QLatin1String("modify"))
            modified = mlsdTime(value);
        else if (key == QLatin1String("size"))
            size = value.toLongLong();
    }
    // An entry with no type fact is dropped, and so are cdir and pdir, which stand for the folder
    // itself and its parent. Any other type gives an entry that is neither file nor folder.
    if (name.isEmpty() || type.isEmpty() || type == QLatin1String("cdir")
        || type == QLatin1String("pdir"))
        return XUrlInfo();
    return XUrlInfo(name, type == QLatin1String("file"), type == QLatin1String("dir"), modified,
                    size);
}

XUrlInfo parseListLine(const QByteArray &line, const QDateTime &now)
{
    const QString text = QString::fromUtf8(line);
    // The DOS form is tried only when the Unix pattern does not match.
    const XUrlInfo unix = parseUnixLine(text, now);
    return unix.isValid() ? unix : parseDosLine(text);
}

QList<XUrlInfo> parse(const QByteArray &body, bool machineListing, const QDateTime &now)
{
    QList<XUrlInfo> entries;
    // Splits on "\n" alone so both LF and CRLF bodies work; the loop variable is a copy, so the
    // "\r" can be chopped per line.
    for (QByteArray line : body.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        const XUrlInfo entry = machineListing ? parseMlsdLine(line) : parseListLine(line, now);
        // This check also removes "." and ".." from LIST output, which has no cdir or pdir type to
        // mark them.
        if (entry.isValid() && !isSelfOrParent(entry.name()))
            entries << entry;
    }
    return entries;
}

} // namespace XFtpListing
