// The reports of the ATOL plug-in: the mode each runs in, the report type,
// and the register's own refusal. Kept apart from the other commands because
// the register needs seconds to print a report before its result is read.

#include "atolfixture.h"
#include "kkmplugindevice.h"

#include <QtTest>

namespace {

using Values = AtolFixture::Values;

} // namespace

class TestAtolReports : public QObject
{
    Q_OBJECT
private slots:
    void reports_data();
    void reports();
};

void TestAtolReports::reports_data()
{
    QTest::addColumn<bool>("zReport");
    QTest::addColumn<bool>("receiptOpen");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("modeAfter");
    // The register prints before the result is read: the command takes at
    // least this long.
    QTest::addColumn<int>("printWaitMs");

    QTest::newRow("X report") << false << false
                              << modeEntryCalls(2) + QStringList {"setReportType(2) = 0", "printReport() = 0"} << "0"
                              << "2" << 3000;
    QTest::newRow("Z report closes the session")
            << true << false << modeEntryCalls(3) + QStringList {"setReportType(1) = 0", "printReport() = 0"} << "0"
            << "4" << 5000;
    // The register keeps its receipt: no other mode can be entered.
    QTest::newRow("Z report with a receipt open")
            << true << true
            << QStringList {"setDeviceMode(3) = 0", "setModePassword(\"**\") = 0", "enterMode() = -3829",
                            "setReportType(1) = 0", "printReport() = -3829"}
            << "-3829" << "2" << 5000;
}

void TestAtolReports::reports()
{
    QFETCH(bool, zReport);
    QFETCH(bool, receiptOpen);
    QFETCH(QStringList, calls);
    QFETCH(QString, id);
    QFETCH(QString, modeAfter);
    QFETCH(int, printWaitMs);

    AtolFixture fixture({{"ipAddress", "127.0.0.1"}, {"sessionOpen", "1"}, {"sessionAge", "60"}});
    KkmPlugin *plugin = fixture.start(tcpConnection);
    QVERIFY(plugin);
    if (receiptOpen) {
        plugin->openCheck("", 4);
        fixture.takeTrace();
    }
    QElapsedTimer timer;
    timer.start();
    const ParsedAnswer answer = parse(zReport ? plugin->zReport() : plugin->xReport());
    QVERIFY(timer.elapsed() >= printWaitMs);
    QCOMPARE(answer.command, zReport ? QString("ZReport") : QString("XReport"));
    QCOMPARE(answer.id, id);
    QCOMPARE(fixture.takeTrace(), linkCheckCalls() + calls + resultCalls(id.toInt(), answer.text));
    QCOMPARE(parse(plugin->getDeviceStatus()).attributes.value("modeFR"), modeAfter);
}

QTEST_GUILESS_MAIN(TestAtolReports)
#include "tst_atolreports.moc"
