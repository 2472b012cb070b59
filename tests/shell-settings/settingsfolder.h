#ifndef SETTINGSFOLDER_H
#define SETTINGSFOLDER_H

#include "testhome.h"

#include <QDir>
#include <QString>

// A private installation for window tests: the supervisor's working folder
// "gui" (current folder, holding "nordel.gui.ini"), the core's folder
// "Nordel.CORE" beside it, and a home, configuration and temporary folder of
// its own, set before any code under test reads them.
class SettingsFolder
{
public:
    SettingsFolder();

    bool isValid() const { return home.isValid(); }
    QString path(const QString &relative) const { return home.path(relative); }
    QString guiPath(const QString &relative = QString()) const;
    QString corePath(const QString &relative = QString()) const;
    QString taskPath() const { return path(QStringLiteral("tasks")); }

    // The settings file, with "path" pointing at taskPath() unless it says
    // otherwise.
    bool writeIni(const QByteArray &content) const;
    QByteArray iniBytes() const;
    // A key as it stands in the file, protected or not.
    QString rawValue(const QString &key) const;

    static QByteArray readFile(const QString &path);
    static bool writeFile(const QString &path, const QByteArray &content);

private:
    // The next fixture makes its folder where this one was made: the home
    // puts TMPDIR back when it goes.
    TestHome home;
};

#endif // SETTINGSFOLDER_H
