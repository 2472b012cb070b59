#ifndef KKMCOMMAND_H
#define KKMCOMMAND_H

#include <QMap>
#include <QString>

// One parsed request: the command code, its arguments as text with the
// defaults filled in (plus "UserPassword"), and whether the header passed.
struct KkmCommand
{
    // Any value outside 0..43 marks a request whose command was not recognised.
    static constexpr int unknownType = -1;

    int type = unknownType;
    QMap<QString, QString> params;
    bool valid = true;
};

#endif // KKMCOMMAND_H
