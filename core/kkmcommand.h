#ifndef KKMCOMMAND_H
#define KKMCOMMAND_H

#include <QMap>
#include <QString>

// One parsed request: the name of the command (empty when none was
// recognised), the attributes of that command which the request carried
// (plus "UserPassword"), and whether the header passed. An attribute left
// out takes its default from the command table when the request runs.
struct KkmCommand
{
    QString name;
    QMap<QString, QString> params;
    bool valid = true;
};

#endif // KKMCOMMAND_H
