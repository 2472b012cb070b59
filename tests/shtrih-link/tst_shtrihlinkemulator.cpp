#include <QJsonObject>
#include <QSerialPort>
#include <QtTest>

#include "linkclock.h"
#include "linkdevice.h"
#include "logcapture.h"
#include "qcontrolprotocol.h"
#include "shtrihemulator.h"

// A few exchanges with the register emulator, one per fault it can play:
// whatever goes wrong on the line, the command runs exactly once (or not at
// all when the register is off), and the answer tells what happened.
class TestShtrihLinkEmulator : public QObject
{
    Q_OBJECT

private slots:
    void beepUnderFault_data();
    void beepUnderFault();
};

void TestShtrihLinkEmulator::beepUnderFault_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("executed");

    QTest::newRow("no fault") << "" << 0 << 1;
    QTest::newRow("first frame refused") << "fault nak 1" << 0 << 1;
    QTest::newRow("acknowledgement lost") << "fault lostack 1" << 0 << 1;
    QTest::newRow("bad checksum, good on resend") << "fault badcrc 1" << 0 << 1;
    QTest::newRow("handshake ignored once") << "fault silence 1" << 0 << 1;
    QTest::newRow("device error") << "error 13 78" << 78 << 1;
    // Damaged answers are refused and sent again whole: the command ran once
    // and its own code is reported.
    QTest::newRow("checksum byte missing") << "fault nocrc 1" << 0 << 1;
    QTest::newRow("body byte missing") << "fault dropbyte 1" << 0 << 1;
    QTest::newRow("length too large") << "fault badlen 1" << 0 << 1;
    QTest::newRow("4-byte answer") << "fault short 1" << 0 << 1;
    QTest::newRow("switched off") << "power off" << 255 << 0;
}

void TestShtrihLinkEmulator::beepUnderFault()
{
    QFETCH(QString, fault);
    QFETCH(int, code);
    QFETCH(int, executed);

    // The link logs every exchange; none of it is checked here.
    const LogCapture quiet([](QtMsgType, const QString &) { return false; });
    ShtrihEmulator emulator;
    QVERIFY(emulator.start());
    if (!fault.isEmpty())
        QCOMPARE(emulator.command(fault), QStringLiteral("OK"));

    QSerialPort port(emulator.slavePath());
    port.setBaudRate(115200);
    SystemLinkClock clock;
    LinkDevice device(&port, clock);
    QVERIFY(device.open());
    const QShtrihCommands commands;
    const QDomDocument answer = device.executeCommand(commands.beep(), QStringLiteral("Beep"),
                                                      LinkSetUp::None);

    const ControlAnswer parsed = QControlProtocol::parseAnswer(answer);
    QCOMPARE(int(parsed.errorId), code);
    const QJsonObject counts = emulator.json(QStringLiteral("counts")).object();
    QCOMPARE(counts.value(QStringLiteral("13")).toInt(), executed);
}

QTEST_GUILESS_MAIN(TestShtrihLinkEmulator)
#include "tst_shtrihlinkemulator.moc"
