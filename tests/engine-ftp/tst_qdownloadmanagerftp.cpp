// The task folder manager against a real FTP server on 127.0.0.1: the
// oldest task of a folder, fetch, delete and upload, and what the user is
// told when one of them fails.
#include "localport.h"
#include "ftptestserver.h"
#include "logcapture.h"
#include "qdownloadmanagerftp.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// One file the fixture puts before a row runs: its path under the served folder, and how many
// seconds ago it was last written, which sets the task order.
struct FileOnServer
{
    QString path;
    int ageSecs;
};

// The login travels in the URL's user and password fields. The defaults match the fixture's "user"
// account, so a call with only a port logs in normally.
std::unique_ptr<QDownloadManagerFTP> manager(quint16 port, const QString &user = "user",
                                             const QString &password = FtpTestServer::kPassword)
{
    QUrl address;
    address.setScheme("ftp");
    address.setHost("127.0.0.1");
    address.setPort(port);
    address.setUserName(user);
    address.setPassword(password);
    return std::make_unique<QDownloadManagerFTP>(address);
}

// Turns a spy on sigShowMessageInTray into the texts it carried, using the first argument of each
// emission, so one QStringList comparison checks every tray message.
QStringList trays(const QSignalSpy &spy)
{
    QStringList texts;
    for (const QList<QVariant> &arguments : spy)
        texts << arguments.at(0).toString();
    return texts;
}

} // namespace

// Lets QList<FileOnServer> serve as a QTest data column; initTestCase also registers it at run
// time.
Q_DECLARE_METATYPE(QList<FileOnServer>)

class TestDownloadManagerFtp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<QList<FileOnServer>>(); }
    void oldestTask_data();
    void oldestTask();
    void failedListingGivesNoName();
    void plainNames_data();
    void plainNames();
    void fetch();
    void failures_data();
    void failures();
    void connectionFailingAfterLoginWait();
};

void TestDownloadManagerFtp::oldestTask_data()
{
    QTest::addColumn<bool>("machineListing");
    QTest::addColumn<QList<FileOnServer>>("files");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("expected");

    // The task files are the two .txt names of either case, and in/b.TXT at 1800 s is the older of
    // them. The older c.csv and the folder y.txt, holding inner at 7200 s, must not count as
    // tasks.
    const QList<FileOnServer> mixed{{"in/a.txt", 600}, {"in/b.TXT", 1800}, {"in/c.csv", 3600},
                                    {"in/y.txt/inner", 7200}};
    // Each listing row runs once with MLSD and once with the server started with --no-mlsd, so
    // both listing formats must give the same name.
    for (bool machine : {true, false}) {
        const char *kind = machine ? "MLSD" : "LIST";
        // The expected name keeps the folder as given: "in" yields "in/b.TXT" and "/in" yields
        // "/in/b.TXT".
        QTest::addRow("%s: older first, any case", kind) << machine << mixed << "in" << "in/b.TXT";
        QTest::addRow("%s: absolute folder", kind) << machine << mixed << "/in" << "/in/b.TXT";
        // m.txt and n.txt share an age of 600 s, so the tie goes to the one listed first.
        QTest::addRow("%s: equal times, first listed", kind)
            << machine << QList<FileOnServer>{{"in/m.txt", 600}, {"in/n.txt", 600}} << "in"
            << "in/m.txt";
    }
    // Only a .csv and a folder named like a task are present, so the name is empty, and the tray
    // check below still demands silence.
    QTest::newRow("no task file") << true
        << QList<FileOnServer>{{"in/c.csv", 600}, {"in/y.txt/inner", 600}} << "in" << "";
    // From the root, "/" and the name join with a single slash, giving "/r.txt".
    QTest::newRow("root folder") << true << QList<FileOnServer>{{"r.txt", 60}} << "/" << "/r.txt";
    // The server also lists "../escape.txt", dated 2020.
    QTest::newRow("name climbing out refused") << true
        << QList<FileOnServer>{{"hostile/a.txt", 60}} << "hostile" << "hostile/a.txt";
    // A folder that does not exist gives an empty name, again with no tray message.
    QTest::newRow("missing folder") << true << mixed << "nowhere" << "";
}

void TestDownloadManagerFtp::oldestTask()
{
    QFETCH(bool, machineListing);
    QFETCH(QList<FileOnServer>, files);
    QFETCH(QString, folder);
    QFETCH(QString, expected);

    // Each row starts a server of its own on a fresh temporary folder, so rows never see each
    // other's files.
    FtpTestServer server(machineListing);
    QVERIFY(server.isRunning());
    for (const FileOnServer &file : files)
        server.put(file.path, "x;\n", file.ageSecs);

    const auto ftp = manager(server.port());
    QSignalSpy tray(ftp.get(), &QDownloadManagerFTP::sigShowMessageInTray);
    // Only the name is checked; no row may tell the user anything.
    QCOMPARE(ftp->getCurrentTaskFName(folder), expected);
    QCOMPARE(trays(tray), QStringList());
}

// A folder that can be entered but not listed yields no name, not the name
// of the listing before it.
void TestDownloadManagerFtp::failedListingGivesNoName()
{
    FtpTestServer server;
    QVERIFY(server.isRunning());
    server.put("in/a.txt", "x;\n");
    server.put("nolist/b.txt", "x;\n");

    const auto ftp = manager(server.port());
    QCOMPARE(ftp->getCurrentTaskFName("in"), QStringLiteral("in/a.txt"));
    // The capture is made after the first lookup, so it holds only the failing lookup's lines. The
    // CD line shows the folder was entered before the listing failed.
    const LogCapture log;
    QCOMPARE(ftp->getCurrentTaskFName("nolist"), QString());
    QVERIFY(log.text().contains("CD done"));
    QVERIFY(log.text().contains("Ошибка получения списка файлов FTP"));
}

void TestDownloadManagerFtp::plainNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("plain");
    QTest::newRow("plain") << "Заказ 1.txt" << true;
    QTest::newRow("dot name") << ".a.txt" << true;
    QTest::newRow("slash") << "in/a.txt" << false;
    QTest::newRow("backslash") << "..\\a.txt" << false;
    // "..txt" is refused although it holds no separator, while ".a.txt" with one leading dot is
    // accepted.
    QTest::newRow("parent") << "..txt" << false;
    QTest::newRow("tab") << "a\tb.txt" << false;
    // Control characters such as a tab or an escape sequence make a name not plain.
    QTest::newRow("escape") << "a\x1b[2J.txt" << false;
    QTest::newRow("empty") << "" << false;
}

void TestDownloadManagerFtp::plainNames()
{
    QFETCH(QString, name);
    QFETCH(bool, plain);
    QCOMPARE(QDownloadManagerFTP::isPlainFileName(name), plain);
}

// A fetch lands whole under its local name, in a folder made for it; the
// content is read up to the first zero byte. A relative folder is taken from
// the login folder every time, not from the folder entered last.
void TestDownloadManagerFtp::fetch()
{
    FtpTestServer server;
    QVERIFY(server.isRunning());
    // Eleven bytes with a zero byte after the two task lines: the saved file keeps all eleven,
    // while get returns only the text before the zero.
    server.put("in/a.txt", QByteArray("x;\nz;\n\0tail", 11));
    QTemporaryDir local;
    const QString target = QDir(local.path()).filePath("made/a.txt");

    const auto ftp = manager(server.port());
    QSignalSpy tray(ftp.get(), &QDownloadManagerFTP::sigShowMessageInTray);
    QCOMPARE(ftp->get("in/a.txt", target), QStringLiteral("x;\nz;\n"));
    // The size proves the copy is whole, including the bytes after the zero.
    QCOMPARE(QFileInfo(target).size(), 11);

    const QString missing = QDir(local.path()).filePath("b.txt");
    // A missing server file returns an empty string, leaves no local file and raises exactly one
    // tray message.
    QCOMPARE(ftp->get("in/b.txt", missing), QString());
    QVERIFY(!QFileInfo::exists(missing));
    QCOMPARE(QDir(local.path()).entryList(QDir::Files), QStringList());
    QCOMPARE(trays(tray), QStringList{"Ошибка получения файла по FTP"});

    // A folder in the way of the copy: nothing is saved, and the log says so.
    const QString blocked = QDir(local.path()).filePath("blocked.txt");
    // A folder at the target path makes the save fail; the inner scope limits the capture to this
    // one call.
    QVERIFY(QDir().mkpath(blocked));
    {
        const LogCapture log;
        QCOMPARE(ftp->get("in/a.txt", blocked), QString());
        QVERIFY2(log.text().contains("Не могу сохранить файл с FTP в " + blocked),
                 qPrintable(log.text()));
    }

    // The same manager is reused after the failed calls, and the delete still goes through.
    QVERIFY(ftp->remove("in/a.txt"));
    QVERIFY(!server.has("in/a.txt"));
}

void TestDownloadManagerFtp::failures_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("serverDown");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("tray"); // empty: the user is not told

    // Every row expects the operation to fail, the task to stay on the server, no answer to reach
    // the server and the local answer file to remain.
    const QString ok = FtpTestServer::kPassword;
    QTest::newRow("delete refused") << "nodele" << ok << false << "remove"
                                    << "Ошибка удаления файла по FTP";
    QTest::newRow("upload refused") << "nostor" << ok << false << "upload"
                                    << "Ошибка загрузки файла на FTP";
    // Uploading a local file that does not exist fails with no tray message; the empty column
    // becomes an empty list in the comparison below.
    QTest::newRow("nothing to upload") << "user" << ok << false << "upload missing" << "";
    // The folder already exists because failures() puts in/a.txt before running the operation, so
    // mkPath on "/in" must fail.
    QTest::newRow("folder exists") << "user" << ok << false << "mkpath"
                                    << "Ошибка создания папки на FTP";
    // The lookup rows report failure through an empty task name.
    QTest::newRow("wrong password") << "user" << "Wr0ng-Pass" << false << "lookup"
                                    << "FTP: ошибка авторизации";
    QTest::newRow("server down") << "user" << ok << true << "lookup"
                                 << "Ошибка подключения к FTP.";
}

void TestDownloadManagerFtp::failures()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, serverDown);
    QFETCH(QString, operation);
    QFETCH(QString, tray);

    FtpTestServer server;
    QVERIFY(server.isRunning());
    server.put("in/a.txt", "x;\n");
    QTemporaryDir local;
    const QString answer = QDir(local.path()).filePath("a.txt.answer");
    // A one-line local answer file, the one the upload rows send.
    QFile file(answer);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x;0;;\n");
    file.close();

    // The capture starts before the manager is built, so even the first connection's lines are
    // searched for the password.
    const LogCapture log;
    const auto ftp = manager(serverDown ? freeLocalPort() : server.port(), user,
                             password);
    QSignalSpy trays(ftp.get(), &QDownloadManagerFTP::sigShowMessageInTray);
    bool done = true;
    if (operation == "remove")
        done = ftp->remove("/in/a.txt");
    else if (operation == "upload")
        done = ftp->upload(answer, "/in/a.txt.answer");
    else if (operation == "upload missing")
        done = ftp->upload(answer + ".none", "/in/a.txt.answer");
    else if (operation == "mkpath")
        done = ftp->mkPath("/in");
    else
        done = !ftp->getCurrentTaskFName("/in").isEmpty();

    QVERIFY(!done);
    // An empty expected text means no emission; otherwise there must be exactly one, with that
    // text.
    QCOMPARE(::trays(trays), tray.isEmpty() ? QStringList() : QStringList{tray});
    QVERIFY(server.has("in/a.txt"));
    QVERIFY(!server.has("in/a.txt.answer"));
    QVERIFY(QFileInfo::exists(answer));
    // No captured log line may hold the password, not even in the wrong-password row.
    QVERIFY(!log.text().contains(password));
}

// A server that refuses the connection only after the login wait is over:
// the command queued behind the connection never runs, and must not count
// as done (a delete reported done would let the task run twice).
void TestDownloadManagerFtp::connectionFailingAfterLoginWait()
{
    // The refusal arrives one second after kLoginWaitMs, so it lands only after the manager has
    // stopped waiting for the login.
    GreetingServer server("421 Service not available\r\n",
                          QDownloadManagerFTP::kLoginWaitMs + 1000);
    QVERIFY(server.isListening());
    const auto ftp = manager(server.serverPort());
    QSignalSpy trays(ftp.get(), &QDownloadManagerFTP::sigShowMessageInTray);
    // remove must report failure although the refusal comes late, and the user gets the connection
    // message once.
    QVERIFY(!ftp->remove("/in/a.txt"));
    QCOMPARE(::trays(trays), QStringList{"Ошибка подключения к FTP."});
}

QTEST_MAIN(TestDownloadManagerFtp)
#include "tst_qdownloadmanagerftp.moc"
