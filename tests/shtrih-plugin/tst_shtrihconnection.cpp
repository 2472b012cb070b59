/*
 * Runs the real core with the Shtrih-M plug-in against the register emulator, through ShtrihCore.
 * It checks the three ways the register is found: by configured port and speed, by a speed search
 * on one port, or by a port search over COM names and the environment. It also checks what happens
 * when the register is switched off, absent at start, left in an unfinished state, or hit by line
 * faults. Each test builds a fresh emulator, may instruct it, and then starts the core. Results
 * are judged from the core's log lines, the frames the emulator received, its command counts and
 * the control answers.
 */
#include <QFile>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

#include "hexbytes.h"
#include "serialportnames.h"
#include "shtrihcore.h"

// Finding the register, keeping the link and losing it, through the real core.
class TestShtrihConnection : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void identity();
    void configuredSpeed_data();
    void configuredSpeed();
    void speedSearchOnGivenPort();
    void portSearchFromEnvironment();
    void searchTriesTheHeldPort();
    void readinessRepairs_data();
    void readinessRepairs();
    void idleReleaseAndReopen();
    void registerSwitchedOff();
    void switchedOffMidReceipt();
    void registerAbsentAtStart();
    void linkFaults_data();
    void linkFaults();
};

namespace {
// The error text verifyBeep expects next to error id 0.
const QString Ok = QStringLiteral("Ошибок нет");

// Shortens ShtrihCore::frame for the expected frame lists, with the data passed through hexBytes.
QString frame(const char *code, const char *data = "")
{
    return ShtrihCore::frame(code, hexBytes(data));
}

int countMessages(const CoreProcess &core, const QString &prefix)
{
    int count = 0;
    // Adding the bool counts one for each matching line. The tests use 0 and 1 to say a step
    // happened never or exactly once.
    for (const QString &line : core.messages())
        count += line.startsWith(prefix);
    return count;
}

QString emulatorLog(const ShtrihEmulator &emulator)
{
    QFile file(emulator.logPath());
    // A log that cannot be opened reads as an empty string.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Used after each change of state to prove the link works again: the answer must name Beep, with
// id 0 and the Ok text.
void verifyBeep(ShtrihCore &shtrih)
{
    const ShtrihCore::Reply reply = shtrih.request(QStringLiteral("Beep"));
    QCOMPARE(reply.answer.command, QStringLiteral("Beep"));
    QCOMPARE(int(reply.answer.errorId), 0);
    QCOMPARE(reply.answer.errorText, Ok);
}
} // namespace

void TestShtrihConnection::cleanup()
{
    // Runs after every test function, so an extra port set by one test cannot steer the search in
    // the next.
    qunsetenv(SerialPortNames::ExtraPortsVariable);
}

// The plug-in names itself and carries the version of the build it came
// from, which is the core's own.
void TestShtrihConnection::identity()
{
    ShtrihCore shtrih;
    QVERIFY(shtrih.startEmulator());
    QVERIFY(shtrih.startCore(shtrih.portAt(115200)));
    const QStringList messages = shtrih.core().messages();
    QVERIFY(messages.contains(QStringLiteral(
            "Загрузка драйвера прошла успешно. Plugin name:     \"Nordel.CORE.ShtrihM\"")));
    const QRegularExpression versionLine(QStringLiteral("^\"Nordel\\.CORE\" (\"5\\.\\d+\\.\\d+\\.\\d+-windows\")$"));
    QString coreVersion;
    for (const QString &line : messages) {
        const QRegularExpressionMatch match = versionLine.match(line);
        // If several lines match, the last one wins.
        if (match.hasMatch())
            coreVersion = match.captured(1);
    }
    QVERIFY(!coreVersion.isEmpty());
    // The plug-in's version line must end in exactly the same quoted text, and appear once.
    QCOMPARE(countMessages(shtrih.core(), QStringLiteral("                                  Plugin version:  ")
                                                  + coreVersion), 1);
}

void TestShtrihConnection::configuredSpeed_data()
{
    QTest::addColumn<QString>("boudrate");
    QTest::addColumn<int>("registerSpeed");
    QTest::newRow("9600 as given") << "9600" << 9600;
    QTest::newRow("57600 as given") << "57600" << 57600;
    // The emulator runs at registerSpeed. An unsupported or non-numeric boudrate must lead the
    // plug-in to 4800.
    QTest::newRow("unsupported speed gives 4800") << "1200" << 4800;
    QTest::newRow("not a number gives 4800") << "fast" << 4800;
}

void TestShtrihConnection::configuredSpeed()
{
    QFETCH(QString, boudrate);
    QFETCH(int, registerSpeed);
    ShtrihCore shtrih;
    // The emulator answers only at registerSpeed, so finding the register without a search proves
    // which speed the plug-in chose.
    QVERIFY(shtrih.startEmulator({QStringLiteral("--baud"), QString::number(registerSpeed)}));
    QVERIFY(shtrih.startCore({{QStringLiteral("portName"), shtrih.emulator().portPath()},
                              {QStringLiteral("boudrate"), boudrate}}));
    QCOMPARE(countMessages(shtrih.core(), QStringLiteral("Старт автоматического поиска")), 0);
    QCOMPARE(countMessages(shtrih.core(), QStringLiteral("Инициализация кассы прошла успешно")), 1);
    verifyBeep(shtrih);
}

// A given port without a speed: only that port, the speeds in their order.
void TestShtrihConnection::speedSearchOnGivenPort()
{
    ShtrihCore shtrih;
    QVERIFY(shtrih.startEmulator({QStringLiteral("--baud"), QStringLiteral("19200")}));
    QVERIFY(shtrih.startCore({{QStringLiteral("portName"), shtrih.emulator().portPath()}}));

    QStringList tried;
    for (const QString &line : shtrih.core().messages()) {
        // Each "Test[" line ends in "speed= " and the speed tried; section keeps the text after
        // that marker.
        if (line.startsWith(QLatin1String("Test[")))
            tried.append(line.section(QLatin1String("speed= "), 1));
    }
    // The emulator is at 19200, so the search stops there after trying 115200, 38400 and 4800 in
    // that order.
    QCOMPARE(tried, (QStringList{"115200", "38400", "4800", "19200"}));
    // "Need scan" belongs to a port search, and here the port was given.
    QCOMPARE(countMessages(shtrih.core(), QStringLiteral("Need scan")), 0);
    // The search itself sends no command: the readiness wait's status, the
    // beep and the last status follow it.
    QCOMPARE(shtrih.takeCommands(), (QStringList{frame("11"), frame("13"), frame("11")}));
    QCOMPARE(countMessages(shtrih.core(), QStringLiteral("...ККМ найдена на скорости 19200")), 1);
    verifyBeep(shtrih);
}

// Neither port nor speed: the search walks the COM ports and then the
// ports named by the environment.
void TestShtrihConnection::portSearchFromEnvironment()
{
    ShtrihCore shtrih;
    QVERIFY(shtrih.startEmulator({QStringLiteral("--baud"), QStringLiteral("57600")}));
    // Names only the emulator's port, so it is the one extra port after the COM names. "Need scan"
    // must be logged for it exactly once.
    qputenv(SerialPortNames::ExtraPortsVariable, shtrih.emulator().portPath().toUtf8());
    QVERIFY(shtrih.startCore({}));
    QCOMPARE(countMessages(shtrih.core(),
                           QStringLiteral("Need scan:  \"%1\"").arg(shtrih.emulator().portPath())), 1);
    QCOMPARE(countMessages(shtrih.core(), QStringLiteral("...ККМ найдена на скорости 57600")), 1);
    verifyBeep(shtrih);
}

// The register changes its speed while the plug-in holds the port: the new
// search must try that very port again.
void TestShtrihConnection::searchTriesTheHeldPort()
{
    ShtrihCore shtrih;
    QVERIFY(shtrih.startEmulator());
    qputenv(SerialPortNames::ExtraPortsVariable, shtrih.emulator().portPath().toUtf8());
    QVERIFY(shtrih.startCore({}));
    verifyBeep(shtrih);

    // The register moves to 38400 while the core still holds the port at the speed it found first.
    QCOMPARE(shtrih.emulator().command(QStringLiteral("baud 38400")), QStringLiteral("OK"));
    // Discards the frames and counts logged so far, so the count below covers only the next beep.
    shtrih.takeCommands();
    verifyBeep(shtrih);
    QCOMPARE(countMessages(shtrih.core(), QStringLiteral("...ККМ найдена на скорости 38400")), 1);
    // The beep after the speed change ran exactly once, even though the plug-in had to search
    // again first.
    QCOMPARE(shtrih.emulator().json(QStringLiteral("counts")).object().value(QStringLiteral("13")).toInt(), 1);
}

void TestShtrihConnection::readinessRepairs_data()
{
    QTest::addColumn<QString>("setUp");
    QTest::addColumn<QStringList>("repairs"); // frames after the first status request

    QTest::newRow("sale receipt left open is cancelled")
            << "set mode 8" << QStringList{frame("88")};
    QTest::newRow("another kind of document is left alone")
            << "set mode 0x18" << QStringList{};
    QTest::newRow("paper out: feed and continue")
            << "set submode 3" << QStringList{frame("29", "0201"), frame("b0")};
    // With both states, the cancel comes first, then the paper commands.
    QTest::newRow("both at once")
            << "set mode 8;set submode 2" << QStringList{frame("88"), frame("29", "0201"), frame("b0")};
}

void TestShtrihConnection::readinessRepairs()
{
    QFETCH(QString, setUp);
    QFETCH(QStringList, repairs);
    ShtrihCore shtrih;
    QVERIFY(shtrih.startEmulator());
    // Each ';'-separated line is sent to the emulator before the core starts, so the core meets
    // this state at start-up.
    for (const QString &line : setUp.split(QLatin1Char(';')))
        QCOMPARE(shtrih.emulator().command(line), QStringLiteral("OK"));
    QVERIFY(shtrih.startCore(shtrih.portAt(115200)));

    // Start-up: the status of the port set-up, the status of the full
    // readiness wait, its repairs, then a beep and a last status.
    const QStringList expected = QStringList{frame("11"), frame("11")} + repairs
            + QStringList{frame("13"), frame("11")};
    QCOMPARE(shtrih.takeCommands(), expected);
}

void TestShtrihConnection::idleReleaseAndReopen()
{
    ShtrihCore shtrih;
    QVERIFY(shtrih.startEmulator({QStringLiteral("--baud"), QStringLiteral("9600")}));
    // Emulator and configuration are both at 9600.
    QVERIFY(shtrih.startCore(shtrih.portAt(9600)));
    verifyBeep(shtrih);
    // Waits up to 10 s for the core to log that it is releasing the idle port.
    QVERIFY(shtrih.core().waitForMessage(QStringLiteral("Освобождаю порт для другой программы"), 10000));

    // Reopened at the configured speed: no byte reaches the register at
    // another speed, and no search is needed.
    verifyBeep(shtrih);
    QCOMPARE(countMessages(shtrih.core(), QStringLiteral("Старт автоматического поиска")), 0);
    // The emulator logs "wrong speed" when bytes arrive at another speed. Its absence shows the
    // reopen kept 9600.
    QVERIFY2(!emulatorLog(shtrih.emulator()).contains(QLatin1String("wrong speed")),
             "bytes sent at a wrong speed");
}

void TestShtrihConnection::registerSwitchedOff()
{
    ShtrihCore shtrih;
    QVERIFY(shtrih.startEmulator());
    QVERIFY(shtrih.startCore(shtrih.portAt(115200)));
    // From here on every command fails with id 255. The text depends on the command, and
    // getDeviceStatus still returns isOnline set to 0.
    QCOMPARE(shtrih.emulator().command(QStringLiteral("power off")), QStringLiteral("OK"));

    ShtrihCore::Reply reply = shtrih.request(QStringLiteral("Beep"));
    QCOMPARE(int(reply.answer.errorId), 255);
    QCOMPARE(reply.answer.errorText, QStringLiteral("Ошибка исполнения команды"));

    reply = shtrih.request(QStringLiteral("getDeviceStatus"));
    QCOMPARE(int(reply.answer.errorId), 255);
    QCOMPARE(reply.answer.errorText, QStringLiteral("Ошибка интерфейса"));
    QCOMPARE(reply.answer.attributes,
             (QControlProtocol::Attributes{{QStringLiteral("isOnline"), QStringLiteral("0")}}));

    reply = shtrih.request(QStringLiteral("PrintTextLineLong"), {{QStringLiteral("Text"), QStringLiteral("a")}});
    QCOMPARE(int(reply.answer.errorId), 255);
    QCOMPARE(reply.answer.errorText, QStringLiteral("Нет связи с устройством"));

    reply = shtrih.request(QStringLiteral("GetNumSaleCheck"));
    QCOMPARE(int(reply.answer.errorId), 255);

    // Once the register is back on, the same core works again without a restart.
    QCOMPARE(shtrih.emulator().command(QStringLiteral("power on")), QStringLiteral("OK"));
    verifyBeep(shtrih);
}

void TestShtrihConnection::switchedOffMidReceipt()
{
    ShtrihCore shtrih;
    QVERIFY(shtrih.startEmulator());
    QVERIFY(shtrih.startCore(shtrih.portAt(115200)));
    const QControlProtocol::Attributes line{{QStringLiteral("Text"), QStringLiteral("Сыр")},
                                            {QStringLiteral("Amount"), QStringLiteral("1000")},
                                            {QStringLiteral("Price"), QStringLiteral("30000")}};
    // The first line is accepted, so the register now holds an open receipt.
    QCOMPARE(int(shtrih.request(QStringLiteral("Sale"), line).answer.errorId), 0);

    // The emulator's replies to power off and power on are not checked here.
    shtrih.emulator().command(QStringLiteral("power off"));
    QCOMPARE(int(shtrih.request(QStringLiteral("Sale"), line).answer.errorId), 255);
    shtrih.emulator().command(QStringLiteral("power on"));

    // The register kept its receipt; the second line never reached it.
    const QJsonObject state = shtrih.emulator().json(QStringLiteral("state")).object();
    // The total is the first line's price alone, which shows the failed Sale never reached the
    // register.
    QCOMPARE(state.value(QStringLiteral("receiptTotal")).toInt(), 30000);
    const ShtrihCore::Reply cancelled = shtrih.request(QStringLiteral("CancelCheck"));
    QCOMPARE(int(cancelled.answer.errorId), 0);
    // Cancelling works on the kept receipt, and the register prints the cancellation as its last
    // line.
    QCOMPARE(shtrih.paper().last(), QStringLiteral("ЧЕК АННУЛИРОВАН"));
}

// A named plug-in is used even when no register answered at start; it
// connects as soon as the register is there.
void TestShtrihConnection::registerAbsentAtStart()
{
    ShtrihCore shtrih;
    QVERIFY(shtrih.startEmulator());
    // Switched off before startCore, so no register answers during start-up.
    shtrih.emulator().command(QStringLiteral("power off"));
    QVERIFY(shtrih.startCore(shtrih.portAt(115200)));
    // The plug-in stays loaded: initialisation is not logged, and Beep fails with 255 instead of
    // having no handler.
    QCOMPARE(countMessages(shtrih.core(), QStringLiteral("Инициализация кассы прошла успешно")), 0);
    QCOMPARE(int(shtrih.request(QStringLiteral("Beep")).answer.errorId), 255);

    shtrih.emulator().command(QStringLiteral("power on"));
    verifyBeep(shtrih);
}

void TestShtrihConnection::linkFaults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("frame refused once") << "fault nak 1";
    QTest::newRow("acknowledgement lost") << "fault lostack 1";
    QTest::newRow("answer with a bad checksum") << "fault badcrc 1";
    QTest::newRow("slow answer") << "fault delay 300";
    QTest::newRow("first handshake unanswered") << "fault silence 1";
}

// Whatever the line does, the command runs exactly once and its answer
// comes through.
void TestShtrihConnection::linkFaults()
{
    QFETCH(QString, fault);
    ShtrihCore shtrih;
    QVERIFY(shtrih.startEmulator());
    QVERIFY(shtrih.startCore(shtrih.portAt(115200)));
    // Money register 241 holds 4242, giving the read a known value. takeCommands then clears the
    // start-up traffic from the log and counts.
    shtrih.emulator().command(QStringLiteral("set money 241 4242"));
    shtrih.takeCommands();

    // The fault is set only after start-up, so it hits the getMoneyReg exchange itself.
    QCOMPARE(shtrih.emulator().command(fault), QStringLiteral("OK"));
    const ShtrihCore::Reply reply = shtrih.request(QStringLiteral("getMoneyReg"),
                                                   {{QStringLiteral("idReg"), QStringLiteral("241")}});
    QCOMPARE(int(reply.answer.errorId), 0);
    QCOMPARE(reply.answer.attributes.value(QStringLiteral("Value")), QStringLiteral("4242"));
    // A lost handshake may bring a status refresh along, never a second read.
    QCOMPARE(shtrih.emulator().json(QStringLiteral("counts")).object().value(QStringLiteral("1a")).toInt(), 1);
}

QTEST_GUILESS_MAIN(TestShtrihConnection)
#include "tst_shtrihconnection.moc"
