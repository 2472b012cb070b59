/*
 * Checks the OSettings record against the real settings file: defaults with no file, loading odd
 * values, protecting secrets found in clear, which fields save writes or leaves alone, a full save
 * and reload, and how save behaves when a secret or the file cannot be written. Before each test,
 * init makes a new TestHome; the tests then work with OSettings::fileName directly. The helpers
 * read that file raw, through QFile or a plain QSettings, so each test checks what actually lies
 * on disk and not only what an OSettings record reports back.
 */
#include <QtTest>

#include "osettings.h"
#include "qsecretstore.h"
#include "testhome.h"

#include <memory>

// Each test runs in a home of its own, with its own configuration and
// working folder, so that no real settings or keys are touched.
class tst_OSettings : public QObject
{
    Q_OBJECT

private:
    // A new TestHome is made in init and dropped in cleanup, so each test starts from its own
    // folders.
    std::unique_ptr<TestHome> folder;

    // Gives the file's bytes as stored, or an empty array when it cannot be opened, so that
    // contains() checks for a secret in clear are simply false when there is no file.
    static QByteArray fileBytes()
    {
        QFile file(OSettings::fileName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A file where the key's folder must be.
    bool blockKeyFolder() const
    {
        // The folder is removed first because opening a file for writing at a path that is still a
        // folder fails. The result is true only if both steps succeed.
        QFile blocker(folder->configPath());
        return QDir(folder->configPath()).removeRecursively() && blocker.open(QIODevice::WriteOnly);
    }

    static QVariant rawValue(const QString &key)
    {
        // A plain QSettings with the UTF-8 codec bypasses OSettings, so a protected value comes
        // back in its stored form and is not opened.
        QSettings file(OSettings::fileName, QSettings::IniFormat);
        file.setIniCodec("UTF-8");
        return file.value(key);
    }

    // These are the fields save writes and a fresh load reads back, compared as one list. ftpHost,
    // ftpPort, isLockURLs and updateUrl are left out: saveKeepsReadOnlyKeysAndForeignGroups shows
    // that save keeps the file's values for these.
    static QVariantList savedFields(const OSettings &s)
    {
        return {s.host, s.port, s.path, s.isControlFileName, s.pswd, s.sections, s.isOldFR,
                s.isAutoZReport, s.isUseKkm, s.isUseWebAPI, s.scriptTask, s.isExtHandShake,
                s.scriptAnswer, s.scriptPriceList, s.frId, s.timeOut, s.requestInterval,
                s.loginScript, s.loginToken, s.userToken, s.pswdToken, s.defSaleName, s.isSingleApp,
                s.nonFiskalPrinterName, s.outFormat, s.isUsePrinter, s.TextBeforeCheck, s.kassirFIO,
                s.isUseFtp, s.ftpUser, s.ftpPswd, s.ftpService};
    }

private slots:
    void init()
    {
        folder = std::make_unique<TestHome>();
        QVERIFY(folder->isValid());
    }

    void cleanup()
    {
        folder.reset();
    }

    void defaultsWithoutFile()
    {
        const OSettings s;
        QCOMPARE(s.host, QString("127.0.0.1"));
        QCOMPARE(s.port, 20000);
        // With no file, the task folder defaults to a folder under the test home, and building the
        // record creates it.
        QCOMPARE(s.path, QDir(folder->homePath()).filePath("Quorvia/Checks"));
        QVERIFY(QFileInfo(s.path).isDir());
        QCOMPARE(s.pswd, QString("7315"));
        QCOMPARE(int(s.sections), 1);
        QCOMPARE(s.frId, QString("test"));
        QCOMPARE(s.timeOut, 5000);
        QCOMPARE(s.requestInterval, 30);
        QCOMPARE(s.ftpPort, 2100);
        QCOMPARE(s.outFormat, 0);
        QVERIFY(!s.ftpHost.isEmpty());
        // Booleans are grouped by their expected default, so a single wrong one fails the check.
        const QList<bool> on{s.isUseKkm, s.isControlFileName, s.isOldFR, s.isSingleApp, s.isUsePrinter};
        const QList<bool> off{s.isAutoZReport, s.isUseWebAPI, s.isExtHandShake, s.isLockURLs, s.isUseFtp};
        QVERIFY(!on.contains(false));
        QVERIFY(!off.contains(true));
        for (const QString &text : {s.scriptTask, s.scriptAnswer, s.scriptPriceList, s.loginScript,
                                    s.loginToken, s.userToken, s.pswdToken, s.defSaleName,
                                    s.nonFiskalPrinterName, s.TextBeforeCheck, s.kassirFIO, s.ftpUser,
                                    s.ftpPswd, s.ftpService, s.updateUrl})
            QVERIFY(text.isEmpty());
        // Loading alone must not create the settings file.
        QVERIFY(!QFile::exists(OSettings::fileName));
    }

    void oddValuesLoad()
    {
        QVERIFY(QFile::copy(ODD_VALUES_INI, OSettings::fileName));
        const OSettings s;
        QCOMPARE(s.host, QString("10.0.0.5;backup"));
        // A zero port in the file is taken as it stands and not replaced by the default.
        QCOMPARE(s.port, 0);
        QCOMPARE(s.path, QString("tasks/in"));
        // A relative path is kept relative, and the folder is created under the current folder.
        QVERIFY(QFileInfo("tasks/in").isDir());
        QCOMPARE(s.isUseKkm, true);            // "no" is not one of the false words
        QCOMPARE(s.isControlFileName, false);  // "False"
        QCOMPARE(int(s.sections), 0);
        QCOMPARE(s.pswd, QString("1234"));     // left in clear by an older version
        QCOMPARE(s.isOldFR, false);
        QCOMPARE(s.isAutoZReport, true);
        QCOMPARE(s.isUseWebAPI, true);
        QCOMPARE(s.scriptTask, QString("https://example.org/task.php?a=1&b=2"));
        QCOMPARE(s.timeOut, 0);
        QCOMPARE(s.requestInterval, 30);
        QCOMPARE(s.frId, QString());           // present but empty: no default
        QCOMPARE(s.loginToken, QString("legacy-token"));
        QCOMPARE(s.isLockURLs, true);
        QCOMPARE(s.isUsePrinter, false);       // empty
        QCOMPARE(s.TextBeforeCheck, QString("Добро пожаловать, дорогой покупатель"));
        QCOMPARE(s.kassirFIO, QString("Иванова А.Б."));
        QCOMPARE(s.ftpService, QString("in;out"));
        QCOMPARE(s.ftpHost, QString("ftp.example.org"));
        QCOMPARE(s.ftpPort, 21);
        QCOMPARE(s.updateUrl, QString("https://updates.example.org/nordel/latest.json"));
    }

    // Secrets found in clear are protected as soon as the file is loaded,
    // whoever loads it (the headless engine may never save).
    void plainSecretsProtectedAtLoad_data()
    {
        QTest::addColumn<bool>("keyUsable");
        QTest::newRow("key usable") << true;
        // A file where the key's folder must be: nothing can be protected,
        // and the secrets must then stay in the file as they were.
        QTest::newRow("key folder blocked") << false;
    }

    // Whichever row runs, the values read are the clear ones. The rows differ only in what is left
    // on disk: protected values when the key can be used, the original text when it cannot.
    void plainSecretsProtectedAtLoad()
    {
        QFETCH(bool, keyUsable);
        if (!keyUsable)
            QVERIFY(blockKeyFolder());
        QVERIFY(QFile::copy(ODD_VALUES_INI, OSettings::fileName));
        // Makes the copied file writable by its owner, so the load can rewrite it whatever the
        // fixture's own permissions were.
        QFile::setPermissions(OSettings::fileName, QFile::ReadOwner | QFile::WriteOwner);

        const OSettings loaded;
        QCOMPARE(loaded.pswd, QString("1234"));
        QCOMPARE(loaded.loginToken, QString("legacy-token"));
        const QByteArray bytes = fileBytes();
        // With the key blocked, the clear text must still be in the file, so the expected result
        // here is true.
        QCOMPARE(bytes.contains("pswd=1234"), !keyUsable);
        QCOMPARE(bytes.contains("legacy-token"), !keyUsable);
        QCOMPARE(QSecretStore::isProtected(rawValue("Connect/pswd").toString()), keyUsable);
        QCOMPARE(QSecretStore::isProtected(rawValue("WebAPI/loginToken").toString()), keyUsable);
        // The rewrite done at load leaves the other keys and the foreign Custom group as they
        // were.
        QCOMPARE(rawValue("Connect/path").toString(), QString("tasks/in"));
        QCOMPARE(rawValue("Custom/owner").toString(), QString("someone else"));

        // A second record opens the protected values back to the same clear text, which shows the
        // rewrite can be read again.
        const OSettings fresh;
        QCOMPARE(fresh.pswd, QString("1234"));
        QCOMPARE(fresh.loginToken, QString("legacy-token"));
    }

    // The four fields changed here are not written by save: the file keeps its own values for
    // them, and the unknown Custom group survives.
    void saveKeepsReadOnlyKeysAndForeignGroups()
    {
        QVERIFY(QFile::copy(ODD_VALUES_INI, OSettings::fileName));
        QFile::setPermissions(OSettings::fileName, QFile::ReadOwner | QFile::WriteOwner);
        OSettings s;
        s.isLockURLs = false;
        s.ftpHost = "changed.example.org";
        s.ftpPort = 1;
        s.updateUrl = "https://elsewhere.example.com/latest.json";
        QVERIFY(s.save());

        QCOMPARE(rawValue("WebAPI/isLockURLs").toString(), QString("true"));
        QCOMPARE(rawValue("FTP/ftpHost").toString(), QString("ftp.example.org"));
        QCOMPARE(rawValue("FTP/ftpPort").toString(), QString("21"));
        QCOMPARE(rawValue("Other/updateUrl").toString(),
                 QString("https://updates.example.org/nordel/latest.json"));
        QCOMPARE(rawValue("Custom/owner").toString(), QString("someone else"));

        // Legacy plain secrets are protected now, and still read the same.
        const QByteArray bytes = fileBytes();
        // This checks the bare value and not only "pswd=1234", so the secret must not appear
        // anywhere in the file.
        QVERIFY(!bytes.contains("1234"));
        QVERIFY(!bytes.contains("legacy-token"));
        QVERIFY(QSecretStore::isProtected(rawValue("Connect/pswd").toString()));
        const OSettings fresh;
        QCOMPARE(fresh.pswd, QString("1234"));
        QCOMPARE(fresh.loginToken, QString("legacy-token"));
        QCOMPARE(fresh.TextBeforeCheck, QString("Добро пожаловать, дорогой покупатель"));
    }

    // Every saved field gets a value that is awkward in an INI file (spaces, ';', '=', quotes,
    // '#', commas, backslashes, a newline, Cyrillic), so the save and reload must keep each one
    // unchanged.
    void freshRecordReadsWhatWasSaved()
    {
        OSettings s;
        s.host = " spaced host ";
        s.port = 65535;
        s.path = "in;box";
        s.isControlFileName = false;
        s.pswd = "пароль;=\"1\"";
        s.sections = 4;
        s.isOldFR = false;
        s.isAutoZReport = true;
        s.isUseKkm = false;
        s.isUseWebAPI = true;
        s.scriptTask = "https://example.org/t?x=1;y=2";
        s.isExtHandShake = true;
        s.scriptAnswer = "#not a comment";
        s.scriptPriceList = "a,b,c";
        s.frId = "ККМ-7";
        s.timeOut = 1;
        s.requestInterval = 3600;
        s.loginScript = "\\\\server\\share";
        s.loginToken = "token-xyz-secret";
        s.userToken = "user@example.org";
        s.pswdToken = "web-pass-secret";
        s.defSaleName = "Товар \"без\" имени";
        s.isSingleApp = false;
        s.nonFiskalPrinterName = "/tmp/slip.pdf";
        s.outFormat = 1;
        s.isUsePrinter = false;
        s.TextBeforeCheck = "two\nlines";
        s.kassirFIO = "Петров П.П.";
        s.isUseFtp = true;
        s.ftpUser = "ftp user";
        s.ftpPswd = "ftp-pass-secret";
        s.ftpService = "a;b;c";
        s.updateUrl = "https://set.in.memory.only/latest.json";
        QVERIFY(s.save());

        const OSettings fresh;
        QCOMPARE(savedFields(fresh), savedFields(s));
        const QByteArray bytes = fileBytes();
        // updateUrl lives only in memory: save never writes its key.
        QVERIFY(!bytes.contains("updateUrl"));
        for (const QString &secret : {s.pswd, s.loginToken, s.pswdToken, s.ftpPswd})
            QVERIFY2(!bytes.contains(secret.toUtf8()), qPrintable(secret));
        QVERIFY(bytes.contains("Петров")); // texts are UTF-8, not escaped
    }

    // Records share nothing in memory: reader was built before the save and keeps the default,
    // while an explicit load() picks up what writer saved.
    void recordsMeetOnlyInTheFile()
    {
        OSettings writer;
        const OSettings reader;
        OSettings stale;
        writer.host = "192.168.1.10";
        QVERIFY(writer.save());
        QCOMPARE(reader.host, QString("127.0.0.1"));
        stale.load();
        QCOMPARE(stale.host, QString("192.168.1.10"));
    }

    void secretThatCannotBeOpenedIsKeptAsItWas()
    {
        {
            OSettings first;
            first.ftpPswd = "ftp-pass-secret";
            QVERIFY(first.save());
        }
        // The stored, protected form of the value, kept to check later that it is still in the
        // file unchanged.
        const QString stored = rawValue("FTP/ftpPswd").toString();
        // The key is gone (another user, a fresh profile): the value is lost
        // to this record, but saving must not wipe it from the file.
        qputenv("XDG_CONFIG_HOME", QDir(folder->path()).filePath("other-config").toUtf8());
        OSettings second;
        // A secret that cannot be opened reads as empty and not as its stored form.
        QCOMPARE(second.ftpPswd, QString());
        second.host = "10.2.2.2";
        QVERIFY(second.save());
        // Saving with an empty, unopened secret leaves the stored value in the file unchanged.
        QCOMPARE(rawValue("FTP/ftpPswd").toString(), stored);

        // A new value typed in replaces it.
        second.ftpPswd = "new-ftp-pass";
        QVERIFY(second.save());
        // A new temporary record loads from the file, so this checks the value on disk and not
        // second's memory.
        QCOMPARE(OSettings().ftpPswd, QString("new-ftp-pass"));
    }

    void failedSaveIsReported()
    {
        // A folder with the settings file's name makes every write fail, and save must report that
        // by returning false.
        QVERIFY(QDir().mkdir(OSettings::fileName)); // nothing can be written there
        OSettings s;
        QVERIFY(!s.save());
    }

    // With the key folder blocked, save fails and leaves the secret out of the file, yet still
    // writes the other fields, as the host check shows.
    void secretThatCannotBeProtectedIsNotWritten()
    {
        QVERIFY(blockKeyFolder()); // the key folder cannot be made
        OSettings s;
        s.pswd = "clear-pswd-secret";
        s.host = "10.1.1.1";
        QVERIFY(!s.save());
        QVERIFY(!fileBytes().contains("clear-pswd-secret"));
        QCOMPARE(rawValue("Connect/host").toString(), QString("10.1.1.1"));
    }
};

QTEST_GUILESS_MAIN(tst_OSettings)
#include "tst_osettings.moc"
