/*
 * Builds a throwaway installation for keeper tests: two sibling folders under a TestHome, and a
 * GUI settings file whose Connect/path points at the Checks folder. Helpers then place the core
 * program, linked files and a configuration into the core folder, and isValid tells whether the
 * folders and settings were all made.
 */
#include "keeperfolder.h"

#include "guisettings.h"
#include "shtrihcorestart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The test's main gives the process a temporary folder of its own.
TestHome::Layout installation()
{
    TestHome::Layout layout(QStringLiteral("Nordel.GUI"));
    layout.tmp.clear();
    return layout;
}

} // namespace

KeeperFolder::KeeperFolder(const QVariantMap &settings) : root(installation())
{
    const QDir dir(root.path());
    // Short-circuits: if the root is invalid, no folder is made and valid stays false.
    valid = root.isValid() && dir.mkpath(QStringLiteral("Nordel.CORE"))
        && dir.mkpath(QStringLiteral("Nordel.GUI/Checks"));

    QVariantMap values{{QStringLiteral("Connect/path"), checks()}};
    // insert replaces equal keys, so a caller's Connect/path overrides the default.
    values.insert(settings);
    const bool written = writeGuiSettings(guiFolder(), values);
    valid = valid && written;
}

bool KeeperFolder::isValid() const
{
    return valid;
}

QString KeeperFolder::coreFolder() const
{
    return QDir(root.path()).filePath(QStringLiteral("Nordel.CORE"));
}

QString KeeperFolder::guiFolder() const
{
    return QDir(root.path()).filePath(QStringLiteral("Nordel.GUI"));
}

QString KeeperFolder::checks() const
{
    return QDir(guiFolder()).filePath(QStringLiteral("Checks"));
}

bool KeeperFolder::installCore(const QString &program, bool asLink)
{
    const QString target = QDir(coreFolder()).filePath(QStringLiteral("Nordel.CORE"));
    // Both calls fail when the target already exists, so a core goes in only once per folder.
    return asLink ? QFile::link(program, target) : QFile::copy(program, target);
}

bool KeeperFolder::linkIntoCore(const QString &file)
{
    return QFile::link(file, QDir(coreFolder()).filePath(QFileInfo(file).fileName()));
}

bool KeeperFolder::writeCoreFile(const QString &name, const QByteArray &content)
{
    QFile file(QDir(coreFolder()).filePath(name));
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

bool KeeperFolder::installShtrihCore(const QString &coreFile, const QString &pluginFile,
                                     const QString &registerPort, quint16 tcpPort)
{
    // Stops at the first failing step; the core is always linked here, not copied.
    return installCore(coreFile, true) && linkIntoCore(pluginFile)
        && writeCoreFile(QStringLiteral("nordel.core.cfg.xml"),
                         shtrihCoreConfiguration(tcpPort, registerPort));
}
