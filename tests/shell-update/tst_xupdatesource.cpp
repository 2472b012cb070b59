/*
 * Checks the update checker: which addresses it may ask, how it compares versions, and what one
 * check against a local test web server announces. check runs a single check from start to finish
 * and returns the arguments of each sigNewVersion signal. serve makes the server answer the next
 * GET of /latest.json with a given status and body. The server is started once in initTestCase and
 * reset before each served answer, so requests() counts only the current check.
 */
#include "guisettings.h"
#include "testhome.h"
#include "webtestserver.h"
#include "xupdatesource.h"

#include <QDir>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

namespace {

// The running version, used as the baseline for every comparison and check below.
const QString kRunning = QStringLiteral("5.18.6.3-windows");
// 64 characters, the length of a hex SHA-256 digest. It must come back unchanged in the
// announcement.
const QString kDigest = QString(64, QLatin1Char('a'));

QString announcement(const QString &version, const QString &url = QStringLiteral("/files/setup.exe"),
                     bool urgent = false)
{
    // The announcement body is a JSON object with version, url, info, urgent and sha256 fields.
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"version", version},
                                                       {"url", url},
                                                       {"info", "Исправления"},
                                                       {"urgent", urgent},
                                                       {"sha256", kDigest}})
                                 .toJson());
}

} // namespace

class TestXUpdateSource : public QObject
{
    Q_OBJECT

    TestHome folder;
    std::unique_ptr<WebTestServer> server;

    // Runs one check to its end; the announcements it made.
    QList<QList<QVariant>> check(XUpdateSource &source)
    {
        QSignalSpy spy(&source, &XUpdateSource::sigNewVersion);
        source.start();
        // QTRY_VERIFY_WITH_TIMEOUT returns on failure, which a function returning a list cannot
        // do. Inside the void lambda it leaves only the lambda, the failure stays recorded, and
        // the spied signals are still returned. The wait allows up to 10 seconds.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!source.isChecking(), 10000); }();
        // A QSignalSpy is a list of argument lists, one per emitted signal.
        return spy;
    }

    void serve(int status, const QString &body)
    {
        server->reset();
        server->setRoutes({{"GET /latest.json", WebTestServer::answers({WebTestServer::answer(status, body)})}});
    }

private slots:
    void initTestCase()
    {
        QVERIFY(folder.isValid());
        server = std::make_unique<WebTestServer>();
        QVERIFY(server->isRunning());
    }

    void allowedAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << "https://updates.example.org/latest.json" << true;
        // Plain http is allowed only on loopback, by number or as localhost. A private network
        // address still counts as elsewhere, and any other scheme or an empty address is refused.
        QTest::newRow("http on loopback") << "http://127.0.0.1:8080/latest.json" << true;
        QTest::newRow("http on localhost") << "http://localhost/latest.json" << true;
        QTest::newRow("http on IPv6 loopback") << "http://[::1]/latest.json" << true;
        QTest::newRow("http elsewhere") << "http://updates.example.org/latest.json" << false;
        QTest::newRow("http on a private network") << "http://192.168.1.10/latest.json" << false;
        QTest::newRow("ftp") << "ftp://updates.example.org/latest.json" << false;
        QTest::newRow("local file") << "file:///tmp/latest.json" << false;
        QTest::newRow("no address") << "" << false;
    }

    void allowedAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, allowed);
        QCOMPARE(XUpdateSource::isAllowedAddress(QUrl(address)), allowed);
    }

    void newerVersions_data()
    {
        QTest::addColumn<QString>("announced");
        QTest::addColumn<bool>("newer");
        QTest::newRow("next day") << "5.18.6.4-windows" << true;
        QTest::newRow("next year") << "5.19.1.1-windows" << true;
        // Parts compare as numbers: 10 is above 6, although "10" sorts before "6" as text.
        QTest::newRow("numbers, not text") << "5.18.10.1-windows" << true;
        QTest::newRow("the same") << "5.18.6.3-windows" << false;
        QTest::newRow("older") << "5.17.12.31-windows" << false;
        // A version that cannot be read, or a missing one, is never newer.
        QTest::newRow("unreadable") << "latest" << false;
        QTest::newRow("missing") << "" << false;
    }

    void newerVersions()
    {
        QFETCH(QString, announced);
        QFETCH(bool, newer);
        QCOMPARE(XUpdateSource::isNewer(announced, kRunning), newer);
    }

    void announcements_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("url"); // announced; empty: nothing announced
        QTest::addColumn<bool>("urgent");
        QTest::newRow("newer") << 200 << announcement("5.19.1.1-windows") << "/files/setup.exe" << false;
        QTest::newRow("newer and urgent") << 200 << announcement("5.19.1.1-windows", "/files/setup.exe", true)
                                          << "/files/setup.exe" << true;
        QTest::newRow("escaped name kept as given")
            << 200 << announcement("5.19.1.1-windows", "setup%20new.exe") << "/setup%20new.exe" << false;
        QTest::newRow("older") << 200 << announcement("5.17.1.1-windows") << "" << false;
        QTest::newRow("the running one") << 200 << announcement(kRunning) << "" << false;
        QTest::newRow("not JSON") << 200 << "<html>maintenance</html>" << "" << false;
        // A 404 announces nothing, even when the body holds a newer version.
        QTest::newRow("not found") << 404 << announcement("5.19.1.1-windows") << "" << false;
    }

    void announcements()
    {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, url);
        QFETCH(bool, urgent);
        serve(status, body);
        XUpdateSource source(server->url("/latest.json"), kRunning);
        const QList<QList<QVariant>> announced = check(source);

        // Each check asks the server exactly once, whatever the answer.
        QCOMPARE(server->requests().size(), 1);
        if (url.isEmpty()) {
            QVERIFY(announced.isEmpty());
            return;
        }
        QCOMPARE(announced.size(), 1);
        // The signal carries, in order, the resolved address, the info text, the urgent flag and
        // the digest.
        QCOMPARE(announced.first(), QList<QVariant>({server->url(url), "Исправления", urgent, kDigest}));
    }

    void addressComesFromTheSettingsFile()
    {
        serve(200, announcement("5.99.1.1-windows"));
        // A source built without arguments takes its address from Other/updateUrl in the settings
        // file of the work folder.
        writeGuiSettings(folder.workPath(), {{"Other/updateUrl", server->url("/latest.json")}});
        XUpdateSource source;
        QCOMPARE(check(source).size(), 1);

        // Without an address nothing is asked at all.
        writeGuiSettings(folder.workPath(), {{"Other/updateUrl", QVariant()}});
        server->reset();
        XUpdateSource silent;
        QVERIFY(check(silent).isEmpty());
        // The short wait gives a late request time to arrive before the server's log is read.
        QTest::qWait(200);
        QVERIFY(server->requests().isEmpty());
    }

    void refusedTransports()
    {
        // A plain address elsewhere is never asked.
        XUpdateSource plain("http://updates.example.org/latest.json", kRunning);
        // The refusal must be logged as a warning that matches this text.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Update check refused"));
        QVERIFY(check(plain).isEmpty());

        // A certificate that cannot be trusted fails the check.
        const TestCertificate certificate;
        QVERIFY(certificate.ok);
        WebTestServer secure(certificate.certFile, certificate.keyFile);
        QVERIFY(secure.isRunning());
        secure.setRoutes({{"GET /latest.json", WebTestServer::answers({WebTestServer::answer(
                                                   200, announcement("5.19.1.1-windows"))})}});
        XUpdateSource untrusted(secure.url("/latest.json"), kRunning);
        QVERIFY(check(untrusted).isEmpty());
        // The check fails on the certificate, before any request reaches the server.
        QVERIFY(secure.requests().isEmpty());
    }
};

QTEST_MAIN(TestXUpdateSource)
#include "tst_xupdatesource.moc"
