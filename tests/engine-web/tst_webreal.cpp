// A web task package end to end: the local web server hands it out, the
// engine runs it through the real core on the emulated register and posts
// the answer back.
#include "coreprocess.h"
#include "shtrihcorestart.h"
#include "shtrihemulator.h"
#include "testengine.h"
#include "webtestfolder.h"
#include "webtestserver.h"

#include <QtTest>

namespace {

// The start delay of the loop, a status poll and the receipt itself.
constexpr int kPackageServedMs = 120000;
constexpr int kEngineStopMs = 10000;

} // namespace

class TestWebReal : public QObject
{
    Q_OBJECT

private slots:
    void receiptPackagePrintedAndAnswered()
    {
        ShtrihEmulator emulator;
        QVERIFY(emulator.start());
        CoreProcess core;
        QVERIFY(startShtrihCore(core, emulator.portPath()));
        WebTestServer web;
        QVERIFY(web.isRunning());
        const QByteArray task = QStringLiteral("b;0;Иванов;\ns;Кефир;61.20;1;1;1;\nt;62;0;\n").toUtf8();
        web.setRoutes(QJsonObject{
            {"GET /task", WebTestServer::answers({WebTestServer::answer(
                              200, WebTestServer::package(QStringLiteral("900"), task))})},
            {"POST /answer", WebTestServer::answers({WebTestServer::answer(200)})}});

        QVariantMap settings = webExchangeSettings(web);
        settings.insert(QStringLiteral("Connect/isUseKkm"), true);
        TestFolder folder(settings);
        TestEngine engine;
        folder.attach(engine, core.announcedPort());
        engine.start();
        const auto posts = [&web] { return web.requests(QStringLiteral("POST")); };
        QTRY_VERIFY_WITH_TIMEOUT(!posts().isEmpty(), kPackageServedMs);
        QVERIFY(engine.stop(kEngineStopMs));

        QVERIFY(emulator.command(QStringLiteral("paper")).contains(QStringLiteral("Кефир")));
        const QJsonObject post = posts().first();
        QCOMPARE(post.value("query").toString(), QStringLiteral("kkm_id=test&package_id=900"));
        const QStringList lines =
            QString::fromUtf8(QByteArray::fromBase64(post.value("body").toString().mid(5).toLatin1(),
                                                     QByteArray::Base64UrlEncoding))
                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        const QStringList codes{"b", "s", "t"};
        for (int i = 0; i < codes.size(); ++i)
            QVERIFY2(lines.at(i).startsWith(codes.at(i) + QStringLiteral(";0;")), qPrintable(lines.at(i)));
        QVERIFY(!QFile::exists(folder.inChecks(QStringLiteral("current.answer"))));
    }

private:
    // The default task folder and the key of the protected settings lie
    // under the user's folders.
    TestHome home;
};

QTEST_GUILESS_MAIN(TestWebReal)
#include "tst_webreal.moc"
