/*
 * Tests the secret store's protect, reveal and isProtected calls against a key file kept under the
 * configuration folder. Each test gets a fresh temporary folder through XDG_CONFIG_HOME, so no key
 * carries over from one test to the next. The tests cover round trips, empty secrets, differing
 * output for equal input, key file size and permissions, plain legacy values, damaged or foreign
 * values, and a key location that cannot be used.
 */
#include <QtTest>

#include "qsecretstore.h"

#include <memory>

#include <sys/stat.h>

class tst_QSecretStore : public QObject
{
    Q_OBJECT

private:
    // Replaced in init before every test; reassigning it deletes the previous folder and the key
    // file in it.
    std::unique_ptr<QTemporaryDir> config;

    // Sets the variable for the whole process; keyFileIsPrivate shows the store then puts its key
    // under this folder.
    void useConfigFolder(const QString &folder) { qputenv("XDG_CONFIG_HOME", folder.toUtf8()); }

    // Returns only the nine permission bits, or 0 when stat fails, so a missing file can never
    // compare equal to 0600 or 0700.
    static unsigned mode(const QString &path)
    {
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 0777u : 0u;
    }

private slots:
    void init()
    {
        config = std::make_unique<QTemporaryDir>();
        QVERIFY(config->isValid());
        useConfigFolder(config->path());
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("secret");
        QTest::newRow("digits") << "7315";
        QTest::newRow("cyrillic and symbols") << "пароль;=\"\\ #1";
        QTest::newRow("long token") << QString(2000, QLatin1Char('t'));
    }

    void roundTrip()
    {
        QFETCH(QString, secret);
        QString stored;
        // Protect reports success through its return value and writes the stored form into the out
        // parameter.
        QVERIFY(QSecretStore::protect(secret, &stored));
        QVERIFY(QSecretStore::isProtected(stored));
        // The stored form must not hold the plain secret anywhere, not even as a substring.
        QVERIFY(!stored.contains(secret));
        bool ok = false;
        QCOMPARE(QSecretStore::reveal(stored, &ok), secret);
        QVERIFY(ok);
    }

    void emptySecretNeedsNoKey()
    {
        // Filled beforehand so the test proves that protect overwrites it with an empty value.
        QString stored = QStringLiteral("old");
        QVERIFY(QSecretStore::protect(QString(), &stored));
        QVERIFY(stored.isEmpty());
        // An empty secret is stored as empty without creating a key file.
        QVERIFY(!QFile::exists(QSecretStore::keyFilePath()));
    }

    void sameSecretTwiceLooksDifferent()
    {
        QString first;
        QString second;
        QVERIFY(QSecretStore::protect("7315", &first));
        QVERIFY(QSecretStore::protect("7315", &second));
        // Equal input gives different stored forms, so each protect call must add something that
        // varies.
        QVERIFY(first != second);
    }

    void keyFileIsPrivate()
    {
        QString stored;
        QVERIFY(QSecretStore::protect("x", &stored));
        const QString key = QSecretStore::keyFilePath();
        QVERIFY(key.startsWith(config->path()));
        // The key is 32 bytes, readable only by its owner, in a folder only the owner may enter.
        QCOMPARE(QFileInfo(key).size(), qint64(32));
        QCOMPARE(mode(key), 0600u);
        QCOMPARE(mode(QFileInfo(key).absolutePath()), 0700u);
    }

    void legacyPlainValueReadsAsItIs()
    {
        bool ok = false;
        // A value without the protected prefix is returned unchanged, and ok is still set to true.
        QCOMPARE(QSecretStore::reveal("plain-old", &ok), QString("plain-old"));
        QVERIFY(ok);
    }

    void valuesThatCannotBeOpened_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("changed cipher text") << "tamper";
        QTest::newRow("cut short") << "cut";
        QTest::newRow("another user's key") << "otherKey";
    }

    void valuesThatCannotBeOpened()
    {
        QFETCH(QString, damage);
        QString stored;
        QVERIFY(QSecretStore::protect("secret-value", &stored));
        if (damage == "tamper") {
            // Drops the prefix, decodes the Base64 body, flips the lowest bit of one byte and
            // encodes it again, so only that one bit differs.
            QByteArray packed = QByteArray::fromBase64(stored.mid(QSecretStore::prefix.size()).toLatin1());
            packed[14] = char(packed[14] ^ 0x01);
            stored = QSecretStore::prefix + QString::fromLatin1(packed.toBase64());
        } else if (damage == "cut") {
            // Keeps the prefix and only eight characters of the body.
            stored = stored.left(QSecretStore::prefix.size() + 8);
        } else {
            // A different, empty configuration folder, so reveal cannot use the key that protected
            // the value.
            QTemporaryDir other;
            useConfigFolder(other.path());
            // Starts as true so the check proves that reveal itself sets it to false.
            bool ok = true;
            QCOMPARE(QSecretStore::reveal(stored, &ok), QString());
            QVERIFY(!ok);
            return;
        }
        bool ok = true;
        QCOMPARE(QSecretStore::reveal(stored, &ok), QString());
        QVERIFY(!ok);
    }

    void unusableKeyRefusesToProtect()
    {
        // A configuration "folder" that is a file: no key can be made.
        const QString blocker = QDir(config->path()).filePath("not-a-folder");
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        useConfigFolder(blocker);
        QString stored = QStringLiteral("untouched");
        // When no key can be made, protect fails and leaves the out parameter exactly as it was.
        QVERIFY(!QSecretStore::protect("secret", &stored));
        QCOMPARE(stored, QString("untouched"));
    }
};

QTEST_GUILESS_MAIN(tst_QSecretStore)
#include "tst_qsecretstore.moc"
