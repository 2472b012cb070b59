/*
 * Tests the engine's web step from poll to answer. A local WebTestServer serves GET /task packages
 * and POST /answer replies, an EngineFixture builds a WebEngine on a working folder whose settings
 * point at that server, and a FakeCore records the commands each package ran. Each test sets
 * routes with offer, builds an engine with makeEngine, and drives it through runPass, runWebStep
 * or its own thread. It then checks the server's recorded requests, the files in the checks folder
 * (web-task.id, current.answer, web-task-*.txt) and the engine's web fields. init resets the
 * server and the core before every test and cleanup drops the folder, so no test sees another's
 * requests or files.
 */
#include "testengine.h"
#include "webtestfolder.h"
#include "webtestserver.h"

#include <QDomDocument>
#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QtTest>

#include <memory>

namespace {

// A pointer to the static WebTestServer::answers, so that answers({...}) reads like a free
// function; it builds the list of replies a route gives to successive requests.
const auto answers = &WebTestServer::answers;

// The loop starts after a pause of some seconds; then one pass serves it.
constexpr int kEngineServesMs = 60000;
// How long stop() may take once the post has been seen, before the test fails.
constexpr int kEngineStopMs = 10000;

// Takes the id as a number and formats it with QString::number, so 501 becomes "501" and 64-bit
// ids pass through unchanged.
QString package(qint64 id, const QByteArray &task)
{
    return WebTestServer::package(QString::number(id), task);
}

// The status text expected for a refused duplicate, with %1 filled by the offered id; it is
// matched with ==, so it must equal the engine's text character for character.
const QString kDuplicateText = QStringLiteral(
    "ИД полученного WebAPI пакета и последнего исполненного совпадают. Пакет с задание "
    "ИГНОРИРУЕТСЯ! ИД_Пакета =%1");

// The answer lines posted in the body "data=<Base64url>".
QStringList postedLines(const QJsonObject &post)
{
    // mid(5) drops the "data=" prefix before decoding; the rest is Base64url, not standard Base64.
    const QByteArray data = QByteArray::fromBase64(
        post.value("body").toString().mid(5).toLatin1(), QByteArray::Base64UrlEncoding);
    // SkipEmptyParts drops the empty piece after the final newline, so "x;...\nz;...\n" gives
    // exactly two lines.
    return QString::fromUtf8(data).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

// The engine with its web step in reach.
class WebEngine : public TestEngine
{
public:
    using XMonitoringThread::getHTTPTasksAndStoreToFile;
    using XMonitoringThread::runWebStep;
    using XMonitoringThread::webClient;
    using XMonitoringThread::webPackageId;
    using XMonitoringThread::webPollTime;

    // A clock that stands still, when set: a loaded machine must not move
    // a poll across the boundary of its interval.
    QDateTime now() const override { return frozenNow.isValid() ? frozenNow : TestEngine::now(); }
    // Invalid by default, in which case now() falls back to the real clock of TestEngine.
    QDateTime frozenNow;
};

// A Qt Test case: each private slot is a test, a slot ending in _data supplies its rows, and init
// and cleanup run around every row.
class TestWebStep : public QObject
{
    Q_OBJECT

private:
    // Owns the fake core and the working folder; init renews the core and cleanup drops the folder
    // for every test.
    EngineFixture engines;
    // One server for the whole case, created in initTestCase and emptied of routes and requests in
    // init.
    std::unique_ptr<WebTestServer> server;

    FakeCore *core() { return &engines.core(); }
    const TestFolder *folder() const { return &engines.folder(); }

    // A working folder with the web exchange on, and an engine built on it.
    std::unique_ptr<WebEngine> makeEngine(const QVariantMap &more = {},
                                          WebTestServer *at = nullptr)
    {
        // Starts from the web exchange settings for the given server (the HTTPS one in the secure
        // row), then lets each entry of more replace or add a key.
        QVariantMap settings = webExchangeSettings(at ? *at : *server);
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            settings.insert(it.key(), it.value());
        auto engine = engines.makeEngine<WebEngine>(settings);
        // The engine is prepared for its loop before it is returned, so a test can call runPass or
        // runWebStep at once.
        engine->prepareLoop();
        return engine;
    }
    // Without posts, every answer is accepted with a plain 200.
    void offer(const QJsonArray &tasks, const QJsonArray &posts = answers({WebTestServer::answer(200)}))
    {
        // Routes are keyed "METHOD path"; each holds the replies for that endpoint in order.
        server->setRoutes(QJsonObject{{"GET /task", tasks}, {"POST /answer", posts}});
    }
    QByteArray readChecks(const QString &name) const
    {
        QFile file(folder()->inChecks(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
    }
    QStringList webTaskFiles() const
    {
        // The task files still present in the checks folder, sorted by name; an empty list means
        // every one was removed after its run.
        return QDir(folder()->checks()).entryList({"web-task-*.txt"}, QDir::Files, QDir::Name);
    }

private slots:
    void initTestCase()
    {
        // Created once and verified to be listening before any test runs.
        server.reset(new WebTestServer);
        QVERIFY(server->isRunning());
    }
    void init()
    {
        // Clears routes and recorded requests, and gives each test a fresh core with no commands.
        server->reset();
        engines.renewCore();
    }
    void cleanup()
    {
        engines.dropFolder();
    }
    void cleanupTestCase()
    {
        server.reset();
    }

    // One pass of the loop takes a package, runs it on the core and posts
    // its answer; over HTTPS with a trusted certificate too.
    void packageRunAndAnswered_data()
    {
        // Rows run the same pass over plain HTTP and over HTTPS with a certificate the client
        // trusts.
        QTest::addColumn<bool>("secure");
        QTest::newRow("http") << false;
        QTest::newRow("https") << true;
    }
    void packageRunAndAnswered()
    {
        QFETCH(bool, secure);
        // Built in both rows, but its ok flag is only required in the secure row.
        const TestCertificate certificate;
        std::unique_ptr<WebTestServer> secureServer;
        // The default SSL configuration is process-wide, so the original is kept to restore once
        // the pass is over.
        const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
        if (secure) {
            QVERIFY(certificate.ok);
            secureServer.reset(new WebTestServer(certificate.certFile, certificate.keyFile));
            QVERIFY(secureServer->isRunning());
            QSslConfiguration trusting = original;
            // Adding the test certificate as a CA makes its self-signed chain verify for the
            // engine's requests.
            trusting.setCaCertificates(QSslCertificate::fromPath(certificate.certFile));
            QSslConfiguration::setDefaultConfiguration(trusting);
        }
        WebTestServer &web = secure ? *secureServer : *server;
        web.setRoutes(QJsonObject{
            {"GET /task", answers({WebTestServer::answer(200, package(501, "x;\nz;\n"))})},
            {"POST /answer", answers({WebTestServer::answer(200)})}});

        // Passing &web points the engine's settings at the server of this row.
        auto engine = makeEngine({}, &web);
        // Each emission carries the QFileInfo of the package file as its first argument.
        QSignalSpy done(engine.get(), &XMonitoringThread::sigCommandDone);
        engine->runPass();
        // Restored before any check, because a failing QCOMPARE returns from the test and would
        // leave the trust in place for later tests.
        QSslConfiguration::setDefaultConfiguration(original);

        // The package lines "x;" and "z;" reach the core as XReport and ZReport, in package order.
        QCOMPARE(core()->commands(), (QStringList{"XReport", "ZReport"}));
        // Each command is reported with the package file as it was when taken,
        // though the converter has deleted it since.
        QCOMPARE(done.count(), 2);
        for (const QList<QVariant> &report : done) {
            const QFileInfo task = report.at(0).value<QFileInfo>();
            QVERIFY(task.exists());
            QVERIFY(task.fileName().startsWith(QStringLiteral("web-task-")));
        }
        const QList<QJsonObject> posts = web.requests("POST");
        QCOMPARE(posts.size(), 1);
        // The query names the register from the settings (kkm_id=test) and the package being
        // answered.
        QCOMPARE(posts.at(0).value("query").toString(), QStringLiteral("kkm_id=test&package_id=501"));
        const QStringList lines = postedLines(posts.at(0));
        QCOMPARE(lines.size(), 2);
        // Each answer line begins with its command letter and a 0 in the second field.
        QVERIFY(lines.at(0).startsWith(QStringLiteral("x;0;")));
        QVERIFY(lines.at(1).startsWith(QStringLiteral("z;0;")));
        QDomDocument answer;
        // section(';', 3) takes the fourth field onward, the Base64url form of the report XML; it
        // must parse and hold an XReport element under the root.
        QVERIFY(answer.setContent(QByteArray::fromBase64(lines.at(0).section(';', 3).toLatin1(),
                                                         QByteArray::Base64UrlEncoding)));
        QVERIFY(!answer.documentElement().firstChildElement("XReport").isNull());

        // web-task.id keeps the id of the last executed package, the record that later duplicate
        // checks compare against.
        QCOMPARE(readChecks("web-task.id"), QByteArray("501"));
        // After delivery, no stored answer is left, no task file remains, and webPackageId is back
        // to -1.
        QVERIFY(!QFile::exists(folder()->inChecks("current.answer")));
        QCOMPARE(webTaskFiles(), QStringList());
        QCOMPARE(engine->webPackageId, qint64(-1));
    }

    // The running engine thread serves a package: the web client works from
    // that thread, not from the one that built it.
    void engineThreadServesPackage()
    {
        offer(answers({WebTestServer::answer(200, package(77, "x;\n"))}));
        auto engine = makeEngine();
        engine->start();
        // Waits up to kEngineServesMs for the single post, since the loop only starts serving
        // after its initial pause.
        QTRY_COMPARE_WITH_TIMEOUT(server->requests("POST").size(), 1, kEngineServesMs);
        QVERIFY(engine->stop(kEngineStopMs));

        QCOMPARE(core()->commands(), QStringList{"XReport"});
        QCOMPARE(server->requests("POST").at(0).value("query").toString(),
                 QStringLiteral("kkm_id=test&package_id=77"));
        QCOMPARE(readChecks("web-task.id"), QByteArray("77"));
        // Polled rather than checked once, since the thread may still remove the stored answer
        // after the server has recorded the post.
        QTRY_VERIFY(!QFile::exists(folder()->inChecks("current.answer")));
    }

    // The record of the last package decides; ids are compared as 64-bit.
    void duplicatePackageRefused_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<qint64>("offered");
        QTest::addColumn<bool>("duplicate");
        // Rows give the record already on disk, the offered id, and whether the offer counts as a
        // duplicate.
        QTest::newRow("same id") << QByteArray("501") << qint64(501) << true;
        QTest::newRow("other id") << QByteArray("500") << qint64(501) << false;
        // 4294967297 is 2^32 + 1: a 32-bit comparison would see 1 on both sides, so this row only
        // shows that the full value is compared.
        QTest::newRow("64-bit id equal") << QByteArray("4294967297") << Q_INT64_C(4294967297) << true;
        // A record that is not a number matches no offered id, so the package runs and the record
        // is overwritten.
        QTest::newRow("record not a number") << QByteArray("abc") << qint64(501) << false;
    }
    void duplicatePackageRefused()
    {
        QFETCH(QByteArray, stored);
        QFETCH(qint64, offered);
        QFETCH(bool, duplicate);
        offer(answers({WebTestServer::answer(200, package(offered, "x;\n"))}));
        auto engine = makeEngine();
        {
            QFile record(folder()->inChecks("web-task.id"));
            QVERIFY(record.open(QIODevice::WriteOnly));
            record.write(stored);
        }
        QSignalSpy status(engine.get(), &XMonitoringThread::sigMsgForStatus);

        // The step reports success even when it refuses the package.
        QVERIFY(engine->runWebStep());

        QCOMPARE(core()->commands().size(), duplicate ? 0 : 1);
        QCOMPARE(server->requests("POST").size(), duplicate ? 0 : 1);
        // A refused package leaves the old record as it was; an accepted one replaces it with the
        // offered id.
        QCOMPARE(readChecks("web-task.id"), duplicate ? stored : QByteArray::number(offered));
        bool shown = false;
        // The duplicate text must appear among the status messages exactly when the offer is
        // refused.
        for (const QList<QVariant> &call : status)
            shown = shown || call.at(0).toString() == kDuplicateText.arg(offered);
        QCOMPARE(shown, duplicate);
    }

    // A package without commands is still recorded and answered, so the
    // server learns that it was taken.
    void emptyPackageAnswered()
    {
        // A package with id 12 and an empty data element.
        offer(answers({WebTestServer::answer(200, "<package id=\"12\"><data></data></package>")}));
        auto engine = makeEngine();
        QVERIFY(engine->runWebStep());

        QCOMPARE(core()->commands(), QStringList());
        const QList<QJsonObject> posts = server->requests("POST");
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts.at(0).value("query").toString(), QStringLiteral("kkm_id=test&package_id=12"));
        // An empty answer is still posted, as a body with nothing after "data=".
        QCOMPARE(posts.at(0).value("body").toString(), QStringLiteral("data="));
        QCOMPARE(readChecks("web-task.id"), QByteArray("12"));
        QCOMPARE(webTaskFiles(), QStringList());
    }

    // Only a readable package with an id is stored and run.
    void pollWithoutPackageStoresNothing_data()
    {
        QTest::addColumn<QString>("body");
        // Rows: id 0 means nothing to do, a missing id, an id with no data element, and a root
        // other than package.
        QTest::newRow("id 0") << QStringLiteral("<package id=\"0\"/>");
        QTest::newRow("no id") << QStringLiteral("<package><data>eDsK</data></package>");
        QTest::newRow("id without data") << QStringLiteral("<package id=\"6\"/>");
        QTest::newRow("not a package") << QStringLiteral("<answer id=\"6\"/>");
    }
    void pollWithoutPackageStoresNothing()
    {
        QFETCH(QString, body);
        offer(answers({WebTestServer::answer(200, body)}));
        auto engine = makeEngine();
        // The poll itself happens (one GET), but none of these bodies leads to a record, a task
        // file, a run or a post.
        QVERIFY(engine->runWebStep());
        QCOMPARE(server->requests("GET").size(), 1);
        QCOMPARE(core()->commands(), QStringList());
        QCOMPARE(server->requests("POST").size(), 0);
        QCOMPARE(readChecks("web-task.id"), QByteArray("<none>"));
        QCOMPARE(webTaskFiles(), QStringList());
    }

    // A waiting answer is resent at every pass, and no package is fetched
    // before it has been delivered.
    void storedAnswerResentBeforeNextPoll()
    {
        // Every poll offers package 8; the posts fail twice with 500, then succeed.
        offer(answers({WebTestServer::answer(200, package(8, "x;\n"))}),
              answers({WebTestServer::answer(500), WebTestServer::answer(500),
                       WebTestServer::answer(200)}));
        auto engine = makeEngine();

        QVERIFY(engine->runWebStep()); // runs package 8, its post fails
        QVERIFY(QFile::exists(folder()->inChecks("current.answer")));
        // Clearing the last poll time rules out the interval as the reason for no poll, so only
        // the waiting answer can hold the next poll back.
        engine->webPollTime = QDateTime();
        QVERIFY(engine->runWebStep()); // resend fails
        QVERIFY(engine->runWebStep()); // resend delivered
        QVERIFY(!QFile::exists(folder()->inChecks("current.answer")));
        // Still one GET: while the answer waited, no pass fetched a new package.
        QCOMPARE(server->requests("GET").size(), 1);
        QVERIFY(engine->runWebStep()); // polls again
        QCOMPARE(server->requests("GET").size(), 2);

        const QList<QJsonObject> posts = server->requests("POST");
        // Three posts in all, each with the same query and body, so the stored answer is resent
        // byte for byte.
        QCOMPARE(posts.size(), 3);
        for (const QJsonObject &post : posts) {
            QCOMPARE(post.value("query").toString(), QStringLiteral("kkm_id=test&package_id=8"));
            QCOMPARE(post.value("body").toString(), posts.at(0).value("body").toString());
        }
        // Package 8 ran once despite three passes.
        QCOMPARE(core()->commands().size(), 1);
    }

    // However long delivery fails, the package offered again is not run.
    void deliveryFailuresNeverRunPackageTwice()
    {
        // Every post fails with 500, so the stored answer can only leave by being dropped.
        offer(answers({WebTestServer::answer(200, package(9, "x;\n"))}),
              answers({WebTestServer::answer(500)}));
        auto engine = makeEngine();
        QVERIFY(engine->runWebStep());
        // The bound of twice kMaxSendFailures passes ends the test even if the answer were never
        // dropped; the loop stops as soon as current.answer is gone.
        for (int pass = 0; pass < 2 * XHttpTransport::kMaxSendFailures
             && QFile::exists(folder()->inChecks("current.answer"));
             ++pass)
            QVERIFY(engine->runWebStep());
        QVERIFY(!QFile::exists(folder()->inChecks("current.answer")));

        // Clears the last poll time so this pass polls again.
        engine->webPollTime = QDateTime();
        QVERIFY(engine->runWebStep());
        QCOMPARE(server->requests("GET").size(), 2);
        // The record still holds 9, so the second offer of package 9 is treated as a duplicate and
        // the core sees no second run.
        QCOMPARE(core()->commands().size(), 1);
        QCOMPARE(readChecks("web-task.id"), QByteArray("9"));
    }

    void pollInterval_data()
    {
        // Rows give the interval in seconds, how long ago the last poll was, and whether this step
        // polls.
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("lastPollAgoSecs");
        QTest::addColumn<bool>("polled");
        // 30 seconds after a poll with interval 30 gives no poll and 31 does, so only an elapsed
        // time strictly greater than the interval polls.
        QTest::newRow("within the interval") << 30 << 30 << false;
        QTest::newRow("past the interval") << 30 << 31 << true;
        QTest::newRow("interval 0, same second") << 0 << 0 << false;
        QTest::newRow("interval 0, next second") << 0 << 1 << true;
        // A last poll 100 seconds in the future never counts as elapsed.
        QTest::newRow("last poll in the future") << 0 << -100 << false;
        // 65536 + 30 behaves like 30: only the low 16 bits of the interval count, so 31 seconds is
        // enough.
        QTest::newRow("low 16 bits of the interval") << 65536 + 30 << 31 << true;
    }
    void pollInterval()
    {
        QFETCH(int, interval);
        QFETCH(int, lastPollAgoSecs);
        QFETCH(bool, polled);
        // An id 0 body, so a poll, if made, runs nothing and only the GET count matters.
        offer(answers({WebTestServer::answer(200, "<package id=\"0\"/>")}));
        auto engine = makeEngine({{"WebAPI/requestInterval", interval}});
        // The clock is frozen so the step sees exactly the same now that set webPollTime below.
        engine->frozenNow = QDateTime::currentDateTime();
        // For 31 the last poll lies 31 seconds before the frozen now; for -100 it lies 100 seconds
        // after it.
        engine->webPollTime = engine->frozenNow.addSecs(-lastPollAgoSecs);
        QVERIFY(engine->runWebStep());
        QCOMPARE(server->requests("GET").size(), polled ? 1 : 0);
    }

    void offlineWithoutPrinterSkipsPoll()
    {
        offer(answers({WebTestServer::answer(200, package(3, "x;\n"))}));
        // With the printer not used the register is not online, and the step reports failure.
        auto engine = makeEngine({{"Other/isUsePrinter", false}});
        QVERIFY(!engine->isRegisterOnline());
        QVERIFY(!engine->runWebStep());
        // No request of any method reaches the server, so an offline step neither polls nor
        // resends.
        QCOMPARE(server->requests().size(), 0);
    }

    // A task file left from an earlier run goes first, under its own id;
    // one whose name carries no id is never answered as the new package.
    void leftoverFileAnsweredUnderItsOwnId_data()
    {
        // Rows give the name of a task file left in the folder and the package id its answer
        // should be posted under.
        QTest::addColumn<QString>("leftover");
        QTest::addColumn<QString>("leftoverId");
        QTest::newRow("earlier package") << "web-task-20240101-000000000-id=33.txt" << "33";
        // A name without an id part is answered under -1.
        QTest::newRow("name without an id") << "web-task-20240101-manual.txt" << "-1";
    }
    void leftoverFileAnsweredUnderItsOwnId()
    {
        QFETCH(QString, leftover);
        QFETCH(QString, leftoverId);
        // The new package carries "z;", the leftover file "x;", so the two answers are easy to
        // tell apart.
        offer(answers({WebTestServer::answer(200, package(34, "z;\n"))}));
        auto engine = makeEngine();
        {
            // The inner scope closes the leftover file before the step looks for it.
            QFile file(folder()->inChecks(leftover));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("x;\n");
        }
        QVERIFY(engine->runWebStep());

        // The leftover's command runs before the new package's command.
        QCOMPARE(core()->commands(), (QStringList{"XReport", "ZReport"}));
        const QList<QJsonObject> posts = server->requests("POST");
        QCOMPARE(posts.size(), 2);
        // The leftover's answer is posted first, under the id taken from its file name.
        QCOMPARE(posts.at(0).value("query").toString(),
                 QStringLiteral("kkm_id=test&package_id=") + leftoverId);
        QCOMPARE(postedLines(posts.at(0)).value(0).left(2), QStringLiteral("x;"));
        QCOMPARE(posts.at(1).value("query").toString(), QStringLiteral("kkm_id=test&package_id=34"));
        QCOMPARE(postedLines(posts.at(1)).value(0).left(2), QStringLiteral("z;"));
    }
};

// QTEST_GUILESS_MAIN runs the case under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestWebStep)
#include "tst_webstep.moc"
