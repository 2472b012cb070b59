#include "osettings.h"

#include "qsecretstore.h"

#include <QDebug>
#include <QDir>
#include <QSettings>
#include <QStringList>

#include <variant>

namespace {

enum class Stored {
    Plain,     // written as it is
    Unsigned,  // a number written as an unsigned number
    Secret,    // protected in the file
    ReadOnly,  // set by hand in the file, never written
};

using Field = std::variant<bool OSettings::*, int OSettings::*, quint8 OSettings::*,
                           QString OSettings::*>;

struct Key
{
    const char *group;
    const char *name;
    Field field;
    QVariant fallback;
    Stored stored;
};

// Every key of the file with its default. Default texts that depend on the
// machine (the task folder) are filled in by load().
const Key keys[] = {
    {"Connect", "isUseKkm", &OSettings::isUseKkm, true, Stored::Plain},
    {"Connect", "host", &OSettings::host, QStringLiteral("127.0.0.1"), Stored::Plain},
    {"Connect", "port", &OSettings::port, 20000, Stored::Unsigned},
    {"Connect", "path", &OSettings::path, QVariant(), Stored::Plain},
    {"Connect", "isControlFileName", &OSettings::isControlFileName, true, Stored::Plain},
    {"Connect", "sections", &OSettings::sections, 1, Stored::Plain},
    {"Connect", "pswd", &OSettings::pswd, QStringLiteral("7315"), Stored::Secret},
    {"Connect", "isOldFR", &OSettings::isOldFR, true, Stored::Plain},
    {"Connect", "isAutoZReport", &OSettings::isAutoZReport, false, Stored::Plain},
    {"WebAPI", "isUseWebAPI", &OSettings::isUseWebAPI, false, Stored::Plain},
    {"WebAPI", "scriptTask", &OSettings::scriptTask, QString(), Stored::Plain},
    {"WebAPI", "isExtHandShake", &OSettings::isExtHandShake, false, Stored::Plain},
    {"WebAPI", "scriptAnswer", &OSettings::scriptAnswer, QString(), Stored::Plain},
    {"WebAPI", "scriptPriceList", &OSettings::scriptPriceList, QString(), Stored::Plain},
    {"WebAPI", "loginScript", &OSettings::loginScript, QString(), Stored::Plain},
    {"WebAPI", "loginToken", &OSettings::loginToken, QString(), Stored::Secret},
    {"WebAPI", "userToken", &OSettings::userToken, QString(), Stored::Plain},
    {"WebAPI", "pswdToken", &OSettings::pswdToken, QString(), Stored::Secret},
    {"WebAPI", "frId", &OSettings::frId, QStringLiteral("test"), Stored::Plain},
    {"WebAPI", "timeOut", &OSettings::timeOut, 5000, Stored::Unsigned},
    {"WebAPI", "requestInterval", &OSettings::requestInterval, 30, Stored::Unsigned},
    {"WebAPI", "isLockURLs", &OSettings::isLockURLs, false, Stored::ReadOnly},
    {"Other", "defSaleName", &OSettings::defSaleName, QString(), Stored::Plain},
    {"Other", "isSingleApp", &OSettings::isSingleApp, true, Stored::Plain},
    {"Other", "nonFiskalPrinterName", &OSettings::nonFiskalPrinterName, QString(), Stored::Plain},
    {"Other", "outFormat", &OSettings::outFormat, 0, Stored::Plain},
    {"Other", "isUsePrinter", &OSettings::isUsePrinter, true, Stored::Plain},
    {"Other", "TextBeforeCheck", &OSettings::TextBeforeCheck, QString(), Stored::Plain},
    {"Other", "kassirFIO", &OSettings::kassirFIO, QString(), Stored::Plain},
    {"Other", "updateUrl", &OSettings::updateUrl, QString(), Stored::ReadOnly},
    {"FTP", "isUseFtp", &OSettings::isUseFtp, false, Stored::Plain},
    {"FTP", "ftpUser", &OSettings::ftpUser, QString(), Stored::Plain},
    {"FTP", "ftpPswd", &OSettings::ftpPswd, QString(), Stored::Secret},
    {"FTP", "ftpService", &OSettings::ftpService, QString(), Stored::Plain},
    {"FTP", "ftpHost", &OSettings::ftpHost, QStringLiteral("127.0.0.1"), Stored::ReadOnly},
    {"FTP", "ftpPort", &OSettings::ftpPort, 2100, Stored::ReadOnly},
};

QString settingsKey(const Key &key)
{
    return QLatin1String(key.group) + QLatin1Char('/') + QLatin1String(key.name);
}

// A text value that holds an unquoted "," comes back from the INI reader as
// a list (blanks around the commas dropped); put it back together so that
// such a hand-edited value is not lost.
QString toText(const QVariant &value)
{
    if (value.type() == QVariant::StringList)
        return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}

// The settings library's usual conversions: a number that cannot be read
// gives 0, a boolean is false only for "", "0" and "false".
struct Reader
{
    OSettings &record;
    const QVariant &value;

    void operator()(bool OSettings::*field) const { record.*field = value.toBool(); }
    void operator()(int OSettings::*field) const { record.*field = value.toInt(); }
    void operator()(quint8 OSettings::*field) const { record.*field = quint8(value.toInt()); }
    void operator()(QString OSettings::*field) const { record.*field = toText(value); }
};

struct Writer
{
    const OSettings &record;
    const Key &key;

    QVariant operator()(bool OSettings::*field) const { return record.*field; }
    QVariant operator()(int OSettings::*field) const
    {
        return key.stored == Stored::Unsigned ? QVariant(uint(record.*field)) : QVariant(record.*field);
    }
    QVariant operator()(quint8 OSettings::*field) const { return int(record.*field); }
    QVariant operator()(QString OSettings::*field) const { return record.*field; }
};

// A secret that cannot be protected is not written at all: the file keeps
// what it had and the save reports the failure.
bool writeSecret(QSettings &file, const Key &key, const QString &clear)
{
    QString stored;
    if (!QSecretStore::protect(clear, &stored)) {
        qWarning() << "OSettings: cannot protect" << settingsKey(key) << "- the key file"
                   << QSecretStore::keyFilePath() << "is not usable";
        return false;
    }
    file.setValue(settingsKey(key), stored);
    return true;
}

// A secret left in clear (by an older version, or typed into the file by
// hand) is protected as soon as it is seen, not at some later save that may
// never come; only these keys are written.
void protectPlainSecrets(QSettings &file, const OSettings &record, const QList<const Key *> &secrets)
{
    if (secrets.isEmpty())
        return;
    for (const Key *key : secrets)
        writeSecret(file, *key, record.*std::get<QString OSettings::*>(key->field));
    file.sync();
    if (file.status() != QSettings::NoError)
        qWarning() << "OSettings: the secrets found in clear could not be protected in"
                   << QDir().absoluteFilePath(OSettings::fileName);
}

} // namespace

const QString OSettings::fileName = QStringLiteral("nordel.gui.ini");

OSettings::OSettings(QObject *parent)
    : QObject(parent)
{
    load();
}

QString OSettings::defaultTaskFolder()
{
    return QDir(QDir::homePath()).filePath(QStringLiteral("Quorvia/Checks"));
}

// A default is already clear text; only a stored value is revealed. One
// that cannot be opened (the key file was lost) reads empty, and its stored
// text is kept so that a save does not wipe it.
QString OSettings::loadSecret(const QString &name, const QVariant &value, bool stored)
{
    unreadableSecrets.remove(name);
    if (!stored)
        return value.toString();
    bool ok = true;
    const QString clear = QSecretStore::reveal(toText(value), &ok);
    if (!ok) {
        qWarning() << "OSettings: the protected value of" << name << "cannot be opened";
        unreadableSecrets.insert(name, toText(value));
    }
    return clear;
}

void OSettings::load()
{
    QSettings file(fileName, QSettings::IniFormat);
    file.setIniCodec("UTF-8");
    QList<const Key *> plainSecrets;
    for (const Key &key : keys) {
        const QString name = settingsKey(key);
        const bool isTaskFolder = key.field == Field(&OSettings::path);
        const QVariant fallback = isTaskFolder ? QVariant(defaultTaskFolder()) : key.fallback;
        const QVariant value = file.contains(name) ? file.value(name) : fallback;
        if (key.stored != Stored::Secret) {
            std::visit(Reader{*this, value}, key.field);
            continue;
        }
        this->*std::get<QString OSettings::*>(key.field) = loadSecret(name, value, file.contains(name));
        if (file.contains(name) && !toText(value).isEmpty()
                && !QSecretStore::isProtected(toText(value)))
            plainSecrets << &key;
    }
    protectPlainSecrets(file, *this, plainSecrets);
    QDir().mkpath(path); // a failure shows later, when the folder is used
}

bool OSettings::save()
{
    QSettings file(fileName, QSettings::IniFormat);
    file.setIniCodec("UTF-8");
    bool secretsWritten = true;
    for (const Key &key : keys) {
        if (key.stored == Stored::ReadOnly)
            continue;
        if (key.stored != Stored::Secret) {
            file.setValue(settingsKey(key), std::visit(Writer{*this, key}, key.field));
            continue;
        }
        const QString name = settingsKey(key);
        const QString &secret = this->*std::get<QString OSettings::*>(key.field);
        if (secret.isEmpty() && unreadableSecrets.contains(name))
            file.setValue(name, unreadableSecrets.value(name)); // left as it was
        else
            secretsWritten = writeSecret(file, key, secret) && secretsWritten;
    }
    file.sync();
    if (file.status() != QSettings::NoError) {
        qWarning() << "OSettings: cannot write the settings file" << QDir().absoluteFilePath(fileName);
        return false;
    }
    return secretsWritten;
}
