/*
 * Locates the supervisor's INI settings file in a folder and merges given keys into what it
 * already holds, in UTF-8.
 */
#include "guisettings.h"

#include <QDir>
#include <QSettings>

QString guiSettingsPath(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("nordel.gui.ini"));
}

bool writeGuiSettings(const QString &folder, const QVariantMap &values)
{
    QSettings file(guiSettingsPath(folder), QSettings::IniFormat);
    file.setIniCodec("UTF-8");
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        // An invalid QVariant removes the key instead of writing an empty value.
        if (it.value().isValid())
            file.setValue(it.key(), it.value());
        else
            file.remove(it.key());
    }
    // Syncing before reading the status lets a failed write show in the result.
    file.sync();
    return file.status() == QSettings::NoError;
}
