#ifndef OSETTINGS_H
#define OSETTINGS_H

#include <QHash>
#include <QObject>
#include <QString>

class QSettings;

// The supervisor's settings: one public field per key of "nordel.gui.ini"
// in the working folder. Every user builds its own record, which loads the
// file at construction; records meet only in the file.
//
// The secrets (pswd, loginToken, pswdToken, ftpPswd) are held here in clear
// and kept in the file protected; a plain value left by an older version is
// still read, and protected in the file as soon as it is loaded. They never
// go to the log.
class OSettings : public QObject
{
    Q_OBJECT
public:
    static const QString fileName;

    explicit OSettings(QObject *parent = nullptr);

    // Re-reads every key (missing ones take their defaults) and creates the
    // task folder. Cannot fail visibly: an unreadable file gives defaults.
    void load();

    // Writes the saved keys back. Read-only keys and anything else in the
    // file are kept. False (and a warning) when the file was not written.
    bool save();

    // [Connect]
    bool isUseKkm = true;
    QString host;
    int port = 20000;
    QString path;
    bool isControlFileName = true;
    quint8 sections = 1;
    QString pswd;
    bool isOldFR = true;
    bool isAutoZReport = false;

    // [WebAPI]
    bool isUseWebAPI = false;
    QString scriptTask;
    bool isExtHandShake = false;
    QString scriptAnswer;
    QString scriptPriceList;
    QString loginScript;
    QString loginToken;
    QString userToken;
    QString pswdToken;
    QString frId;
    int timeOut = 5000;
    int requestInterval = 30;
    bool isLockURLs = false; // read only

    // [Other]
    QString defSaleName;
    bool isSingleApp = true;
    QString nonFiskalPrinterName;
    int outFormat = 0;
    bool isUsePrinter = true;
    QString TextBeforeCheck;
    QString kassirFIO;
    // Address of the update announcement; empty: no update checks. Read only,
    // so that no window can point the supervisor at another installer.
    QString updateUrl;

    // [FTP]
    bool isUseFtp = false;
    QString ftpUser;
    QString ftpPswd;
    QString ftpService;
    QString ftpHost; // read only
    int ftpPort = 2100; // read only

    // The task folder used when the file names none.
    static QString defaultTaskFolder();

private:
    QString loadSecret(const QString &name, const QVariant &value, bool stored);

    // Stored texts of secrets that could not be opened, by settings key.
    QHash<QString, QString> unreadableSecrets;

};

#endif // OSETTINGS_H
