#ifndef PRIVATEFOLDER_H
#define PRIVATEFOLDER_H

#include <QString>

namespace PrivateFolder {

// Makes `path` a folder that only the current user can enter, creating it
// when it is missing. Refused (false, and the reason in `why`) when the path
// is a link, not a folder, or a folder that another user owns: someone else
// could then place or replace files in it.
bool ensure(const QString &path, QString *why = nullptr);

// The name of the current user's own folder under `parent`:
// `prefix` followed by the user's number, so that users do not meet.
QString userFolderPath(const QString &parent, const QString &prefix);

} // namespace PrivateFolder

#endif // PRIVATEFOLDER_H
