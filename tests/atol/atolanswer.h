#ifndef ATOLANSWER_H
#define ATOLANSWER_H

#include <QDomDocument>
#include <QMap>
#include <QString>
#include <QStringList>

// What the ATOL tests read back: answer documents, and the stand-in driver's
// trace and paper files.

struct ParsedAnswer
{
    QString command;
    QString id;
    QString text;
    QMap<QString, QString> attributes;
};

ParsedAnswer parse(const QDomDocument &answer);
ParsedAnswer parse(const QByteArray &answer);

// The lines of a file; empty lines count (a fed line is one), only the last
// line end closes. No file: no lines.
QStringList readLines(const QString &path);

// Only the calls of trace lines, without "= result" and the values read.
QStringList callsOf(const QStringList &trace);

#endif // ATOLANSWER_H
