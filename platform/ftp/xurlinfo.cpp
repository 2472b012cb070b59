/*
 * Builds one listing entry, which is valid only with a non-empty name.
 */
#include "xurlinfo.h"

XUrlInfo::XUrlInfo(const QString &name, bool isFile, bool isDir, const QDateTime &lastModified,
                   qint64 size)
    : entryName(name), file(isFile), dir(isDir), modified(lastModified), bytes(size)
{
}
