/*
 * Feeds the engine's web step and the HTTP answer transport packages and confirmations whose XML
 * nesting goes past QXmlGuard::kMaxDepth. For each, the test checks that a refused one is handled
 * as malformed while the next good one still works. One WebTestServer serves the whole case, and
 * each row resets it and scripts its routes. EngineFixture gives each row a fresh engine and
 * working folder over a shared FakeCore. The steps run inside onSmallStack, and their results are
 * carried out of it in the value it returns.
 */
#include "hostilexml.h"
#include "qxmlguard.h"
#include "smallstack.h"
#include "testengine.h"
#include "webtestfolder.h"
#include "webtestserver.h"
#include "xhttptransport.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Only this prefix of the posted error is compared; whatever text follows it is not checked.
const QString kBadXmlStart = QStringLiteral(
    "Ошибка: неправильный формат сообщения с сервера. XML имеет неправильный формат.");

// The engine with its web step in reach.
class WebEngine : public TestEngine
{
public:
    using XMonitoringThread::runWebStep;
    using XMonitoringThread::webPollTime;
};

// A package whose data runs an X report; "%1" is where the nesting goes.
QString packageShape(const QString &id)
{
    // The two-argument arg fills %1 with the id and %2 with the base64 of "x;\n". The "%1" is
    // concatenated after arg has run, so it survives as the placeholder for the nesting. For id
    // 900 this gives <package id="900"><data>…</data>%1</package>.
    return QStringLiteral("<package id=\"%1\"><data>%2</data>")
               .arg(id, QLatin1String(QByteArray("x;\n").toBase64()))
        + QStringLiteral("%1</package>");
}

} // namespace

class TestEngineHostile : public QObject
{
    Q_OBJECT

private:
    // Shared by all rows; each makeEngine call replaces the working folder of the row before.
    EngineFixture engines;
    std::unique_ptr<WebTestServer> server;

private slots:
    void initTestCase()
    {
        // Started once for the case; each row calls reset and setRoutes on it.
        server.reset(new WebTestServer);
        QVERIFY(server->isRunning());
    }
    void cleanupTestCase()
    {
        // The working folder goes first, which also moves the process out of it, and then the
        // server.
        engines.dropFolder();
        server.reset();
    }

    // A package nested too deep to parse, whatever it hides that behind, is
    // malformed: nothing of it runs, no id is recorded, and the next good
    // package is served. One at the limit runs.
    void nestedPackage_data()
    {
        // HostileXml supplies the "input" and "refused" columns from the package shape and the
        // depth limit.
        HostileXml::addRows({packageShape(QStringLiteral("900")), 1, QXmlGuard::kMaxDepth});
        // 25,000 levels lie far past the limit, so this row must be refused.
        QTest::newRow("plain nesting 25,000")
            << packageShape(QStringLiteral("900"))
                   .arg(QStringLiteral("<a>").repeated(25000) + QStringLiteral("</a>").repeated(25000))
                   .toUtf8()
            << true;
    }
    void nestedPackage()
    {
        QFETCH(QByteArray, input);
        QFETCH(bool, refused);
        server->reset();
        // The first GET /task returns the row's raw input and the second returns the good package
        // 901; every POST /answer gets 200.
        server->setRoutes(QJsonObject{
            {"GET /task", WebTestServer::answers(
                              {WebTestServer::rawAnswer(200, input),
                               WebTestServer::answer(200, WebTestServer::package("901", "x;\n"))})},
            {"POST /answer", WebTestServer::answers({WebTestServer::answer(200)})}});
        const auto engine = engines.makeEngine<WebEngine>(webExchangeSettings(*server));
        const TestFolder &folder = engines.folder();
        FakeCore &core = engines.core();
        QSignalSpy errors(engine.get(), &XMonitoringThread::sigError);
        // Commands are counted from here on, since the shared core has already recorded those of
        // earlier rows.
        const int commandsBefore = core.commands().size();

        // web-task.id holds the id of the last package that ran.
        const QString record = folder.inChecks(QStringLiteral("web-task.id"));
        struct Steps
        {
            bool served;
            QStringList commandsAfterFirst;
            QByteArray recordAfterFirst;
        };
        // The first step takes the row's input, and the commands and the recorded id are captured
        // right after it. Clearing webPollTime then lets the second step poll for 901 at once.
        const Steps steps = onSmallStack([&engine, &core, &record, commandsBefore] {
            engine->prepareLoop();
            Steps done;
            done.served = engine->runWebStep();
            done.commandsAfterFirst = core.commands().mid(commandsBefore);
            QFile file(record);
            done.recordAfterFirst = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            engine->webPollTime = QDateTime();
            // served holds only if both steps served something.
            done.served = engine->runWebStep() && done.served;
            return done;
        });
        QVERIFY(steps.served);
        // A refused package runs nothing and records no id; one at the limit runs its XReport and
        // records 900.
        QCOMPARE(steps.commandsAfterFirst, refused ? QStringList() : QStringList{"XReport"});
        QCOMPARE(steps.recordAfterFirst, refused ? QByteArray() : QByteArray("900"));
        // The errors were posted from the web step's thread.
        QCoreApplication::processEvents();
        QCOMPARE(errors.count(), refused ? 1 : 0);
        if (refused)
            QVERIFY(errors.at(0).at(0).toString().startsWith(kBadXmlStart));
        // The second step always runs 901's XReport, after the first one's if that ran.
        QCOMPARE(core.commands().mid(commandsBefore),
                 refused ? QStringList{"XReport"} : (QStringList{"XReport", "XReport"}));
        QFile file(record);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("901"));
    }

    // The server's confirmation of an answer is read like a package: one
    // nested too deep, whatever it hides that behind, is no confirmation;
    // the answer stays to be sent again, and the next confirmation is taken.
    void nestedConfirmation_data()
    {
        // The shape is a confirmation with result="ok" and a placeholder where HostileXml puts the
        // nesting.
        HostileXml::addRows({QStringLiteral("<package result=\"ok\">%1</package>"), 1,
                             QXmlGuard::kMaxDepth});
    }
    void nestedConfirmation()
    {
        QFETCH(QByteArray, input);
        QFETCH(bool, refused);
        server->reset();
        // The first confirmation is the row's input and the second a plain ok.
        server->setRoutes(QJsonObject{
            {"POST /answer",
             WebTestServer::answers({WebTestServer::rawAnswer(200, input),
                                     WebTestServer::answer(200, "<package result=\"ok\"/>")})}});
        QVariantMap settings = webExchangeSettings(*server);
        settings.insert(QStringLiteral("WebAPI/isExtHandShake"), true);
        // makeEngine is called for the settings and working folder it writes; the returned engine
        // is dropped at once.
        engines.makeEngine<WebEngine>(settings);
        const QString stored = engines.folder().inChecks(XHttpTransport::storedAnswerName);

        const QList<bool> kept = onSmallStack([&stored] {
            XHttpTransport transport;
            transport.slotSendAnswer(QStringLiteral("900"), QStringLiteral("A"));
            // If the stored answer file still exists after the first send, the confirmation was
            // not taken.
            const bool keptAfterFirst = QFile::exists(stored);
            transport.slotSendStoredAnswer();
            return QList<bool>{keptAfterFirst, QFile::exists(stored)};
        });
        // A refused confirmation leaves the answer stored, and the resend removes it, making two
        // POSTs. Otherwise the first send clears it and the resend posts nothing.
        QCOMPARE(kept, (QList<bool>{refused, false}));
        QCOMPARE(server->requests(QStringLiteral("POST")).size(), refused ? 2 : 1);
    }
};

QTEST_MAIN(TestEngineHostile)
#include "tst_enginehostile.moc"
