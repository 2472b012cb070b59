/*
 * Checks UpdateInstaller's static helpers with TMPDIR pointed at a private temporary folder, so
 * the per-user update folder is made and removed inside it. Cases cover how a download address
 * becomes a file name in that folder, the folder's permissions, and its refusal when something
 * else already holds its place. They also cover the SHA-256 comparison and starting an installer
 * with silent arguments. init() clears the folder so each case starts without it.
 */
#include "privatefolder.h"
#include "updateinstaller.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

class TestUpdateInstaller : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;

    QString updateFolder() const
    {
        return PrivateFolder::userFolderPath(QDir::tempPath(), "Nordel.GUI-update-");
    }

    // A fresh start for every case: nothing under the temporary folder.
    void clearUpdateFolder()
    {
        const QString path = updateFolder();
        // A link or file in the folder's place is removed by itself, so a link's target folder
        // keeps its contents; otherwise the folder goes with everything in it.
        if (QFileInfo(path).isSymLink() || QFileInfo(path).isFile())
            QFile::remove(path);
        else
            QDir(path).removeRecursively();
    }

    static void writeFile(const QString &path, const QByteArray &content)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        // Set before any path is computed, so QDir::tempPath, and with it the update folder, lands
        // inside tmp. The comparison checks that this took effect, in canonical form.
        qputenv("TMPDIR", tmp.path().toUtf8());
        QCOMPARE(QDir::tempPath(), QDir(tmp.path()).canonicalPath());
    }

    void init() { clearUpdateFolder(); }

    void targetPath_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("name"); // empty: refused
        // The name is the last path segment, percent-decoded, UTF-8 included. An escaped / or \, a
        // line feed, a name of "..", or an empty last segment yields no path.
        QTest::newRow("plain") << "https://h.example/dl/setup.exe" << "setup.exe";
        QTest::newRow("escaped blank") << "https://h.example/dl/setup%20new.exe" << "setup new.exe";
        QTest::newRow("Cyrillic") << "https://h.example/dl/%D0%BE%D0%B1%D0%BD.exe" << "обн.exe";
        QTest::newRow("escaped separator") << "https://h.example/dl/a%2Fb.exe" << "";
        QTest::newRow("escaped parent") << "https://h.example/dl/..%2Fsetup.exe" << "";
        QTest::newRow("escaped dots") << "https://h.example/dl/%2E%2E" << "";
        QTest::newRow("escaped backslash") << "https://h.example/dl/a%5Cb.exe" << "";
        QTest::newRow("line end") << "https://h.example/dl/a%0Ab.exe" << "";
        QTest::newRow("no file name") << "https://h.example/dl/" << "";
    }

    void targetPath()
    {
        QFETCH(QString, address);
        QFETCH(QString, name);
        const QString path = UpdateInstaller::targetPath(QUrl(address, QUrl::TolerantMode));
        QCOMPARE(path, name.isEmpty() ? QString() : QDir(updateFolder()).filePath(name));
    }

    void folderIsTheUsersAlone()
    {
        const QString path = UpdateInstaller::folder();
        QCOMPARE(path, updateFolder());
        QVERIFY(path.startsWith(QDir::tempPath() + "/"));
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
                                          | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
        // Masking the group, other and owner bits must leave exactly owner read, write and
        // execute, so the folder is 0700.
        QCOMPARE(QFileInfo(path).permissions() & (others | owner), owner);
        QCOMPARE(UpdateInstaller::folder(), path); // and again, as it is
    }

    void plantedFolderIsRefused_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::newRow("a file in its place") << "file";
        QTest::newRow("a link to another folder") << "link";
        QTest::newRow("a folder of another user") << "foreign";
    }

    void plantedFolderIsRefused()
    {
        QFETCH(QString, planted);
        const QString path = updateFolder();
        if (planted == "file") {
            // A file, a link to another folder, or a folder owned by uid and gid 65534 takes the
            // folder's name.
            writeFile(path, "x");
        } else if (planted == "link") {
            QVERIFY(QDir().mkpath(tmp.filePath("elsewhere")));
            QVERIFY(QFile::link(tmp.filePath("elsewhere"), path));
        } else {
            // Only root can give a folder to another owner.
            if (::geteuid() != 0)
                QSKIP("giving a folder to another user needs root");
            QVERIFY(QDir().mkpath(path));
            QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        }
        // Each planted case makes both folder() and targetPath() refuse with an empty string.
        QCOMPARE(UpdateInstaller::folder(), QString());
        QCOMPARE(UpdateInstaller::targetPath(QUrl("https://h.example/setup.exe")), QString());
    }

    void digest_data()
    {
        const QByteArray content = "#!/bin/sh\necho installer\n";
        const QString right = QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex();
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("digest");
        QTest::addColumn<bool>("matches");
        // Capital hex still matches. One extra byte, or an empty, 63-character or non-hex digest,
        // does not.
        QTest::newRow("equal") << content << right << true;
        QTest::newRow("equal in capitals") << content << right.toUpper() << true;
        QTest::newRow("another file") << content + " " << right << false;
        QTest::newRow("missing digest") << content << QString() << false;
        QTest::newRow("short digest") << content << right.left(63) << false;
        QTest::newRow("not hexadecimal") << content << QString(64, 'z') << false;
    }

    void digest()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, digest);
        QFETCH(bool, matches);
        const QString path = tmp.filePath("setup.exe");
        writeFile(path, content);
        QCOMPARE(UpdateInstaller::digestMatches(path, digest), matches);
        // A missing file never matches, whatever the digest.
        QVERIFY(!UpdateInstaller::digestMatches(tmp.filePath("absent.exe"), QString(64, 'a')));
    }

    void startRunsTheInstallerSilently()
    {
        const QString record = tmp.filePath("arguments.txt");
        const QString installer = QDir(UpdateInstaller::folder()).filePath("setup.exe");
        // Written as a download is: not executable yet.
        writeFile(installer, QString("#!/bin/sh\necho \"$@\" > '%1.tmp' && mv '%1.tmp' '%1'\n").arg(record).toUtf8());
        // The file lacks the execute bit, so a true result followed by the record shows that start
        // makes it runnable and passes the two silent flags.
        QVERIFY(UpdateInstaller::start(installer));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 10000);
        QFile file(record);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll().trimmed(), QByteArray("/SILENT /SUPPRESSMSGBOXES"));

        // A missing installer makes start return false.
        QVERIFY(!UpdateInstaller::start(tmp.filePath("absent.exe")));
    }
};

QTEST_MAIN(TestUpdateInstaller)
#include "tst_updateinstaller.moc"
