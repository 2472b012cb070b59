/*
 * Writes a settings file holding secrets in clear and loads it, once with a usable key and once
 * with the key's folder blocked. When the key can be used, loading alone rewrites the file with
 * those secrets protected; when it cannot, the file keeps them in clear. In both cases the other
 * keys and the foreign group stay as they were. init makes a temporary folder the home, the
 * current folder and the parent of XDG_CONFIG_HOME, so each row starts with no file and no key.
 */
#include <QtTest>

#include "osettings.h"
#include "qsecretstore.h"

#include <memory>

// Secrets found in clear in the settings file are protected as soon as the
// file is loaded, whoever loads it (the headless engine may never save).
class tst_OSettingsLoad : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> folder;

    static QByteArray fileBytes()
    {
        QFile file(OSettings::fileName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static QString rawValue(const QString &key)
    {
        QSettings file(OSettings::fileName, QSettings::IniFormat);
        file.setIniCodec("UTF-8");
        return file.value(key).toString();
    }

private slots:
    void init()
    {
        folder = std::make_unique<QTemporaryDir>();
        QVERIFY(folder->isValid());
        qputenv("HOME", folder->path().toUtf8());
        qputenv("XDG_CONFIG_HOME", QDir(folder->path()).filePath("config").toUtf8());
        // Because the current folder is the temporary one, the relative name "config" used below
        // lands exactly on XDG_CONFIG_HOME.
        QVERIFY(QDir::setCurrent(folder->path()));
    }

    void cleanup()
    {
        // Leaves the temporary folder first; the folder itself is removed once the next init
        // replaces it or the test object is destroyed.
        QDir::setCurrent(QDir::tempPath());
    }

    void plainSecretsProtectedAtLoad_data()
    {
        QTest::addColumn<bool>("keyUsable");
        QTest::newRow("key usable") << true;
        // A file where the key's folder must be: nothing can be protected,
        // and the secrets must then stay in the file as they were.
        QTest::newRow("key folder blocked") << false;
    }

    void plainSecretsProtectedAtLoad()
    {
        QFETCH(bool, keyUsable);
        if (!keyUsable) {
            // An empty file named "config" takes the place where the key's folder would have to be
            // made.
            QFile blocker("config");
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        {
            QFile file(OSettings::fileName);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[Connect]\nhost=10.0.0.7\npswd=clear-admin\n"
                       "[WebAPI]\nloginToken=clear-token\npswdToken=\nuserToken=shop\n"
                       "[FTP]\nftpPswd=clear-ftp\n[Custom]\nowner=someone else\n");
        }

        const OSettings loaded;
        QCOMPARE(loaded.pswd, QString("clear-admin"));
        QCOMPARE(loaded.loginToken, QString("clear-token"));
        QCOMPARE(loaded.ftpPswd, QString("clear-ftp"));

        const QByteArray bytes = fileBytes();
        for (const char *secret : {"clear-admin", "clear-token", "clear-ftp"})
            QCOMPARE(bytes.contains(secret), !keyUsable);
        for (const char *key : {"Connect/pswd", "WebAPI/loginToken", "FTP/ftpPswd"})
            QCOMPARE(QSecretStore::isProtected(rawValue(key)), keyUsable);
        // An empty secret is left empty and not turned into a protected value.
        QCOMPARE(rawValue("WebAPI/pswdToken"), QString());
        QCOMPARE(rawValue("Connect/host"), QString("10.0.0.7"));
        QCOMPARE(rawValue("WebAPI/userToken"), QString("shop"));
        QCOMPARE(rawValue("Custom/owner"), QString("someone else"));

        const OSettings fresh;
        QCOMPARE(fresh.pswd, QString("clear-admin"));
        QCOMPARE(fresh.loginToken, QString("clear-token"));
        QCOMPARE(fresh.ftpPswd, QString("clear-ftp"));
    }
};

QTEST_GUILESS_MAIN(tst_OSettingsLoad)
#include "tst_osettingsload.moc"
