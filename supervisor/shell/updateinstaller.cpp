#include "updateinstaller.h"

#include "privatefolder.h"
#include "processcontrol.h"
#include "qdownloadmanagerftp.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace UpdateInstaller {

QStringList installerArguments()
{
    return {QStringLiteral("/SILENT"), QStringLiteral("/SUPPRESSMSGBOXES")};
}

QString folder()
{
    const QString path = PrivateFolder::userFolderPath(QDir::tempPath(), QStringLiteral("Nordel.GUI-update-"));
    QString why;
    if (!PrivateFolder::ensure(path, &why)) {
        qWarning() << "Update folder refused:" << path << why;
        return QString();
    }
    return path;
}

QString targetPath(const QUrl &address)
{
    // The last segment as the address writes it, decoded afterwards, so that
    // an escaped separator shows inside the name instead of splitting it.
    const QString encoded = address.path(QUrl::FullyEncoded).section(QLatin1Char('/'), -1);
    const QString name = QUrl::fromPercentEncoding(encoded.toLatin1());
    // The name comes from the announcement: after decoding it must not lead
    // out of the folder or hide a separator.
    if (!QDownloadManagerFTP::isPlainFileName(name) || name == QLatin1String(".")) {
        qWarning() << "Update ignored, the file name is not a plain name:" << name;
        return QString();
    }
    const QString dir = folder();
    return dir.isEmpty() ? QString() : QDir(dir).filePath(name);
}

bool digestMatches(const QString &filePath, const QString &sha256Hex)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    if (!hex.match(sha256Hex).hasMatch()) {
        qWarning() << "Update refused: the announcement carries no usable SHA-256";
        return false;
    }
    QFile file(filePath);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) {
        qWarning() << "Update refused: cannot read" << filePath;
        return false;
    }
    const bool equal = hash.result().toHex() == sha256Hex.toLatin1().toLower();
    if (!equal)
        qWarning() << "Update refused: the SHA-256 of" << filePath << "differs from the announced one";
    return equal;
}

bool start(const QString &filePath)
{
    QFile::setPermissions(filePath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return ProcessControl::startDetached(filePath, installerArguments());
}

} // namespace UpdateInstaller
