/*
 * Builds the private installation described in settingsfolder.h on top of a TestHome and reads and
 * writes the supervisor's settings file, OSettings::fileName, in its "gui" folder. The static file
 * helpers return an empty array or false instead of reporting why an open failed.
 */
#include "settingsfolder.h"

#include "osettings.h"

#include <QFile>
#include <QSettings>

namespace {

TestHome::Layout installation()
{
    // The layout is named "gui", with a configuration folder "config" of its own.
    TestHome::Layout layout(QStringLiteral("gui"));
    layout.config = QStringLiteral("config");
    return layout;
}

} // namespace

SettingsFolder::SettingsFolder() : home(installation())
{
    const QDir top(home.path());
    // Creates the core's folder and the task folder beside "gui"; whether mkpath succeeds is not
    // checked.
    for (const char *folder : {"Nordel.CORE", "tasks"})
        top.mkpath(QLatin1String(folder));
}

QString SettingsFolder::guiPath(const QString &relative) const
{
    return QDir(path(QStringLiteral("gui"))).filePath(relative);
}

QString SettingsFolder::corePath(const QString &relative) const
{
    return QDir(path(QStringLiteral("Nordel.CORE"))).filePath(relative);
}

bool SettingsFolder::writeIni(const QByteArray &content) const
{
    QByteArray text = content;
    // Adds path only when no line already starts with "path=". For example,
    // "[Connect]\nport=20000\n" becomes "[Connect]\npath=<tasks>\nport=20000\n".
    if (!text.contains("\npath=") && !text.startsWith("path="))
        text.replace("[Connect]\n", "[Connect]\npath=" + taskPath().toUtf8() + '\n');
    // Without a [Connect] section, one holding only path is put in front.
    if (!text.contains("[Connect]"))
        text.prepend("[Connect]\npath=" + taskPath().toUtf8() + '\n');
    return writeFile(guiPath(OSettings::fileName), text);
}

QByteArray SettingsFolder::iniBytes() const
{
    return readFile(guiPath(OSettings::fileName));
}

QString SettingsFolder::rawValue(const QString &key) const
{
    QSettings file(guiPath(OSettings::fileName), QSettings::IniFormat);
    // Reads the value exactly as stored, so protected values come back in their stored form.
    file.setIniCodec("UTF-8");
    return file.value(key).toString();
}

QByteArray SettingsFolder::readFile(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file reads as empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool SettingsFolder::writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // Succeeds only when the open works and every byte is written.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}
