// The keeper end to end: in a run folder as installed, it starts the real
// core with the Shtrih-M plug-in on the register emulator, and the engine
// prints a task file through that core.
#include "keeperfolder.h"
#include "keepertestmain.h"
#include "shtrihcorestart.h"
#include "shtrihemulator.h"
#include "testengine.h"
#include "xbrenmorprocess.h"

#include <QtTest>

namespace {

constexpr int kCoreListensMs = 30000;
// The start delay of the loop, a status poll and the receipt itself.
constexpr int kTaskServedMs = 60000;
constexpr int kKeeperEndMs = 8000;

} // namespace

class TestKeeperReal : public QObject
{
    Q_OBJECT

private slots:
    void keeperCoreServesTheEngine();
};

void TestKeeperReal::keeperCoreServesTheEngine()
{
    ShtrihEmulator emulator;
    QVERIFY(emulator.start());
    const quint16 port = freeLocalPort();
    QVERIFY(port != 0);

    KeeperFolder folder({{QStringLiteral("Connect/host"), QStringLiteral("127.0.0.1")},
                         {QStringLiteral("Connect/port"), port}});
    QVERIFY(folder.isValid());
    QVERIFY(folder.installShtrihCore(QStringLiteral(NORDEL_CORE_FILE),
                                     QStringLiteral(SHTRIH_PLUGIN_FILE), emulator.portPath(), port));

    XBrenmorProcess keeper(nullptr);
    keeper.start();
    QTRY_VERIFY_WITH_TIMEOUT(isListeningLocally(port), kCoreListensMs);

    QFile task(QDir(folder.checks()).filePath(QStringLiteral("1.txt")));
    QVERIFY(task.open(QIODevice::WriteOnly));
    task.write("b;0;Иванов;\ns;Молоко;45.50;2;1;1;\nt;91;0;\n");
    task.close();

    TestEngine engine;
    engine.setServer(QStringLiteral("127.0.0.1"), port, 0);
    engine.setWorkDir(folder.checks());
    engine.start();
    const QString answerPath = task.fileName() + QStringLiteral(".answer");
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(answerPath), kTaskServedMs);
    QVERIFY(engine.stop(10000));

    QVERIFY(emulator.command(QStringLiteral("paper")).contains(QStringLiteral("Молоко")));
    QFile answers(answerPath);
    QVERIFY(answers.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = answers.readAll().split('\n');
    QCOMPARE(lines.size(), 4);
    for (int i = 0; i < 3; ++i)
        QVERIFY2(lines.at(i).mid(1).startsWith(";0;"), lines.at(i).constData());

    // The keeper's stop ends the core it started.
    keeper.stopProcess();
    QVERIFY(keeper.wait(kKeeperEndMs));
    QVERIFY(!isListeningLocally(port));
}

KEEPER_TEST_MAIN(TestKeeperReal)
#include "tst_keeperreal.moc"
