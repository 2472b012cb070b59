#ifndef QKKMCOMMANDTABLE_H
#define QKKMCOMMANDTABLE_H

#include "qkkmarguments.h"

#include <QDomDocument>
#include <QString>
#include <QStringList>
#include <QVector>

class KkmPlugin;

// Every command that a request can name: the attributes it reads, with
// their defaults, and the plug-in operation that runs it. The parser reads
// requests and the executor runs them from this one table, so that a
// command cannot be known to one and not to the other.
class QKkmCommandTable
{
public:
    using Call = QDomDocument (*)(KkmPlugin &, const QKkmArguments &);

    struct Command
    {
        QVector<KkmArgument> arguments;
        Call call = nullptr;
    };

    // Null when no command has this name; names are case-sensitive.
    static const Command *find(const QString &name);
    static QStringList names();
};

#endif // QKKMCOMMANDTABLE_H
