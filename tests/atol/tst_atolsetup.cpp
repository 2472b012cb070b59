// Driver set-up, register search, link, idle release and status of the ATOL
// plug-in, against the stand-in driver library.

#include "atolfixture.h"
#include "kkmplugindevice.h"

#include <QCoreApplication>
#include <QPluginLoader>
#include <QtTest>

namespace {

using Values = AtolFixture::Values;

const Values tcpRegister {{"ipAddress", "127.0.0.1"}, {"ipPort", "5555"}};

// The calls that choose where the register is, in the order made.
QStringList locationCalls(const QStringList &trace)
{
    // Keeps the trace lines that pick the link, in the order they were made: protocol, port kind,
    // serial port number, IP address and port, and each activation.
    QStringList calls;
    for (const QString &line : trace) {
        // Scanning stops at the receipt cancel, which comes after set-up, so activations made by
        // later commands never enter the list. If cancelCheck never appears, the whole trace is
        // scanned.
        if (line.startsWith("cancelCheck"))
            break;
        // The "IP" prefix matches both IPAddress and IPPort. Model, BaudRate and setEnabled(0) are
        // left out.
        if (line.startsWith("setIntSetting(\"Port") || line.startsWith("setIntSetting(\"Protocol")
            || line.startsWith("setStringSetting(\"Port") || line.startsWith("setStringSetting(\"IP")
            || line.startsWith("setEnabled(1)"))
            calls << line;
    }
    return calls;
}

} // namespace

// Qt Test runs each private slot as a test. Each _data slot supplies the rows for the slot whose
// name it prefixes.
class TestAtolSetUp : public QObject
{
    Q_OBJECT
private slots:
    void pluginModule();
    void version();
    void linkSetUp_data();
    void linkSetUp();
    void connectionDefaults();
    void setUpStepFails_data();
    void setUpStepFails();
    void modelCorrection_data();
    void modelCorrection();
    void missingDriver_data();
    void missingDriver();
    void unreachableRegisterSetsUpAgain();
    void idleRelease();
    void deviceStatus_data();
    void deviceStatus();
    void deviceStatusFailure();
};

// Loads the built plug-in library and checks its metadata and interface casts. It then checks the
// calls a beep makes after init.
void TestAtolSetUp::pluginModule()
{
    AtolFixture fixture(tcpRegister);
    QPluginLoader loader(QCoreApplication::applicationDirPath() + "/libplugin_atol54_brenmor.so");
    QCOMPARE(loader.metaData().value("IID").toString(), QString(KkmPlugin_Atol_iid));
    QCOMPARE(loader.metaData().value("className").toString(), QString("KkmPluginDevice"));
    QObject *root = loader.instance();
    QVERIFY2(root, qPrintable(loader.errorString()));
    // QPluginLoader keeps one root object per library, so a second instance() returns the same
    // pointer.
    QCOMPARE(loader.instance(), root);
    KkmPlugin *plugin = qobject_cast<KkmPlugin *>(root);
    QVERIFY(plugin);
    // Casting to the interface IID or name yields the KkmPlugin subobject. Casting to the class
    // name yields the root object itself.
    QCOMPARE(root->qt_metacast(KkmPlugin_iid), static_cast<void *>(plugin));
    QCOMPARE(root->qt_metacast("KkmPlugin"), static_cast<void *>(plugin));
    QCOMPARE(root->qt_metacast("KkmPluginDevice"), static_cast<void *>(root));
    QCOMPARE(plugin->name(), QString("Nordel.CORE.ATOL"));
    QCOMPARE(plugin->mode(), QString("Native.Mode"));
    // The mode is a plain stored string; any value is kept and read back.
    plugin->setMode("Other");
    QCOMPARE(plugin->mode(), QString("Other"));

    QVERIFY(plugin->init(AtolFixture::configuration(tcpConnection)));
    // Empties the trace so that only the beep's own calls are compared below.
    fixture.takeTrace();
    const ParsedAnswer answer = parse(plugin->beep());
    QCOMPARE(answer.command, QString("Beep"));
    QCOMPARE(answer.id, QString("0"));
    // The command first takes the link (activation, status request, getEnabled check). It then
    // beeps and reads the result code and text for the answer.
    QCOMPARE(callsOf(fixture.takeTrace()),
             QStringList({"setEnabled(1)", "requestStatus()", "getEnabled()", "beep()", "getResultCode()",
                          "getResultDescription()"}));
}

void TestAtolSetUp::version()
{
    QCOMPARE(KkmPluginDevice::versionOf("Jun  3 2018"), QString("5.18.6.3-windows-atol"));
    QCOMPARE(KkmPluginDevice::versionOf("Dec 17 2026"), QString("5.26.12.17-windows-atol"));
}

void TestAtolSetUp::linkSetUp_data()
{
    // registerConfig is where the fixture's register answers, and connection is the plug-in's
    // connection element. openPorts lists the serial ports that open. found is init's result, and
    // calls is the expected locationCalls output.
    QTest::addColumn<Values>("registerConfig");
    QTest::addColumn<Values>("connection");
    QTest::addColumn<QList<int>>("openPorts");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QStringList>("calls");

    // An IPAddress picks TCP/IP even though portName is also given. No IPPort is given, yet 5555
    // is set. A found register ends with two activations: the first activation and the final one
    // after the status request.
    QTest::newRow("tcp/ip wins over a port name")
            << tcpRegister << Values {{"IPAddress", "127.0.0.1"}, {"portName", "COM3"}} << QList<int>()
            << true
            << QStringList {"setIntSetting(\"Protocol\", 2) = 0", "setStringSetting(\"Port\", \"TCPIP\") = 0",
                            "setStringSetting(\"IPAddress\", \"127.0.0.1\") = 0",
                            "setStringSetting(\"IPPort\", \"5555\") = 0", "setEnabled(1) = 0", "setEnabled(1) = 0"};
    // The register listens only on 5555, so activating at 6000 returns -1 and no other port is
    // tried.
    QTest::newRow("tcp/ip on a port the register does not listen on")
            << tcpRegister << Values {{"IPAddress", "127.0.0.1"}, {"IPPort", "6000"}} << QList<int>()
            << false
            << QStringList {"setIntSetting(\"Protocol\", 2) = 0", "setStringSetting(\"Port\", \"TCPIP\") = 0",
                            "setStringSetting(\"IPAddress\", \"127.0.0.1\") = 0",
                            "setStringSetting(\"IPPort\", \"6000\") = 0", "setEnabled(1) = -1"};
    // The connection asks for protocol 3, and the trace shows driver Protocol value 2.
    QTest::newRow("tcp/ip on a given port")
            << Values {{"ipAddress", "192.168.0.7"}, {"ipPort", "6000"}}
            << Values {{"IPAddress", "192.168.0.7"}, {"IPPort", "6000"}, {"protocol", "3"}} << QList<int>() << true
            << QStringList {"setIntSetting(\"Protocol\", 2) = 0", "setStringSetting(\"Port\", \"TCPIP\") = 0",
                            "setStringSetting(\"IPAddress\", \"192.168.0.7\") = 0",
                            "setStringSetting(\"IPPort\", \"6000\") = 0", "setEnabled(1) = 0", "setEnabled(1) = 0"};
    // "COM12" is taken as serial port 12 of kind TTY. Connection protocol "2" shows up as driver
    // Protocol 1, the value this register's "protocol" key gives.
    QTest::newRow("given port COM12, protocol 2.0")
            << Values {{"port", "12"}, {"protocol", "1"}} << Values {{"portName", "COM12"}, {"protocol", "2"}}
            << QList<int>() << true
            << QStringList {"setIntSetting(\"Protocol\", 1) = 0", "setStringSetting(\"Port\", \"TTY\") = 0",
                            "setIntSetting(\"Port\", 12) = 0", "setEnabled(1) = 0", "setEnabled(1) = 0"};
    // Nothing follows the three letters of "COM", so the port number is 0 and activation fails.
    QTest::newRow("given port of three characters is port 0")
            << Values {{"port", "3"}} << Values {{"portName", "COM"}} << QList<int>() << false
            << QStringList {"setIntSetting(\"Protocol\", 2) = 0", "setStringSetting(\"Port\", \"TTY\") = 0",
                            "setIntSetting(\"Port\", 0) = 0", "setEnabled(1) = -1"};
    // With no connection, the defaults (Protocol 2, TTY) are set, then each open port is tried
    // with Protocol 2 and then 1. Port 2 fails both ways. Port 5 fails with 2 and answers with 1,
    // so port 7 is never tried.
    QTest::newRow("search: protocol 3.0 before 2.0, stop at the first hit")
            << Values {{"port", "5"}, {"protocol", "1"}} << Values() << QList<int> {2, 5, 7} << true
            << QStringList {"setIntSetting(\"Protocol\", 2) = 0", "setStringSetting(\"Port\", \"TTY\") = 0",
                            "setIntSetting(\"Port\", 2) = 0", "setIntSetting(\"Protocol\", 2) = 0",
                            "setEnabled(1) = -1", "setIntSetting(\"Protocol\", 1) = 0", "setEnabled(1) = -1",
                            "setIntSetting(\"Port\", 5) = 0", "setIntSetting(\"Protocol\", 2) = 0",
                            "setEnabled(1) = -1", "setIntSetting(\"Protocol\", 1) = 0", "setEnabled(1) = 0",
                            "setEnabled(1) = 0"};
    // Register default protocol answers at the first try on port 2, so Protocol 1 never appears.
    QTest::newRow("search: found with protocol 3.0, 2.0 not tried")
            << Values {{"port", "2"}} << Values() << QList<int> {2, 5} << true
            << QStringList {"setIntSetting(\"Protocol\", 2) = 0", "setStringSetting(\"Port\", \"TTY\") = 0",
                            "setIntSetting(\"Port\", 2) = 0", "setIntSetting(\"Protocol\", 2) = 0",
                            "setEnabled(1) = 0", "setEnabled(1) = 0"};
    // No port opens, so the search makes no activation at all and the list ends after the
    // defaults.
    QTest::newRow("search: no port opens")
            << Values {{"port", "2"}} << Values() << QList<int>() << false
            << QStringList {"setIntSetting(\"Protocol\", 2) = 0", "setStringSetting(\"Port\", \"TTY\") = 0"};
}

void TestAtolSetUp::linkSetUp()
{
    QFETCH(Values, registerConfig);
    QFETCH(Values, connection);
    QFETCH(QList<int>, openPorts);
    QFETCH(bool, found);
    QFETCH(QStringList, calls);

    AtolFixture fixture(registerConfig);
    // Ports are declared open before the device is created, so the search sees them.
    fixture.openSerialPorts(openPorts);
    // Captured from before create(), so messages from construction and init are both seen.
    LogCapture log;
    fixture.create();
    QCOMPARE(fixture.init(connection), found);
    const QStringList trace = fixture.takeTrace();
    QCOMPARE(locationCalls(trace), calls);
    // The "register not found" message is logged exactly when init fails.
    QCOMPARE(log.contains("КАССА АТОЛ НЕ ОБНАРУЖЕНА!"), !found);
    if (found) {
        // A receipt left open is cancelled at every set-up.
        QVERIFY(trace.contains("cancelCheck() = -16"));
        // The set-up beep runs only after the cancel, as part of a successful set-up.
        QVERIFY(trace.contains("beep() = 0"));
    } else {
        // init gives the port free again when nothing answered.
        QCOMPARE(trace.last(), QString("setEnabled(0) = 0"));
    }
}

void TestAtolSetUp::connectionDefaults()
{
    // No connection element: model 30, protocol 3.0, search at 1200 baud.
    AtolFixture fixture({{"port", "1"}});
    fixture.openSerialPorts({1});
    fixture.create();
    fixture.takeTrace();
    // An empty document has no connection element. init is called straight on the plug-in
    // interface rather than through fixture.init.
    QVERIFY(static_cast<KkmPlugin *>(fixture.device())->init(QDomDocument()));
    const QStringList trace = fixture.takeTrace();
    // Model and Protocol are each applied right after being set. The serial defaults, TTY at 1200
    // baud, follow.
    QCOMPARE(trace.mid(0, 6),
             QStringList({"setIntSetting(\"Model\", 30) = 0", "applySettings() = 0",
                          "setIntSetting(\"Protocol\", 2) = 0", "applySettings() = 0",
                          "setStringSetting(\"Port\", \"TTY\") = 0", "setIntSetting(\"BaudRate\", 1200) = 0"}));
}

void TestAtolSetUp::setUpStepFails_data()
{
    // Each failure key names a driver call, and its value reads "n:code". As the rows show, the
    // n-th such call, counted from construction, returns that code. For example, setIntSetting "3"
    // hits BaudRate, after Model and Protocol.
    QTest::addColumn<Values>("failure");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<QString>("notReached");

    // Over TCP/IP the set-up calls, in order: settings "Model", "Protocol",
    // "Port", "IPAddress", "IPPort", "BaudRate", each applied (the first
    // apply and string setting are the driver folder's, at construction);
    // activation, the final status request and activation, the receipt cancel.
    const QString error = "..... ОШИБКА";
    // A refused model setting is only logged; init still succeeds and nothing is checked as
    // unreached.
    QTest::newRow("model refused: only told") << Values {{"fail.setIntSetting", "1:-3803"}} << true << error
                                               << QString();
    // The first apply happens at construction, so "2" hits the apply that follows Model, and
    // Protocol is never set.
    QTest::newRow("model not applied") << Values {{"fail.applySettings", "2:-3803"}} << false << error
                                       << "setIntSetting(\"Protocol\"";
    QTest::newRow("protocol not applied") << Values {{"fail.applySettings", "3:-3803"}} << false << error
                                          << "setStringSetting(\"Port\"";
    // The second string setting is Port "TCPIP" (the first is at construction), so no IP address
    // follows.
    QTest::newRow("tcp/ip refused") << Values {{"fail.setStringSetting", "2:-3803"}} << false << error
                                    << "setStringSetting(\"IPAddress\"";
    QTest::newRow("speed refused") << Values {{"fail.setIntSetting", "3:-3803"}} << false << error
                                   << "setEnabled(1)";
    // A failed first activation reads as no register found, not as an error, and no cancel is
    // sent.
    QTest::newRow("activation fails: nothing answers")
            << Values {{"fail.setEnabled", "1:-3803"}} << false << "КАССА АТОЛ НЕ ОБНАРУЖЕНА!" << "cancelCheck()";
    QTest::newRow("final activation refused") << Values {{"fail.setEnabled", "2:-3803"}} << false << error
                                              << "cancelCheck()";
    QTest::newRow("internal status refused") << Values {{"fail.requestStatus", "2:-3803"}} << false << error
                                             << "cancelCheck()";
    // Unlike the code logged in linkSetUp's found rows, this cancel code fails init, so the set-up
    // beep is never made.
    QTest::newRow("receipt cancel refused with an unknown code")
            << Values {{"fail.cancelCheck", "1:-3803"}} << false << error << "beep()";
}

void TestAtolSetUp::setUpStepFails()
{
    QFETCH(Values, failure);
    QFETCH(bool, found);
    QFETCH(QString, logLine);
    QFETCH(QString, notReached);

    Values registerConfig = tcpRegister;
    // Adds the failure key to a copy of the TCP/IP register settings.
    registerConfig.insert(failure);
    AtolFixture fixture(registerConfig);
    LogCapture log;
    fixture.create();
    QCOMPARE(fixture.init(tcpConnection), found);
    // On failure, prints the whole captured log.
    QVERIFY2(log.contains(logLine), qPrintable(log.take().join('\n')));
    const QStringList trace = fixture.takeTrace();
    // filter matches substrings, so no trace line may contain the unreached call's prefix.
    if (!notReached.isEmpty())
        QCOMPARE(trace.filter(notReached), QStringList());
    // After a failed init, the port is always released as the last call.
    if (!found)
        QCOMPARE(trace.last(), QString("setEnabled(0) = 0"));
}

void TestAtolSetUp::modelCorrection_data()
{
    QTest::addColumn<QString>("configuredModel");
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<bool>("modelSet");

    // The register always reports model 57. With no model, or a wrong one, in the connection, the
    // model is set again and a message is logged.
    QTest::newRow("no model attribute") << QString() << "Установлен код модели АТОЛ 57" << true;
    QTest::newRow("wrong model") << "30" << "Обнаружен неправильный код модели в настройках ( 30" << true;
    QTest::newRow("right model") << "57" << QString() << false;
}

void TestAtolSetUp::modelCorrection()
{
    QFETCH(QString, configuredModel);
    QFETCH(QString, logLine);
    QFETCH(bool, modelSet);

    Values registerConfig = tcpRegister;
    // The register reports model 57 in every row.
    registerConfig.insert("model", "57");
    AtolFixture fixture(registerConfig);
    Values connection = tcpConnection;
    // An empty column leaves the connection without a model attribute.
    if (!configuredModel.isEmpty())
        connection.insert("model", configuredModel);
    LogCapture log;
    fixture.create();
    QVERIFY(fixture.init(connection));
    const QStringList trace = fixture.takeTrace();
    QVERIFY(log.contains("Прочитан код модели ккм АТОЛ 57"));
    if (!logLine.isEmpty())
        QVERIFY(log.contains(logLine));
    // The corrected model is set after the model code was read, not applied.
    QCOMPARE(trace.last() == "setIntSetting(\"Model\", 57) = 0", modelSet);
    // getModelCode is the last call when nothing is corrected. When the model is set again, it is
    // second to last.
    QVERIFY(trace.at(trace.size() - (modelSet ? 2 : 1)).startsWith("getModelCode() = 0 -> 57"));
}

void TestAtolSetUp::missingDriver_data()
{
    QTest::addColumn<Values>("registerConfig");
    QTest::addColumn<QString>("driverPath");
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<bool>("initResult");

    // Path of the driver library inside the test's own folder; the first row uses a path that does
    // not exist.
    const QString standIn = QCoreApplication::applicationDirPath() + "/bins/nt-x86-mingw/fptr.so";
    QTest::newRow("no library") << tcpRegister << "/nonexistent/fptr.so"
                                << "Не удалось загрузить библиотеку fptr -" << false;
    Values refusing = tcpRegister;
    refusing.insert("refuse", "1");
    // The "refuse" key makes the library's entry point refuse to create the driver object.
    QTest::newRow("entry point refuses") << refusing << standIn << "Cannot create Fptr object" << false;
    Values applyFails = tcpRegister;
    applyFails.insert("fail.applySettings", "1:-5");
    // An unknown code from the construction-time apply is logged exactly like a refused creation.
    QTest::newRow("set-up raises an unknown code") << applyFails << standIn << "Cannot create Fptr object"
                                                    << false;
    Values tolerated = tcpRegister;
    tolerated.insert("fail.setStringSetting", "1:-3801");
    tolerated.insert("fail.applySettings", "1:-16");
    // Codes -3801 and -16 raised during construction are let through, so init succeeds and the log
    // is not checked.
    QTest::newRow("set-up raises tolerated codes") << tolerated << standIn << QString() << true;
}

void TestAtolSetUp::missingDriver()
{
    QFETCH(Values, registerConfig);
    QFETCH(QString, driverPath);
    QFETCH(QString, logLine);
    QFETCH(bool, initResult);

    AtolFixture fixture(registerConfig);
    LogCapture log;
    // The driver library path is handed to create().
    KkmPlugin *plugin = fixture.create(driverPath);
    QCOMPARE(fixture.init(tcpConnection), initResult);
    if (!logLine.isEmpty())
        QVERIFY2(log.contains(logLine), qPrintable(log.take().join('\n')));
    // Only the rows without a driver object go on.
    if (initResult)
        return;
    // Without a driver object, no activation is ever attempted.
    QCOMPARE(fixture.takeTrace().filter("setEnabled(1)"), QStringList());
    // Every command answers 255 "Нет связи" under its own command name, whatever its arguments.
    const QList<QDomDocument> answers {plugin->beep(), plugin->sale("x", 1000, 100, 1, 1, 0, 0, 0),
                                        plugin->openCheck("Иванов", 4), plugin->getDeviceStatus()};
    const QStringList commands {"Beep", "Sale", "OpenCheck", "getDeviceStatus"};
    for (int i = 0; i < answers.size(); ++i) {
        const ParsedAnswer answer = parse(answers.at(i));
        QCOMPARE(answer.command, commands.at(i));
        QCOMPARE(answer.id, QString("255"));
        QCOMPARE(answer.text, QString("Нет связи"));
    }
    QVERIFY(log.contains("Поиск ККМ не удался."));
    // Nothing is asserted: the test fails here only if the idle check cannot cope with a missing
    // driver.
    plugin->checkPortState();
}

void TestAtolSetUp::unreachableRegisterSetsUpAgain()
{
    // The register is not where the settings say: every command runs the
    // set-up again (without status, beep and model check) and answers 255.
    AtolFixture fixture({{"ipAddress", "10.0.0.9"}});
    KkmPlugin *plugin = fixture.start(tcpConnection, false);
    QVERIFY(plugin);
    const ParsedAnswer answer = parse(plugin->cashIn(10000));
    QCOMPARE(answer.command, QString("CashIn"));
    QCOMPARE(answer.id, QString("255"));
    // A 255 answer carries no attributes.
    QCOMPARE(answer.attributes.size(), 0);
    const QStringList calls = callsOf(fixture.takeTrace());
    // The command starts with an activation attempt and sets the model again, as set-up does. No
    // beep is made, the cash-in sum is never sent, and the last call is the getEnabled check.
    QCOMPARE(calls.first(), QString("setEnabled(1)"));
    QVERIFY(calls.contains("setIntSetting(\"Model\", 30)"));
    QVERIFY(!calls.contains("beep()"));
    QVERIFY(!calls.contains("setSum(100)"));
    QCOMPARE(calls.last(), QString("getEnabled()"));
}

void TestAtolSetUp::idleRelease()
{
    AtolFixture fixture(tcpRegister);
    KkmPlugin *plugin = fixture.create();
    QDateTime clock = QDateTime::currentDateTime();
    // The device reads time through this lambda, so moving clock moves its idle time.
    fixture.device()->setClock([&clock] { return clock; });
    QVERIFY(fixture.init(tcpConnection));
    plugin->beep();
    fixture.takeTrace();
    LogCapture log;

    // Five idle seconds after the last command: the port is kept.
    clock = clock.addSecs(5);
    plugin->checkPortState();
    QCOMPARE(fixture.takeTrace(), QStringList());

    // Six idle seconds: the link is checked and released. The limit therefore lies after five
    // seconds and no later than six.
    clock = clock.addSecs(1);
    plugin->checkPortState();
    QCOMPARE(fixture.takeTrace(), QStringList({"getEnabled() = 0 -> 1", "setEnabled(0) = 0"}));
    QVERIFY(log.contains("Освобождаю порт для другой программы"));

    // The idle clock restarted with the release.
    clock = clock.addSecs(2);
    // Two seconds after the release is too short for another release.
    plugin->checkPortState();
    QCOMPARE(fixture.takeTrace(), QStringList());

    // The next command takes the register again.
    QCOMPARE(parse(plugin->beep()).id, QString("0"));
}

void TestAtolSetUp::deviceStatus_data()
{
    // The register's sessionOpen and sessionAge keys choose the case. modeFR and htmlMode are the
    // expected mode and HTML text, and expiredLine tells whether the expiry warning is logged.
    QTest::addColumn<Values>("registerConfig");
    QTest::addColumn<QString>("modeFR");
    QTest::addColumn<QString>("htmlMode");
    QTest::addColumn<bool>("expiredLine");

    Values closed = tcpRegister;
    closed.insert("sessionOpen", "0");
    QTest::newRow("session closed") << closed << "4" << "Закрытая смена." << false;
    Values open = tcpRegister;
    open.insert("sessionOpen", "1");
    open.insert("sessionAge", "3600");
    // 3600 seconds is within 24 hours (86400), so the mode is 2. The next row's 90000 seconds
    // exceeds it, giving mode 3 and the expiry warning.
    QTest::newRow("session open") << open << "2" << "Открытая смена, 24 часа не кончились." << false;
    Values expired = open;
    expired.insert("sessionAge", "90000");
    QTest::newRow("session over 24 hours") << expired << "3" << "Открытая смена, 24 часа кончились." << true;
}

void TestAtolSetUp::deviceStatus()
{
    QFETCH(Values, registerConfig);
    QFETCH(QString, modeFR);
    QFETCH(QString, htmlMode);
    QFETCH(bool, expiredLine);

    // 4294967295 is the largest unsigned 32-bit value.
    registerConfig.insert("serial", "4294967295");
    registerConfig.insert("inn", "7701234567");
    registerConfig.insert("checkNumber", "40000");
    registerConfig.insert("cover", "1");
    registerConfig.insert("paperOut", "1");
    AtolFixture fixture(registerConfig);
    KkmPlugin *plugin = fixture.start(tcpConnection);
    QVERIFY(plugin);
    LogCapture log;

    // Read before the call, so an answer made just after midnight still matches one of the two
    // days.
    const QDate dayBefore = QDate::currentDate();
    const ParsedAnswer answer = parse(plugin->getDeviceStatus());
    const QStringList days {dayBefore.toString("yyyy.MM.dd"), QDate::currentDate().toString("yyyy.MM.dd")};
    QCOMPARE(answer.command, QString("getDeviceStatus"));
    QCOMPARE(answer.id, QString("0"));
    QCOMPARE(answer.text, QString("Ошибок нет"));
    QCOMPARE(answer.attributes.value("isOnline"), QString("1"));
    QCOMPARE(answer.attributes.value("modeFR"), modeFR);
    // Only the closed-session mode 4 reports the session as closed.
    QCOMPARE(answer.attributes.value("isSessionOpen"), modeFR == "4" ? QString("0") : QString("1"));
    QCOMPARE(answer.attributes.value("inn"), QString("7701234567"));
    // A serial number that does not fit a signed 32-bit number reads as 0.
    QCOMPARE(answer.attributes.value("serialNumber"), QString("0"));
    QCOMPARE(answer.attributes.value("currentDocNumber"), QString("40000"));
    QCOMPARE(answer.attributes.value("isCapOpen"), QString("1"));
    QCOMPARE(answer.attributes.value("isMoneyBoxOpen"), QString("0"));
    QCOMPARE(answer.attributes.value("isRollCheckTapePresent"), QString("0"));
    QCOMPARE(answer.attributes.value("isOpticalSensorCheckTape"), QString("0"));
    // The register's clock is the machine's, read between the two days.
    QVERIFY(days.contains(answer.attributes.value("dateFR")));
    QVERIFY(QTime::fromString(answer.attributes.value("timeFR"), "hh:mm:ss").isValid());
    // The status HTML comes base64-encoded UTF-8.
    const QString html = QString::fromUtf8(QByteArray::fromBase64(
            answer.attributes.value("statusMessageHTML").toLatin1()));
    QVERIFY2(html.contains(htmlMode), qPrintable(html));
    QCOMPARE(log.contains("Обратите внимание: СМЕНА ИСТЕКЛА!"), expiredLine);
    // Fourteen attributes in all: the thirteen checked above plus one more.
    QCOMPARE(answer.attributes.size(), 14);

    // Mode 0 is entered, the INN is read from register 27 before the status.
    const QStringList calls = callsOf(fixture.takeTrace());
    // The first three calls are the command's link check: activation, status request and
    // getEnabled.
    QCOMPARE(calls.mid(3, 10),
             QStringList({"setDeviceMode(0)", "setModePassword(\"**\")", "enterMode()", "setRegisterNumber(27)",
                          "readRegister()", "getInn()", "requestStatus()", "getResultCode()",
                          "getResultDescription()", "getSerialNumber()"}));
    // Register 18 is read only when a session is open.
    QCOMPARE(calls.contains("setRegisterNumber(18)"), modeFR != "4");
}

void TestAtolSetUp::deviceStatusFailure()
{
    // The status request of the command itself fails: its code and text are
    // the answer, and "isOnline" 0 is the only attribute.
    Values registerConfig = tcpRegister;
    // Set-up makes five status requests (its own status command and beep
    // check the link too); the sixth is this command's link check.
    registerConfig.insert("fail.requestStatus", "7:-3807");
    AtolFixture fixture(registerConfig);
    KkmPlugin *plugin = fixture.create();
    QVERIFY(fixture.init(tcpConnection));
    const ParsedAnswer answer = parse(plugin->getDeviceStatus());
    // The failing call's code becomes the answer id, and the driver's description becomes its
    // text.
    QCOMPARE(answer.id, QString("-3807"));
    QCOMPARE(answer.text, QString("Нет бумаги"));
    QCOMPARE(answer.attributes, (QMap<QString, QString> {{"isOnline", "0"}}));
}

QTEST_GUILESS_MAIN(TestAtolSetUp)
#include "tst_atolsetup.moc"
