// The FTP client: listing readers, folder paths, and the command queue
// against a real FTP server on 127.0.0.1.
#include "ftptestserver.h"
#include "xftp.h"
#include "xftplisting.h"

#include <QBuffer>
#include <QtTest>

namespace {

// Upper bound for every wait on command ends in this file: Recorder::waitFor uses it, and so does
// the wait for the login to become current in abortDropsQueue. It is long enough that a loaded
// machine still passes.
constexpr int kDoneTimeoutMs = 15000;
// Passed to XFtp::setTimeout in silentServerFails. It is far below kDoneTimeoutMs, so the recorder
// still sees both failed ends well before its own wait gives up.
constexpr int kSilentServerTimeoutMs = 2000;

// Every commandFinished and listInfo of a client, in order.
struct Recorder
{
    // The recorder must be built before any command is queued, or the first commandFinished would
    // go unrecorded.
    explicit Recorder(XFtp &ftp)
    {
        QObject::connect(&ftp, &XFtp::commandFinished, [this, &ftp](int id, bool error) {
            finished << qMakePair(id, error);
            // currentCommand is read inside the commandFinished handler, while the finishing
            // command is still current. This keeps commands aligned index by index with finished,
            // which session compares against the expected kinds.
            commands << ftp.currentCommand();
        });
        QObject::connect(&ftp, &XFtp::listInfo,
                         [this](const XUrlInfo &info) { entries << info; });
    }
    // Returns false if fewer than count ends arrive within kDoneTimeoutMs. qWaitFor keeps the
    // event loop turning meanwhile, so the client's sockets make progress.
    bool waitFor(int count)
    {
        return QTest::qWaitFor([&] { return finished.size() >= count; }, kDoneTimeoutMs);
    }
    QList<QPair<int, bool>> finished;
    QList<XFtp::Command> commands;
    QList<XUrlInfo> entries;
};

// Builds a UTC time whose seconds default to 0, so utc(2020, 1, 1, 0, 0) is exactly midnight.
QDateTime utc(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

} // namespace

class TestXFtp : public QObject
{
    Q_OBJECT

private slots:
    void listingLine_data();
    void listingLine();
    void resolvePath_data();
    void resolvePath();
    void session_data();
    void session();
    void namesWithLineBreaksRefused_data();
    void namesWithLineBreaksRefused();
    void wrongPassword();
    void silentServerFails_data();
    void silentServerFails();
    void abortDropsQueue_data();
    void abortDropsQueue();
};

// Rows with an empty name expect no entry at all: the folder's own "cdir" entry, a machine line
// without facts, and a "total" line.
void TestXFtp::listingLine_data()
{
    QTest::addColumn<bool>("machine");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("name"); // empty: the line gives no entry
    QTest::addColumn<bool>("isFile");
    QTest::addColumn<QDateTime>("modified");

    QTest::newRow("mlsd file") << true
        << QByteArray("modify=20261217053138;perm=radfwMT;size=3;type=file; a b.txt")
        << "a b.txt" << true << utc(2026, 12, 17, 5, 31, 38);
    // Fact names match whatever their case ("Type", "Modify"), and the fraction ".5" is dropped,
    // so 20200101000000.5 compares equal to midnight.
    QTest::newRow("mlsd dir") << true << QByteArray("Type=dir;Modify=20200101000000.5; y.txt")
        << "y.txt" << false << utc(2020, 1, 1, 0, 0);
    QTest::newRow("mlsd own folder") << true << QByteArray("type=cdir;modify=20200101000000; .")
        << "" << false << QDateTime();
    QTest::newRow("mlsd no facts") << true << QByteArray("a.txt") << "" << false << QDateTime();
    // Recent files carry no year; "now" is 15 June 2026.
    QTest::newRow("unix this year") << false
        << QByteArray("-rw-r--r--   1 owner    group          3 Jun 14 05:31 order 1.txt")
        << "order 1.txt" << true << utc(2026, 6, 14, 5, 31);
    // Now is 15 June 2026, and "Dec 17" of this year would lie in the future, so the year before
    // is taken: 2025-12-17 05:31.
    QTest::newRow("unix last year") << false
        << QByteArray("-rw-r--r--   1 owner    group          3 Dec 17 05:31 a.txt")
        << "a.txt" << true << utc(2025, 12, 17, 5, 31);
    // The group column is missing, and a year stands where the time would be, so the time reads as
    // 00:00.
    QTest::newRow("unix old, no group") << false
        << QByteArray("-rw-r--r--   1 owner          3 Jan  2  2019 a.txt")
        << "a.txt" << true << utc(2019, 1, 2, 0, 0);
    QTest::newRow("unix folder") << false
        << QByteArray("drwxr-xr-x   2 owner    group       4096 Jun 14 05:31 y.txt")
        << "y.txt" << false << utc(2026, 6, 14, 5, 31);
    // A link counts as not a file, and its name ends before " -> ".
    QTest::newRow("unix link") << false
        << QByteArray("lrwxrwxrwx   1 owner    group          5 Jun 14 05:31 l.txt -> a.txt")
        << "l.txt" << false << utc(2026, 6, 14, 5, 31);
    // The two-digit year "26" reads as 2026 and 05:31PM as 17:31; the name is kept as UTF-8.
    QTest::newRow("dos file") << false
        << QByteArray("06-14-26  05:31PM                 1234 Заказ.txt")
        << "Заказ.txt" << true << utc(2026, 6, 14, 17, 31);
    // A four-digit year is accepted, 12:05AM reads as 00:05, and <DIR> marks a folder.
    QTest::newRow("dos folder") << false
        << QByteArray("06-14-2026  12:05AM       <DIR>          in")
        << "in" << false << utc(2026, 6, 14, 0, 5);
    QTest::newRow("total line") << false << QByteArray("total 12") << "" << false << QDateTime();
}

void TestXFtp::listingLine()
{
    QFETCH(bool, machine);
    QFETCH(QByteArray, line);
    QFETCH(QString, name);
    QFETCH(bool, isFile);
    QFETCH(QDateTime, modified);

    // Each line gets the CRLF ending a real listing carries. The fixed "now" of 15 June 2026,
    // noon, makes the year of year-less Unix dates deterministic.
    const QList<XUrlInfo> entries =
        XFtpListing::parse(line + "\r\n", machine, utc(2026, 6, 15, 12, 0));
    if (name.isEmpty()) {
        QVERIFY(entries.isEmpty());
        return;
    }
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().name(), name);
    QCOMPARE(entries.first().isFile(), isFile);
    QCOMPARE(entries.first().lastModified(), modified);
}

void TestXFtp::resolvePath_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");

    // The path is joined to the current folder, and a trailing slash is dropped from an absolute
    // path.
    QTest::newRow("relative") << "/" << "in" << "/in";
    QTest::newRow("relative twice") << "/in" << "in" << "/in/in";
    QTest::newRow("absolute") << "/in" << "/out/" << "/out";
    // /a/b plus ".." gives /a, then "c" gives /a/c, "." is skipped, and "d" gives /a/c/d.
    QTest::newRow("parent") << "/a/b" << "../c/./d" << "/a/c/d";
    // ".." at the root stays at the root, and an empty path keeps the current folder.
    QTest::newRow("above the root") << "/" << "../.." << "/";
    QTest::newRow("empty") << "/a" << "" << "/a";
}

void TestXFtp::resolvePath()
{
    QFETCH(QString, current);
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(XFtp::resolvePath(current, path), expected);
}

void TestXFtp::session_data()
{
    // The same session runs against a server that offers MLSD and against one that offers LIST
    // only, so list() goes through both listing readers.
    QTest::addColumn<bool>("machineListing");
    QTest::newRow("MLSD") << true;
    QTest::newRow("LIST only") << false;
}

// One session through every command, with the ids and order of their ends.
void TestXFtp::session()
{
    QFETCH(bool, machineListing);
    FtpTestServer server(machineListing);
    QVERIFY(server.isRunning());
    server.put("in/a.txt", "b;0;Иванов;\n");
    // The extra argument gives old.txt a time that the listing check further down expects to be
    // earlier than that of a.txt.
    server.put("in/old.txt", "x", 3600);

    XFtp ftp;
    Recorder recorder(ftp);
    QBuffer fetched;
    fetched.open(QIODevice::WriteOnly);
    QBuffer upload;
    upload.setData("answer\n");
    upload.open(QIODevice::ReadOnly);

    // All nine commands are queued before any of them runs. Each call returns the id that
    // commandFinished later reports, and the client runs them strictly in queue order. Only the
    // final cd, into a folder that does not exist, is meant to fail.
    const QList<int> ids{ftp.connectToHost("127.0.0.1", server.port()),
                         ftp.login("user", FtpTestServer::kPassword),
                         ftp.cd("in"),
                         ftp.list(),
                         ftp.get("a.txt", &fetched),
                         ftp.put(&upload, "a.txt.answer"),
                         ftp.remove("/in/old.txt"),
                         ftp.mkdir("made"),
                         ftp.cd("missing")};
    QVERIFY(recorder.waitFor(ids.size()));

    const QList<XFtp::Command> kinds{XFtp::ConnectToHost, XFtp::Login, XFtp::Cd,
                                     XFtp::List, XFtp::Get, XFtp::Put,
                                     XFtp::Remove, XFtp::Mkdir, XFtp::Cd};
    QCOMPARE(recorder.commands, kinds);
    // Only the last end carries the error flag. That failed cd leaves the session LoggedIn, but
    // error() and errorString() report it.
    for (int i = 0; i < ids.size(); ++i) {
        QCOMPARE(recorder.finished.at(i).first, ids.at(i));
        QCOMPARE(recorder.finished.at(i).second, i == ids.size() - 1);
    }
    QCOMPARE(ftp.state(), XFtp::LoggedIn);
    QVERIFY(ftp.error() != XFtp::NoError);
    QVERIFY(!ftp.errorString().isEmpty());

    // The listing of "in" holds a.txt first and old.txt second. The remaining checks read the
    // server's folder to confirm what get, put, remove and mkdir did.
    QCOMPARE(recorder.entries.size(), 2);
    QCOMPARE(recorder.entries.at(0).name(), QStringLiteral("a.txt"));
    QVERIFY(recorder.entries.at(0).isFile());
    QVERIFY(recorder.entries.at(1).lastModified() < recorder.entries.at(0).lastModified());

    QCOMPARE(fetched.data(), QByteArray("b;0;Иванов;\n"));
    QCOMPARE(server.read("in/a.txt.answer"), QByteArray("answer\n"));
    QVERIFY(!server.has("in/old.txt"));
    QVERIFY(QFileInfo(server.path("in/made")).isDir());
}

void TestXFtp::namesWithLineBreaksRefused_data()
{
    QTest::addColumn<QString>("name");
    // Each row joins a real file name to a second DELE command through a line break or a NUL.
    QTest::newRow("CR LF") << QStringLiteral("a.txt\r\nDELE keep.txt");
    QTest::newRow("LF") << QStringLiteral("a.txt\nDELE keep.txt");
    QTest::newRow("CR") << QStringLiteral("a.txt\rDELE keep.txt");
    QTest::newRow("NUL") << QStringLiteral("keep.txt") + QChar(0) + QStringLiteral("x");
}

// A name cannot smuggle a second command onto the control connection.
void TestXFtp::namesWithLineBreaksRefused()
{
    QFETCH(QString, name);
    FtpTestServer server;
    QVERIFY(server.isRunning());
    server.put("a.txt", "a");
    server.put("keep.txt", "k");

    XFtp ftp;
    Recorder recorder(ftp);
    ftp.connectToHost("127.0.0.1", server.port());
    ftp.login("user", FtpTestServer::kPassword);
    // The name goes into three commands (remove, cd, mkdir). Each must fail without deleting
    // either file on the server.
    ftp.remove(name);
    ftp.cd(name);
    ftp.mkdir(name);
    QVERIFY(recorder.waitFor(5));
    // The login must succeed, so that the failures after it come from refusing the name and not
    // from a broken session.
    QVERIFY(!recorder.finished.at(1).second);
    for (int i = 2; i < 5; ++i)
        QVERIFY(recorder.finished.at(i).second);
    QVERIFY(server.has("a.txt"));
    QVERIFY(server.has("keep.txt"));
}

void TestXFtp::wrongPassword()
{
    FtpTestServer server;
    QVERIFY(server.isRunning());
    XFtp ftp;
    Recorder recorder(ftp);
    ftp.connectToHost("127.0.0.1", server.port());
    // With a wrong password the login fails, and so does the listing queued behind it; the client
    // then drops the connection.
    ftp.login("user", "wrong");
    ftp.list();
    QVERIFY(recorder.waitFor(3));
    QVERIFY(!recorder.finished.at(0).second);
    QVERIFY(recorder.finished.at(1).second);
    QVERIFY(recorder.finished.at(2).second);
    QCOMPARE(ftp.error(), XFtp::NotConnected);
    // The next connection logs in anew.
    QCOMPARE(ftp.state(), XFtp::Unconnected);
}

void TestXFtp::silentServerFails_data()
{
    // The bytes the GreetingServer sends when a client connects; an empty value means it sends
    // nothing at all.
    QTest::addColumn<QByteArray>("greeting");
    QTest::addColumn<bool>("connectFails");
    QTest::newRow("no greeting") << QByteArray() << true;
    // With a greeting, connecting succeeds, but no reply to USER ever comes, so only the login
    // fails, on the time-out.
    QTest::newRow("no answer to the login") << QByteArray("220 ready\r\n") << false;
}

// A server that stops answering makes the command fail, not hang. The
// time-out leaves a loaded machine room to see the greeting.
void TestXFtp::silentServerFails()
{
    QFETCH(QByteArray, greeting);
    QFETCH(bool, connectFails);
    GreetingServer server(greeting);
    QVERIFY(server.isListening());

    XFtp ftp;
    // The time-out is set before connectToHost so that it already covers the wait for the
    // greeting.
    ftp.setTimeout(kSilentServerTimeoutMs);
    Recorder recorder(ftp);
    ftp.connectToHost("127.0.0.1", server.serverPort());
    ftp.login("user", "secret");
    QVERIFY(recorder.waitFor(2));
    QCOMPARE(recorder.finished.at(0).second, connectFails);
    QCOMPARE(recorder.finished.at(1).second, true);
    QCOMPARE(ftp.state(), XFtp::Unconnected);
}

void TestXFtp::abortDropsQueue_data()
{
    QTest::addColumn<bool>("loginUnderWay");
    QTest::newRow("login under way") << true;
    QTest::newRow("login still queued") << false;
}

// Whether the login was cut short or never ran, no session is left behind
// that nobody will log in to: the next use connects anew.
void TestXFtp::abortDropsQueue()
{
    QFETCH(bool, loginUnderWay);
    // This server greets and then answers nothing, so a login sent to it stays under way until it
    // is aborted.
    GreetingServer server("220 ready\r\n");
    XFtp ftp;
    Recorder recorder(ftp);
    ftp.connectToHost("127.0.0.1", server.serverPort());
    // Waiting for the connect alone guarantees the state is Connected before the login is queued.
    QVERIFY(recorder.waitFor(1));
    QCOMPARE(ftp.state(), XFtp::Connected);
    const int login = ftp.login("user", "secret");
    ftp.list();
    // In the "under way" row the test waits until the login is the current command; in the other
    // row abort comes while the login is still queued behind nothing running.
    if (loginUnderWay)
        QTRY_COMPARE_WITH_TIMEOUT(ftp.currentId(), login, kDoneTimeoutMs);
    // abort reports the ending of a running command synchronously, so the counts can be checked
    // straight after it.
    ftp.abort();
    // A login under way ends at once, as failed; the listing never runs.
    const int finished = loginUnderWay ? 2 : 1;
    QCOMPARE(recorder.finished.size(), finished);
    if (loginUnderWay)
        QCOMPARE(recorder.finished.at(1), qMakePair(login, true));
    // The 200 ms wait lets any late end for the dropped commands show up; the count must not grow.
    QTest::qWait(200);
    QCOMPARE(recorder.finished.size(), finished);
    QVERIFY(!ftp.hasPendingCommands());
    QCOMPARE(ftp.state(), XFtp::Unconnected);
}

QTEST_MAIN(TestXFtp)
#include "tst_xftp.moc"
