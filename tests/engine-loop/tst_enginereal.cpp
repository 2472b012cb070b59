// The engine end to end: the real core with the Shtrih-M plug-in, driving
// the register emulator on a pseudo-terminal.
#include "coreprocess.h"
#include "shtrihcorestart.h"
#include "shtrihemulator.h"
#include "testengine.h"

#include <QtTest>

namespace {

// The start delay of the loop, a status poll and the receipt itself.
constexpr int kTaskServedMs = 60000;

} // namespace

class TestEngineReal : public QObject
{
    Q_OBJECT

private slots:
    void receiptTaskIsPrintedAndAnswered();
};

void TestEngineReal::receiptTaskIsPrintedAndAnswered()
{
    ShtrihEmulator emulator;
    QVERIFY(emulator.start());
    CoreProcess core;
    QVERIFY(startShtrihCore(core, emulator.portPath(), {QStringLiteral("debug")}));

    TestFolder folder;
    QFile task(folder.inChecks(QStringLiteral("1.txt")));
    QVERIFY(task.open(QIODevice::WriteOnly));
    task.write("b;0;Иванов;\ns;Молоко;45.50;2;1;1;\nt;91;0;\n");
    task.close();

    TestEngine engine;
    folder.attach(engine, core.announcedPort());
    engine.start();
    const QString answerPath = folder.inChecks(QStringLiteral("1.txt.answer"));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(answerPath), kTaskServedMs);
    QVERIFY(engine.stop(10000));

    // The status poll brought the register on line before the sale and the
    // closing of the receipt reached it.
    QVERIFY(engine.isRegisterOnline());
    QVERIFY2(emulator.receivedInOrder({"11", "80", "85"}),
             qPrintable(emulator.frameCommands().join(QLatin1Char(' '))));
    QVERIFY(emulator.command(QStringLiteral("paper")).contains(QStringLiteral("Молоко")));

    QFile answers(answerPath);
    QVERIFY(answers.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = answers.readAll().split('\n');
    QCOMPARE(lines.size(), 4);
    QVERIFY(lines.last().isEmpty());
    const QStringList codes{"b", "s", "t"};
    for (int i = 0; i < 3; ++i)
        QVERIFY2(lines.at(i).startsWith(codes.at(i).toUtf8() + ";0;"), lines.at(i).constData());
}

QTEST_GUILESS_MAIN(TestEngineReal)
#include "tst_enginereal.moc"
