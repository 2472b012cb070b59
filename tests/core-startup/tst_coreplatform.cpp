#include <QPluginLoader>
#include <QtTest>

#include "consolecodec.h"
#include "kkmplugin.h"
#include "pluginname.h"

Q_DECLARE_METATYPE(WindowsVersion)

class TestCorePlatform : public QObject
{
    Q_OBJECT

private slots:
    void consoleCodec_data();
    void consoleCodec();
    void pluginName_data();
    void pluginName();
    void loaderFindsMappedName();
};

void TestCorePlatform::consoleCodec_data()
{
    QTest::addColumn<WindowsVersion>("version");
    QTest::addColumn<QByteArray>("codec");
    QTest::newRow("32s") << WindowsVersion::Win32s << QByteArray("CP866");
    QTest::newRow("95") << WindowsVersion::Win95 << QByteArray("CP866");
    QTest::newRow("98") << WindowsVersion::Win98 << QByteArray("CP866");
    QTest::newRow("Me") << WindowsVersion::WinMe << QByteArray("Windows-1251");
    QTest::newRow("NT4") << WindowsVersion::WinNT4 << QByteArray("CP866");
    QTest::newRow("2000") << WindowsVersion::Win2000 << QByteArray("CP866");
    QTest::newRow("XP") << WindowsVersion::WinXP << QByteArray("CP866");
    QTest::newRow("2003") << WindowsVersion::Win2003 << QByteArray("Windows-1251");
    QTest::newRow("Vista") << WindowsVersion::WinVista << QByteArray("Windows-1251");
    QTest::newRow("10") << WindowsVersion::Win10 << QByteArray("Windows-1251");
    QTest::newRow("unnamed") << WindowsVersion::Unknown << QByteArray("Windows-1251");
}

void TestCorePlatform::consoleCodec()
{
    QFETCH(WindowsVersion, version);
    QFETCH(QByteArray, codec);
    QCOMPARE(windowsConsoleCodecName(version), codec);
    QVERIFY(QTextCodec::codecForName(codec));
}

void TestCorePlatform::pluginName_data()
{
    QTest::addColumn<QString>("configured");
    QTest::addColumn<QString>("loaderName");
    QTest::newRow("windows name") << "plugin_shtrih_brenmor.dll" << "plugin_shtrih_brenmor";
    QTest::newRow("upper case suffix") << "PLUGIN.DLL" << "PLUGIN";
    QTest::newRow("no suffix") << "plugin_atol54_brenmor" << "plugin_atol54_brenmor";
    QTest::newRow("path") << "/opt/kkm/plugin_x.dll" << "/opt/kkm/plugin_x";
    QTest::newRow("suffix inside") << "plugin.dll.bak" << "plugin.dll.bak";
    QTest::newRow("only suffix") << ".dll" << "";
    QTest::newRow("empty") << "" << "";
}

void TestCorePlatform::pluginName()
{
    QFETCH(QString, configured);
    QFETCH(QString, loaderName);
    QCOMPARE(pluginLoaderFileName(configured), loaderName);
}

// The test program sits in the same folder as the plug-ins, as the core does.
void TestCorePlatform::loaderFindsMappedName()
{
    QPluginLoader loader(pluginLoaderFileName(QStringLiteral("plugin_recording.dll")));
    QVERIFY2(loader.load(), qPrintable(loader.errorString()));
    KkmPlugin *plugin = qobject_cast<KkmPlugin *>(loader.instance());
    QVERIFY(plugin);
    QCOMPARE(plugin->name(), QStringLiteral("Nordel.CORE.Recording"));
}

QTEST_GUILESS_MAIN(TestCorePlatform)
#include "tst_coreplatform.moc"
