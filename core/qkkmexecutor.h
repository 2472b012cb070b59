#ifndef QKKMEXECUTOR_H
#define QKKMEXECUTOR_H

#include "kkmcommand.h"

#include <QDomDocument>
#include <QString>

class KkmPlugin;

// Runs one parsed request on the bound device plug-in: the request's texts
// become the operation's typed arguments, one operation is called (a
// picture: one call per row), and the plug-in's answer is returned as it
// came. A request that cannot be mapped gets error answer 2.
class QKkmExecutor
{
public:
    // plugin may be null (none bound): every request is then refused.
    explicit QKkmExecutor(KkmPlugin *plugin);

    QDomDocument execute(const KkmCommand &command) const;

    // A picture in base64, sent to the register's picture memory row by
    // row; the first row the register refuses ends it.
    static QDomDocument loadImage(KkmPlugin &plugin, const QString &image);

private:
    KkmPlugin *m_plugin;
};

#endif // QKKMEXECUTOR_H
