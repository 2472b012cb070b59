#ifndef GUISETTINGS_H
#define GUISETTINGS_H

#include <QString>
#include <QVariantMap>

// The supervisor's settings file "nordel.gui.ini" in a folder, as the tests
// give it to the code under test.
QString guiSettingsPath(const QString &folder);

// Writes "Group/key" values over what the file holds (a value that is not
// valid removes its key), in the encoding the supervisor reads. False when
// the file could not be written.
bool writeGuiSettings(const QString &folder, const QVariantMap &values);

#endif // GUISETTINGS_H
