/*
 * Creates or checks a per-user private folder with POSIX calls. The folder is made with mode 0700
 * and then inspected without following links. Links, non-folders and folders of another effective
 * user are refused, and a wider mode is tightened to 0700.
 */
#include "privatefolder.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace PrivateFolder {

namespace {

bool refuse(QString *why, const QString &text)
{
    if (why)
        *why = text;
    return false;
}

} // namespace

bool ensure(const QString &path, QString *why)
{
    const QByteArray native = QFile::encodeName(path);
    // An existing path (EEXIST) passes here, and the checks below decide whether it is acceptable.
    // The umask may narrow the 0700, which the mode check restores.
    if (::mkdir(native.constData(), S_IRWXU) != 0 && errno != EEXIST)
        return refuse(why, QStringLiteral("cannot create: ") + QString::fromLocal8Bit(std::strerror(errno)));

    // lstat, not stat: a link must not lead the files somewhere else.
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0)
        return refuse(why, QString::fromLocal8Bit(std::strerror(errno)));
    if (S_ISLNK(info.st_mode))
        return refuse(why, QStringLiteral("it is a link"));
    if (!S_ISDIR(info.st_mode))
        return refuse(why, QStringLiteral("it is not a folder"));
    if (info.st_uid != ::geteuid())
        return refuse(why, QStringLiteral("another user owns it"));
    // The mask keeps the permission, setuid, setgid and sticky bits, so for example 0755 or 04700
    // is changed to exactly 0700.
    if ((info.st_mode & 07777) != S_IRWXU && ::chmod(native.constData(), S_IRWXU) != 0)
        return refuse(why, QStringLiteral("cannot restrict: ") + QString::fromLocal8Bit(std::strerror(errno)));
    return true;
}

QString userFolderPath(const QString &parent, const QString &prefix)
{
    return QDir(parent).filePath(prefix + QString::number(::geteuid()));
}

} // namespace PrivateFolder
