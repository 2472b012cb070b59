#ifndef UPDATEINSTALLER_H
#define UPDATEINSTALLER_H

#include <QString>
#include <QUrl>

// Where an announced installer is stored, how it is checked and how it is
// started.
namespace UpdateInstaller {

// The arguments that make the installer run without questions.
QStringList installerArguments();

// The current user's private update folder under the temporary folder,
// created when missing; empty (and a warning) when it cannot be made
// private, so that no other user can plant or swap the installer.
QString folder();

// The target for the installer at `address`: its fully decoded file name in
// folder(). Empty (and a warning) when that name is not a plain file name
// or the folder is refused.
QString targetPath(const QUrl &address);

// Whether the file's SHA-256 is `sha256Hex` (64 hexadecimal digits, either
// case). A missing or malformed digest never matches.
bool digestMatches(const QString &filePath, const QString &sha256Hex);

// Makes the checked file executable for its owner and starts it detached
// with installerArguments(). False when it could not start.
bool start(const QString &filePath);

} // namespace UpdateInstaller

#endif // UPDATEINSTALLER_H
