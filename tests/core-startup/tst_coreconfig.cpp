#include <QtTest>

#include "hostilexml.h"
#include "qcoreconfig.h"
#include "qcoreversion.h"
#include "qxmlguard.h"
#include "smallstack.h"

// The configuration values and the version string, checked without the program.
class TestCoreConfig : public QObject
{
    Q_OBJECT

private slots:
    void values_data();
    void values();
    void read_data();
    void read();
    void nestedFile_data();
    void nestedFile();
    void versionFromBuildDate_data();
    void versionFromBuildDate();
};

void TestCoreConfig::values_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<int>("tcpPort");
    QTest::addColumn<bool>("ssl");
    QTest::addColumn<QString>("listenAddress");
    QTest::addColumn<QString>("pluginLibrary");
    QTest::addColumn<bool>("fastMode");
    QTest::addColumn<QString>("password");

    QTest::newRow("empty document") << "" << 20000 << false << "127.0.0.1" << "" << false << "58";
    QTest::newRow("written by settings window")
            << "<Brenmor tcpPort=\"20001\"><connection pluginLibrary=\"plugin_shtrih_brenmor.dll\""
               " portName=\"COM3\" boudrate=\"115200\" protocol=\"3\" model=\"30\"/></Brenmor>"
            << 20001 << false << "127.0.0.1" << "plugin_shtrih_brenmor.dll" << false << "58";
    QTest::newRow("other root name, flags by presence")
            << "<Other tcpPort=\"1\" ssl=\"\" listenAddress=\"::1\">"
               "<connection fastMode=\"0\" password=\"30\"/></Other>"
            << 1 << true << "::1" << "" << true << "30";
    QTest::newRow("port not a number") << "<B tcpPort=\"abc\"/>" << 0 << false << "127.0.0.1"
                                       << "" << false << "58";
    QTest::newRow("empty port") << "<B tcpPort=\"\"/>" << 0 << false << "127.0.0.1" << ""
                                << false << "58";
    QTest::newRow("port past 16 bits") << "<B tcpPort=\"85536\"/>" << 85536 << false
                                       << "127.0.0.1" << "" << false << "58";
    QTest::newRow("address that does not parse stays local")
            << "<B listenAddress=\"localhost\"/>" << 20000 << false << "127.0.0.1" << ""
            << false << "58";
    QTest::newRow("open on purpose") << "<B listenAddress=\"0.0.0.0\"/>" << 20000 << false
                                     << "0.0.0.0" << "" << false << "58";
    QTest::newRow("only the first connection element")
            << "<B><connection pluginLibrary=\"a.dll\"/><connection pluginLibrary=\"b.dll\""
               " fastMode=\"\"/></B>"
            << 20000 << false << "127.0.0.1" << "a.dll" << false << "58";
    QTest::newRow("connection must be a child of the root")
            << "<B><x><connection pluginLibrary=\"a.dll\"/></x></B>"
            << 20000 << false << "127.0.0.1" << "" << false << "58";
}

void TestCoreConfig::values()
{
    QFETCH(QString, xml);
    QDomDocument document;
    if (!xml.isEmpty())
        QVERIFY(document.setContent(xml));
    const QCoreConfig config(document);
    QTEST(config.tcpPort(), "tcpPort");
    QTEST(config.ssl(), "ssl");
    QTEST(config.listenAddress().toString(), "listenAddress");
    QTEST(config.pluginLibrary(), "pluginLibrary");
    QTEST(config.fastMode(), "fastMode");
    QTEST(config.devicePassword(), "password");
}

void TestCoreConfig::read_data()
{
    QTest::addColumn<QString>("content"); // empty: no file at all; "/": a folder
    QTest::addColumn<bool>("opened");
    QTest::addColumn<QString>("pluginLibrary");

    QTest::newRow("no file") << "" << false << "";
    QTest::newRow("folder in its place") << "/" << false << "";
    QTest::newRow("malformed") << "<B><connection pluginLibrary=\"a.dll\"></B>" << true << "";
    QTest::newRow("not XML at all") << "tcpPort=1" << true << "";
    QTest::newRow("well-formed") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                    "<B><connection pluginLibrary=\"касса.dll\"/></B>\n"
                                 << true << "касса.dll";
}

void TestCoreConfig::read()
{
    QFETCH(QString, content);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QCoreConfig::defaultFileName());
    if (content == QLatin1String("/")) {
        QVERIFY(QDir().mkpath(path));
    } else if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content.toUtf8());
    }
    QFETCH(bool, opened);
    bool wasOpened = !opened; // the call must set it either way
    const QCoreConfig config(QCoreConfig::read(path, &wasOpened));
    QCOMPARE(wasOpened, opened);
    QTEST(config.pluginLibrary(), "pluginLibrary");
}

void TestCoreConfig::nestedFile_data()
{
    HostileXml::addRows({QStringLiteral("<B><connection pluginLibrary=\"a.dll\"/>%1</B>"), 1,
                         QXmlGuard::kMaxDepth});
}

// Whatever the file hides its nesting behind, the parser never gets it:
// the core starts on its defaults.
void TestCoreConfig::nestedFile()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, refused);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QCoreConfig::defaultFileName());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(input), qint64(input.size()));
    file.close();

    const QString library = onSmallStack([&path] { return QCoreConfig(QCoreConfig::read(path)).pluginLibrary(); });
    QCOMPARE(library, refused ? QString() : QStringLiteral("a.dll"));
}

void TestCoreConfig::versionFromBuildDate_data()
{
    QTest::addColumn<QString>("buildDate");
    QTest::addColumn<QString>("version");
    QTest::newRow("one-digit day padded") << "Jun  3 2018" << "5.18.6.3-windows";
    QTest::newRow("two-digit day") << "Dec 31 2026" << "5.26.12.31-windows";
    QTest::newRow("first day of the century") << "Jan  1 2000" << "5.0.1.1-windows";
    QTest::newRow("May") << "May 17 2021" << "5.21.5.17-windows";
}

void TestCoreConfig::versionFromBuildDate()
{
    QFETCH(QString, buildDate);
    // The month names are English whatever the user's locale.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    QTEST(QCoreVersion::versionFromBuildDate(buildDate), "version");
    QLocale::setDefault(QLocale::c());
}

QTEST_GUILESS_MAIN(TestCoreConfig)
#include "tst_coreconfig.moc"
