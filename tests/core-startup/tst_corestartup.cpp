#include <QDeadlineTimer>
#include <QTcpServer>
#include <QThread>
#include <QtTest>

#include "coreprocess.h"
#include "qcoreversion.h"

namespace {

const QByteArray defaultConfig =
        "<Brenmor tcpPort=\"0\"><connection pluginLibrary=\"plugin_recording.dll\"/></Brenmor>";
// Told apart from the default file by the name the plug-in sees in init.
const QByteArray otherConfig =
        "<Brenmor tcpPort=\"0\"><connection pluginLibrary=\"plugin_recording\"/></Brenmor>";

const QString configLoaded = QStringLiteral("Загрузка конфигурации сервера");

constexpr quint16 defaultPort = 20000;
constexpr int portHoldWaitMs = 10000;

// Listens on a fixed port, waiting a while for whoever holds it to let go.
bool holdPort(QTcpServer &holder, quint16 port)
{
    QDeadlineTimer deadline(portHoldWaitMs);
    while (!holder.listen(QHostAddress::LocalHost, port)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(100);
    }
    return true;
}

QStringList debugOnly(const QStringList &messages)
{
    QStringList result;
    for (const QString &text : messages) {
        if (text == QLatin1String("Read local config") || text.startsWith("Use config")
            || text.startsWith("Use logpath"))
            result << text;
    }
    return result;
}

} // namespace

// The core program as started by the supervisor or by hand: switches,
// configuration defaults, console and log-file lines.
class TestCoreStartup : public QObject
{
    Q_OBJECT

private slots:
    void switches_data();
    void switches();
    void defaults_data();
    void defaults();
    void startupLogInOrder();
    void logPath_data();
    void logPath();

private:
    void prepare(CoreProcess &core);
};

void TestCoreStartup::prepare(CoreProcess &core)
{
    QVERIFY(core.isValid());
    QVERIFY(core.installPlugin(QStringLiteral(NORDEL_RECORDING_PLUGIN),
                               QStringLiteral("plugin_recording")));
    QVERIFY(core.writeFile(QStringLiteral("nordel.core.cfg.xml"), defaultConfig));
    QVERIFY(core.writeFile(QStringLiteral("other.xml"), otherConfig));
}

void TestCoreStartup::switches_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("configRead"); // as the plug-in's init saw it
    QTest::addColumn<bool>("debug");
    QTest::addColumn<bool>("mute");
    QTest::addColumn<QStringList>("debugLines");

    const QString fromDefault = QStringLiteral("plugin_recording.dll");
    const QString fromOther = QStringLiteral("plugin_recording");
    const QString read = QStringLiteral("Read local config");

    QTest::newRow("no arguments") << QStringList() << fromDefault << false << false << QStringList();
    QTest::newRow("debug") << QStringList{"debug"} << fromDefault << true << false
                           << QStringList{read};
    QTest::newRow("capital letter") << QStringList{"Debug", "MUTE"} << fromDefault << false
                                    << false << QStringList();
    QTest::newRow("part of an argument") << QStringList{"nodebug", "debug=1", "mute "}
                                         << fromDefault << false << false << QStringList();
    QTest::newRow("mute") << QStringList{"mute"} << fromDefault << false << true << QStringList();
    QTest::newRow("debug and mute") << QStringList{"mute", "debug"} << fromDefault << true << true
                                    << QStringList{read};
    QTest::newRow("config") << QStringList{"debug", "config=other.xml"} << fromOther << true
                            << false << QStringList{read, "Use config other.xml"};
    QTest::newRow("switch after config") << QStringList{"config=other.xml", "debug"} << fromOther
                                         << true << false
                                         << QStringList{read, "Use config other.xml"};
    QTest::newRow("name holding =") << QStringList{"debug", "config=a=b.xml"} << fromDefault
                                    << true << false << QStringList{read};
    QTest::newRow("later wins") << QStringList{"debug", "config=missing.xml", "config=other.xml"}
                                << fromOther << true << false
                                << QStringList{read, "Use config missing.xml",
                                               "Use config other.xml"};
    QTest::newRow("later wins back") << QStringList{"config=other.xml", "config=nordel.core.cfg.xml"}
                                     << fromDefault << false << false << QStringList();
    QTest::newRow("anywhere in the argument") << QStringList{"debug", "--myconfig=other.xml"}
                                              << fromOther << true << false
                                              << QStringList{read, "Use config other.xml"};
}

void TestCoreStartup::switches()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, configRead);
    QFETCH(bool, debug);
    QFETCH(bool, mute);
    QFETCH(QStringList, debugLines);

    CoreProcess core;
    prepare(core);
    core.start(arguments);
    // The port timer fires only after the whole start-up has been logged.
    QVERIFY(core.waitForTrace(QStringLiteral("checkPortState")));
    QCOMPARE(core.trace().value(2), QStringLiteral("init;pluginLibrary=") + configRead);

    const QStringList fileLines = CoreProcess::readLog(
            QDir(core.defaultLogFolder()).filePath(CoreProcess::logFileName("protocol-")));
    QCOMPARE(CoreProcess::readLog(QDir(core.defaultLogFolder()).filePath(
                     CoreProcess::logFileName("protocol-xml-"))),
             QStringList());
    if (mute)
        QCOMPARE(core.consoleLines(), QStringList());
    else
        QCOMPARE(debugOnly(core.messages()), debugLines);
    if (debug) {
        QStringList fileMessages;
        for (const QString &line : fileLines)
            fileMessages << CoreProcess::stripPrefix(line);
        QCOMPARE(debugOnly(fileMessages), debugLines);
        if (!mute)
            QCOMPARE(fileLines, core.consoleLines());
    } else {
        QCOMPARE(fileLines, QStringList());
    }
}

void TestCoreStartup::defaults_data()
{
    QTest::addColumn<QString>("configFile"); // "": none; "/": a folder in its place
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("loadedLine");

    const QByteArray malformed = defaultConfig.left(defaultConfig.size() - 2);
    QTest::newRow("no file") << "" << QStringList() << false;
    QTest::newRow("folder in its place") << "/" << QStringList() << false;
    QTest::newRow("malformed") << QString::fromUtf8(malformed) << QStringList() << true;
    QTest::newRow("cut short, with TLS asked for") << "<Other ssl=\"1\" tcpPort=\"0\""
                                                   << QStringList() << true;
    QTest::newRow("config= with an empty name") << QString::fromUtf8(defaultConfig)
                                                << QStringList{"config="} << false;
    QTest::newRow("config= naming a missing file") << QString::fromUtf8(defaultConfig)
                                                   << QStringList{"config=missing.xml"} << false;
}

// Without a usable file every value takes its default: port 20000, plain
// TCP, and the device plug-ins tried by their fixed names.
void TestCoreStartup::defaults()
{
    QFETCH(QString, configFile);
    QFETCH(QStringList, arguments);
    QFETCH(bool, loadedLine);

    CoreProcess core;
    QVERIFY(core.isValid());
    QVERIFY(core.installPlugin(QStringLiteral(NORDEL_RECORDING_PLUGIN),
                               QStringLiteral("plugin_atol54_brenmor")));
    if (configFile == QLatin1String("/"))
        QVERIFY(QDir().mkpath(core.workPath(QStringLiteral("nordel.core.cfg.xml"))));
    else if (!configFile.isEmpty())
        QVERIFY(core.writeFile(QStringLiteral("nordel.core.cfg.xml"), configFile.toUtf8()));

    // The default port is a fixed one that other programs on this machine
    // (another run of these tests, a core started by hand) may hold or free
    // at any moment. The test holds it itself when it can, so that its core
    // never serves there; the announcement names it either way.
    QTcpServer holder;
    const bool held = holdPort(holder, defaultPort);

    core.start(arguments);
    QVERIFY(core.waitForTrace(QStringLiteral("checkPortState")));
    QCOMPARE(core.trace().value(2), QStringLiteral("init;pluginLibrary="));
    QCOMPARE(!core.message(configLoaded).isNull(), loadedLine);
    QCOMPARE(core.message(QStringLiteral("PlugIn path=")), QStringLiteral("PlugIn path= \"\""));
    QCOMPARE(core.message(QStringLiteral("Сервер запущен в режиме")),
             QStringLiteral("Сервер запущен в режиме TCP: \"127.0.0.1\" : %1").arg(defaultPort));
    if (held)
        QVERIFY(!core.message(QStringLiteral("Невозможно запустить сервер.")).isNull());
    QCOMPARE(debugOnly(core.messages()), QStringList());
}

void TestCoreStartup::startupLogInOrder()
{
    CoreProcess core;
    prepare(core);
    QVERIFY(core.writeFile(QStringLiteral("nordel.core.cfg.xml"),
                           "<Brenmor tcpPort=\"0\"><connection pluginLibrary=\"plugin_recording.dll\""
                           " fastMode=\"\" password=\"73\"/></Brenmor>"));
    const QDateTime started = QDateTime::currentDateTime();
    core.start({QStringLiteral("debug")});
    QVERIFY(core.waitForTrace(QStringLiteral("checkPortState")));

    const quint16 port = core.announcedPort();
    QVERIFY(port != 0);
    const QStringList expected{
        QStringLiteral("\"Nordel.CORE\" \"%1\"").arg(QCoreVersion::version()),
        QStringLiteral("Read local config"),
        configLoaded,
        QStringLiteral("PlugIn path= \"plugin_recording.dll\""),
        QStringLiteral("Загрузка драйвера прошла успешно. Plugin name:     \"Nordel.CORE.Recording\""),
        QStringLiteral("                                  Plugin version:  \"recording\""),
        QStringLiteral("Start server"),
        QStringLiteral("Сервер запущен. Ожидание  клиентского подключения"),
        QStringLiteral("Сервер запущен в режиме TCP: \"127.0.0.1\" : %1").arg(port),
        QStringLiteral("Включен режим  fastMode - сервер не будет автоматически контролировать "
                       "состояние ККМ."),
    };
    QCOMPARE(core.messages(), expected);

    for (const QString &line : core.consoleLines()) {
        bool matched = false;
        CoreProcess::stripPrefix(line, &matched);
        QVERIFY2(matched, qPrintable(line));
        const QDateTime stamp = QDateTime::fromString(line.mid(1, 21),
                                                      QStringLiteral("yyyyMMdd hh:mm:ss.zzz"));
        QVERIFY2(qAbs(stamp.secsTo(started)) < 120, qPrintable(line));
    }
    // The device password never reaches a log line.
    const QStringList fileLines = CoreProcess::readLog(
            QDir(core.defaultLogFolder()).filePath(CoreProcess::logFileName("protocol-")));
    QCOMPARE(fileLines, core.consoleLines());
    // Looked for in the texts alone: a time stamp or the port the system
    // chose may hold the same two digits.
    for (const QString &line : fileLines) {
        const QString text = CoreProcess::stripPrefix(line).remove(QString::number(port));
        QVERIFY2(!text.contains(QStringLiteral("73")), qPrintable(line));
    }
}

void TestCoreStartup::logPath_data()
{
    QTest::addColumn<QString>("argument"); // "@" stands for the test's own folder
    QTest::addColumn<QString>("folder");   // relative to the working folder; "" the default

    QTest::newRow("absolute, no separator") << "logpath=@/own/logs" << "@/own/logs";
    QTest::newRow("absolute, separator") << "logpath=@/own/logs/" << "@/own/logs";
    QTest::newRow("relative to the working folder") << "logpath=mylogs" << "mylogs";
    QTest::newRow("empty: the default") << "logpath=" << "";
}

// A folder given at start receives the log at once, from the line that
// reports it on.
void TestCoreStartup::logPath()
{
    QFETCH(QString, argument);
    QFETCH(QString, folder);

    CoreProcess core;
    prepare(core);
    const QString own = core.tmpPath(QStringLiteral("x"));
    argument.replace(QLatin1Char('@'), own);
    folder.replace(QLatin1Char('@'), own);
    const QString target = folder.isEmpty() ? core.defaultLogFolder() : core.workPath(folder);
    core.start({QStringLiteral("debug"), argument});
    QVERIFY(core.waitForTrace(QStringLiteral("checkPortState")));

    const QStringList lines = CoreProcess::readLog(
            QDir(target).filePath(CoreProcess::logFileName("protocol-")));
    QVERIFY2(lines.size() >= 2, qPrintable(lines.join('\n')));
    QVERIFY2(CoreProcess::stripPrefix(lines.first()).startsWith("Use logpath")
                     || folder.isEmpty(), qPrintable(lines.first()));
    QCOMPARE(lines.last(), core.consoleLines().last());
    QVERIFY(QFileInfo(QDir(target).filePath(CoreProcess::logFileName("protocol-xml-"))).isFile());

    // The lines before the switch stay in the default folder.
    const QStringList before = CoreProcess::readLog(
            QDir(core.defaultLogFolder()).filePath(CoreProcess::logFileName("protocol-")));
    QCOMPARE(CoreProcess::stripPrefix(before.first()),
             QStringLiteral("\"Nordel.CORE\" \"%1\"").arg(QCoreVersion::version()));
}

QTEST_GUILESS_MAIN(TestCoreStartup)
#include "tst_corestartup.moc"
