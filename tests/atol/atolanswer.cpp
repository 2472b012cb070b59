#include "atolanswer.h"

#include <QFile>

ParsedAnswer parse(const QDomDocument &answer)
{
    ParsedAnswer parsed;
    const QDomElement error = answer.documentElement().firstChildElement(QStringLiteral("error"));
    parsed.id = error.attribute(QStringLiteral("id"));
    parsed.text = error.attribute(QStringLiteral("text"));
    const QDomElement command = error.nextSiblingElement();
    parsed.command = command.tagName();
    const QDomNamedNodeMap attributes = command.attributes();
    for (int i = 0; i < attributes.count(); ++i) {
        const QDomAttr attribute = attributes.item(i).toAttr();
        parsed.attributes.insert(attribute.name(), attribute.value());
    }
    return parsed;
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
