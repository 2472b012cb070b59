#ifndef KEEPERFOLDER_H
#define KEEPERFOLDER_H

// The tests of the keeper take their ports and the check of one from the
// shared helper.
#include "localport.h"
#include "testhome.h"

#include <QString>
#include <QVariantMap>

// A run folder as installed: "Nordel.GUI" (the supervisor's working folder,
// with "nordel.gui.ini" and the task folder "Checks") beside "Nordel.CORE".
// HOME and XDG_CONFIG_HOME point into it and the process works in
// "Nordel.GUI" while the object lives.
class KeeperFolder
{
public:
    explicit KeeperFolder(const QVariantMap &settings = {});

    bool isValid() const;
    QString coreFolder() const;
    QString guiFolder() const;
    QString checks() const;

    // Puts a program into the core folder as "Nordel.CORE": a copy, or a
    // link as an installation from the build folder has it.
    bool installCore(const QString &program, bool asLink = false);
    bool linkIntoCore(const QString &file);
    bool writeCoreFile(const QString &name, const QByteArray &content);
    // The real core and its Shtrih-M plug-in, linked in from the build, with
    // a configuration for the register on registerPort that listens on
    // tcpPort.
    bool installShtrihCore(const QString &coreFile, const QString &pluginFile,
                           const QString &registerPort, quint16 tcpPort);

private:
    TestHome root;
    bool valid = false;
};

#endif // KEEPERFOLDER_H
