#include "testengine.h"
#include "webtestfolder.h"
#include "webtestserver.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

const QString kBadXmlStart = QStringLiteral(
    "Ошибка: неправильный формат сообщения с сервера. XML имеет неправильный формат.");

// The engine with its web step in reach.
class WebEngine : public TestEngine
{
public:
    using XMonitoringThread::runWebStep;
    using XMonitoringThread::webPollTime;
};

QString nestedPackage(const QString &id, int depth)
{
    return QStringLiteral("<package id=\"%1\">%2%3</package>")
        .arg(id, QStringLiteral("<data>").repeated(depth), QStringLiteral("</data>").repeated(depth));
}

} // namespace

class TestEngineHostile : public QObject
{
    Q_OBJECT

private:
    EngineFixture engines;
    std::unique_ptr<WebTestServer> server;

private slots:
    void initTestCase()
    {
        server.reset(new WebTestServer);
        QVERIFY(server->isRunning());
    }
    void cleanupTestCase()
    {
        engines.dropFolder();
        server.reset();
    }

    // A package nested too deep to parse is malformed: nothing runs, no id
    // is recorded, and the next good package is served.
    void deeplyNestedPackage_data()
    {
        QTest::addColumn<int>("depth");
        QTest::newRow("25,000") << 25000;
        QTest::newRow("100,000") << 100000;
    }
    void deeplyNestedPackage()
    {
        QFETCH(int, depth);
        server->reset();
        server->setRoutes(QJsonObject{
            {"GET /task", WebTestServer::answers(
                              {WebTestServer::answer(200, nestedPackage(QStringLiteral("900"), depth)),
                               WebTestServer::answer(200, WebTestServer::package("901", "x;\n"))})},
            {"POST /answer", WebTestServer::answers({WebTestServer::answer(200)})}});
        const auto engine = engines.makeEngine<WebEngine>(webExchangeSettings(*server));
        const TestFolder &folder = engines.folder();
        FakeCore &core = engines.core();
        engine->prepareLoop();
        QSignalSpy errors(engine.get(), &XMonitoringThread::sigError);
        const int commandsBefore = core.commands().size();

        QVERIFY(engine->runWebStep());
        QTRY_COMPARE(errors.count(), 1);
        QVERIFY(errors.at(0).at(0).toString().startsWith(kBadXmlStart));
        QCOMPARE(core.commands().size(), commandsBefore);
        QVERIFY(!QFile::exists(folder.inChecks(QStringLiteral("web-task.id"))));

        engine->webPollTime = QDateTime();
        QVERIFY(engine->runWebStep());
        QCOMPARE(core.commands().mid(commandsBefore), QStringList{"XReport"});
        QFile record(folder.inChecks(QStringLiteral("web-task.id")));
        QVERIFY(record.open(QIODevice::ReadOnly));
        QCOMPARE(record.readAll(), QByteArray("901"));
    }
};

QTEST_MAIN(TestEngineHostile)
#include "tst_enginehostile.moc"
