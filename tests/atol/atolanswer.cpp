/*
 * Reads back what the ATOL tests check. parse splits an answer document into its command, the raw
 * error id, the text and the attributes. readLines turns a UTF-8 file into lines, and callsOf
 * strips the results from trace lines.
 */
#include "atolanswer.h"

#include "qcontrolprotocol.h"

#include <QFile>

ParsedAnswer parse(const QDomDocument &answer)
{
    const ControlAnswer read = QControlProtocol::parseAnswer(answer);
    // The id as sent: a negative driver code must not read as 255.
    const QDomElement error = answer.documentElement().firstChildElement(QStringLiteral("error"));
    // The attribute is taken as text, so an answer id of "-3807" stays "-3807" rather than going
    // through any numeric conversion.
    const QString id = error.attribute(QStringLiteral("id"));
    return {read.command, id, read.errorText, read.attributes};
}

ParsedAnswer parse(const QByteArray &answer)
{
    QDomDocument document;
    document.setContent(answer);
    return parse(document);
}

QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // Only one final line end is dropped: "a\nb\n" gives "a", "b", while "a\n\n" gives "a" and ""
    // because the empty second line is kept.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QStringList callsOf(const QStringList &trace)
{
    QStringList calls;
    for (const QString &line : trace)
        calls << line.left(line.indexOf(QStringLiteral(" = ")));
    return calls;
}
