// The core configuration page: the document it writes, byte for byte, read
// by the real core; the serial ports it offers; the document it shows.
#include "coreprocess.h"
#include "localport.h"
#include "logcapture.h"
#include "settingsfolder.h"
#include "settingswindows.h"
#include "shtrihcorestart.h"
#include "shtrihemulator.h"
#include "xsettings.h"

#include <QComboBox>
#include <QDomDocument>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include <memory>

namespace {

// The core's configuration file, kept in the Nordel.CORE folder.
const QString configFile = QStringLiteral("nordel.core.cfg.xml");
// A request sent to the core to prove it is really talking to the register.
const QByteArray beepRequest =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<ControlProtocol messageType=\"request\"><Beep/></ControlProtocol>";

} // namespace

class TstKkmConfigPage : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void lists();
    void shownDocument_data();
    void shownDocument();
    void appliedDocument_data();
    void appliedDocument();
    void restartConfirmed();
    void missingCoreFolder();
    void portListFollowsWhatOpens();

private:
    void open();
    void chooseData(const char *combo, const QVariant &data) const;
    void typePort(const QString &text) const;
    void typeTcpPort(int port) const;
    void apply() const;
    QStringList portItems() const;

    std::unique_ptr<SettingsFolder> folder;
    std::unique_ptr<SettingsWindows> windows;
    XSettings *window = nullptr;
};

void TstKkmConfigPage::init()
{
    // A fresh installation for every test function.
    folder = std::make_unique<SettingsFolder>();
    QVERIFY(folder->isValid());
    // The supervisor's port is 20000. appliedDocument expects it to stay unchanged, and
    // missingCoreFolder finds it in the composed document.
    QVERIFY(folder->writeIni("[Connect]\nport=20000\n"));
    windows = std::make_unique<SettingsWindows>();
    // Leaves the port list to the system unless a test sets the variable.
    qunsetenv("NORDEL_SERIAL_PORTS");
}

void TstKkmConfigPage::cleanup()
{
    // The windows go first, while the installation still exists; the folder goes last.
    window = nullptr;
    windows.reset();
    folder.reset();
}

void TstKkmConfigPage::open()
{
    window = windows->open();
    QVERIFY(window);
    auto *tabs = windows->widget<QTabWidget>("twConfig");
    tabs->setCurrentWidget(windows->widget<QWidget>("tabKkmConfig"));
}

void TstKkmConfigPage::chooseData(const char *name, const QVariant &data) const
{
    auto *combo = windows->widget<QComboBox>(name);
    // Picks the item by its data, not its position; for example, model 57 selects the item whose
    // data is 57.
    const int index = combo->findData(data);
    QVERIFY(index >= 0);
    combo->setCurrentIndex(index);
}

void TstKkmConfigPage::typePort(const QString &text) const
{
    // The port list is editable; selecting all first makes the typed text replace "Auto".
    QLineEdit *edit = windows->widget<QComboBox>("cbSerialPort")->lineEdit();
    edit->selectAll();
    SettingsWindows::typeKeys(edit, text);
}

void TstKkmConfigPage::typeTcpPort(int port) const
{
    auto *spin = windows->widget<QSpinBox>("sbPort");
    // Selecting all first makes the typed number replace the shown value.
    spin->selectAll();
    QTest::keyClicks(spin, QString::number(port));
}

void TstKkmConfigPage::apply() const
{
    QTest::mouseClick(windows->widget<QPushButton>("btnApplyConfig"), Qt::LeftButton);
}

QStringList TstKkmConfigPage::portItems() const
{
    auto *combo = windows->widget<QComboBox>("cbSerialPort");
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

void TstKkmConfigPage::lists()
{
    open();
    auto *models = windows->widget<QComboBox>("cbKkmModel");
    // The item data are model codes, not positions: item 9 holds 54, item 19 holds 71 and item 25
    // holds 78.
    QCOMPARE(models->count(), 26);
    QCOMPARE(models->currentIndex(), 0);
    QCOMPARE(models->itemText(0), QStringLiteral("ФР Штрих-М, RR Electro и совместимые"));
    QCOMPARE(models->itemData(0).toInt(), 0);
    QCOMPARE(models->itemText(9), QStringLiteral("FPrintPay-01ПТК"));
    QCOMPARE(models->itemData(9).toInt(), 54);
    QCOMPARE(models->itemText(19), QStringLiteral("АТОЛ СМ-02 ПТК / ЕНВД"));
    QCOMPARE(models->itemData(19).toInt(), 71);
    QCOMPARE(models->itemText(25), QStringLiteral("АТОЛ 15Ф"));
    QCOMPARE(models->itemData(25).toInt(), 78);

    auto *speeds = windows->widget<QComboBox>("cbKkmBoudrate");
    QStringList texts;
    QList<int> values;
    for (int i = 0; i < speeds->count(); ++i) {
        texts << speeds->itemText(i);
        values << speeds->itemData(i).toInt();
    }
    // The speeds appear in this order and are not sorted; "Auto" carries 0.
    QCOMPARE(texts, (QStringList{"Auto", "115200", "4800", "38400", "57600", "1200"}));
    QCOMPARE(values, (QList<int>{0, 115200, 4800, 38400, 57600, 1200}));
    QCOMPARE(speeds->currentIndex(), 0);

    auto *ports = windows->widget<QComboBox>("cbSerialPort");
    QVERIFY(ports->isEditable());
    QCOMPARE(ports->currentIndex(), 0);
    QCOMPARE(ports->itemText(0), QStringLiteral("Auto"));
    // "Auto" carries an empty port name.
    QVERIFY(ports->itemData(0).toString().isEmpty());
    QVERIFY(windows->widget<QPlainTextEdit>("teKkmConfig")->isReadOnly());
}

void TstKkmConfigPage::shownDocument_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("shown");

    QTest::newRow("missing") << false << QByteArray() << QString();
    // A file that is present but empty shows the automatic-mode notice; a missing file shows
    // nothing.
    QTest::newRow("empty") << true << QByteArray()
                           << "Файл конфигурации отсутствует. Настройка производится в автоматическом режиме.";
    QTest::newRow("UTF-8") << true << QByteArray("<Brenmor tcpPort=\"1\"><!-- Касса --></Brenmor>")
                           << "<Brenmor tcpPort=\"1\"><!-- Касса --></Brenmor>";
    // The text stops at the first zero byte; when that byte comes first, nothing is left and the
    // notice is shown.
    QTest::newRow("up to a zero byte") << true << QByteArray("<Brenmor/>\0tail", 15) << "<Brenmor/>";
    QTest::newRow("zero byte first") << true << QByteArray("\0<Brenmor/>", 11)
                                     << "Файл конфигурации отсутствует. Настройка производится в автоматическом режиме.";
    // The password's value is replaced by eight asterisks; the other attributes are shown as
    // written.
    QTest::newRow("password hidden")
        << true << QByteArray("<Brenmor><connection password=\"30\" portName=\"COM2\"/></Brenmor>")
        << "<Brenmor><connection password=\"********\" portName=\"COM2\"/></Brenmor>";
}

void TstKkmConfigPage::shownDocument()
{
    QFETCH(bool, present);
    QFETCH(QByteArray, content);
    QFETCH(QString, shown);
    if (present)
        QVERIFY(SettingsFolder::writeFile(folder->corePath(configFile), content));
    open();
    QCOMPARE(windows->widget<QPlainTextEdit>("teKkmConfig")->toPlainText(), shown);
}

void TstKkmConfigPage::appliedDocument_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<QString>("typedPort"); // empty: the list's "Auto"
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("tcpPort");       // 0: any free port
    QTest::addColumn<QByteArray>("current"); // the document in force
    QTest::addColumn<QString>("expected");  // %1 is the TCP port

    // The spacing is part of the expected bytes. head, tail and pad rebuild the exact layout the
    // page writes, and %1 stands for the TCP port.
    const QString head = "<Brenmor   tcpPort=\"%1\"> \n   <connection    ";
    const QString tail = "    />  \n </Brenmor>";
    const QString pad(18, ' ');
    // Model 0 uses the shtrih plug-in and every other model in these rows uses the atol54 one.
    const QString shtrih = "pluginLibrary=\"plugin_shtrih_brenmor.dll\" \n";
    const QString atol = "pluginLibrary=\"plugin_atol54_brenmor.dll\" \n";

    QTest::newRow("Shtrih-M, Auto, Auto")
        << 0 << QString() << 0 << 0 << QByteArray()
        << head + shtrih + pad + "protocol=\"2\" \n" + pad + "model=\"0\" \n" + tail;
    // Models 57, 62 and 78 write protocol 3, while models 0 and 54 write protocol 2.
    QTest::newRow("code 57 speaks protocol 3")
        << 57 << QString() << 0 << 0 << QByteArray()
        << head + atol + pad + "protocol=\"3\" \n" + pad + "model=\"57\" \n" + tail;
    QTest::newRow("code 54 speaks protocol 2")
        << 54 << QString() << 0 << 0 << QByteArray()
        << head + atol + pad + "protocol=\"2\" \n" + pad + "model=\"54\" \n" + tail;
    // A named port adds portName and boudrate lines, and the protocol line that follows is
    // indented two spaces further.
    QTest::newRow("COM3 at 115200")
        << 0 << "COM3" << 115200 << 0 << QByteArray()
        << head + shtrih + pad + "portName=\"COM3\" \n" + pad + "boudrate=\"115200\" \n" + "  " + pad
               + "protocol=\"2\" \n" + pad + "model=\"0\" \n" + tail;
    // "Auto" typed in any case means no portName attribute, the same as choosing the list's
    // "Auto".
    QTest::newRow("typed AUTO is automatic")
        << 78 << "AUTO" << 0 << 0 << QByteArray()
        << head + atol + pad + "protocol=\"3\" \n" + pad + "model=\"78\" \n" + tail;
    // The quote, the less-than sign and the ampersand of the typed name are written as entities.
    QTest::newRow("typed port with a quote")
        << 0 << "/dev/tty\"x<&" << 4800 << 0 << QByteArray()
        << head + shtrih + pad + "portName=\"/dev/tty&quot;x&lt;&amp;\" \n" + pad + "boudrate=\"4800\" \n" + "  "
               + pad + "protocol=\"2\" \n" + pad + "model=\"0\" \n" + tail;
    QTest::newRow("highest port")
        << 0 << QString() << 0 << 65535 << QByteArray()
        << head + shtrih + pad + "protocol=\"2\" \n" + pad + "model=\"0\" \n" + tail;
    // A hand-made register password and listening address stay in force.
    QTest::newRow("current document with a password")
        << 62 << QString() << 0 << 0
        << QByteArray("<Brenmor tcpPort=\"20000\" listenAddress=\"0.0.0.0\">"
                      "<connection pluginLibrary=\"plugin_shtrih_brenmor.dll\" password=\"3&quot;0\"/></Brenmor>")
        << "<Brenmor   tcpPort=\"%1\" listenAddress=\"0.0.0.0\"> \n   <connection    " + atol + pad
               + "protocol=\"3\" \n" + pad + "model=\"62\" \n" + pad + "password=\"3&quot;0\" \n" + tail;
}

// Each document is read by the real core, which binds the plug-in it names
// and listens on the port it names.
void TstKkmConfigPage::appliedDocument()
{
    QFETCH(int, model);
    QFETCH(QString, typedPort);
    QFETCH(int, speed);
    QFETCH(int, tcpPort);
    QFETCH(QByteArray, current);
    QFETCH(QString, expected);
    if (tcpPort == 0)
        tcpPort = freeLocalPort();
    if (!current.isEmpty())
        QVERIFY(SettingsFolder::writeFile(folder->corePath(configFile), current));

    open();
    QSignalSpy restart(window, &XSettings::sigRestartBrenmor);
    QSignalSpy info(window, &XSettings::sigShowInfoMessage);
    chooseData("cbKkmModel", model);
    chooseData("cbKkmBoudrate", speed);
    if (!typedPort.isEmpty())
        typePort(typedPort);
    typeTcpPort(tcpPort); // not saved: the page takes it as shown
    // The log is captured only while apply() runs.
    const QString logged = [this] {
        const LogCapture log;
        apply();
        return log.text();
    }();
    // The document goes to the log, the register password does not.
    QVERIFY(logged.contains(QString(expected.arg(tcpPort)).section('\n', 0, 2)));
    QVERIFY(!logged.contains("3&quot;0"));

    const QByteArray written = SettingsFolder::readFile(folder->corePath(configFile));
    QCOMPARE(QString::fromUtf8(written), expected.arg(tcpPort));
    const QString shown = windows->widget<QPlainTextEdit>("teKkmConfig")->toPlainText();
    // Only the register password is hidden from the screen.
    QCOMPARE(shown, QString(expected.arg(tcpPort)).replace("password=\"3&quot;0\"", "password=\"********\""));
    // One restart request and one message per press.
    QCOMPARE(restart.count(), 1);
    QCOMPARE(info.count(), 1);
    // Nobody restarted the core here.
    QCOMPARE(info.at(0).at(0).toString(), XSettings::configWrittenNotRestartedText);
    // The TCP port is written to the core's document only; the supervisor's setting is still
    // 20000.
    QCOMPARE(OSettings().port, 20000);

    QDomDocument document;
    QVERIFY(document.setContent(written));
    const QString portName = document.documentElement().firstChildElement("connection").attribute("portName");
    // attribute() gives an empty string when portName is absent, which is what "Auto" and "AUTO"
    // must produce.
    QCOMPARE(portName, typedPort.compare("auto", Qt::CaseInsensitive) == 0 ? QString() : typedPort);

    const QString plugin = document.documentElement().firstChildElement("connection").attribute("pluginLibrary");
    CoreProcess core;
    QVERIFY(core.isValid());
    // Installs the recording plug-in under the name the document gives, without ".dll", so that
    // the core's trace shows which plug-in it bound.
    QVERIFY(core.installPlugin(QStringLiteral(NORDEL_RECORDING_PLUGIN), QString(plugin).remove(".dll")));
    QVERIFY(core.writeFile(configFile, written));
    core.start();
    // Waits up to 30000 ms for the core to announce its port.
    QVERIFY(core.waitFor([&core] { return core.announcedPort() != 0; }, 30000));
    QCOMPARE(int(core.announcedPort()), tcpPort);
    // On failure, the whole trace is printed.
    QVERIFY2(core.trace().contains("init;pluginLibrary=" + plugin), qPrintable(core.trace().join(", ")));
}

void TstKkmConfigPage::restartConfirmed()
{
    open();
    QSignalSpy info(window, &XSettings::sigShowInfoMessage);
    // The slot answers within the press, so the message says the configuration was applied.
    connect(window, &XSettings::sigRestartBrenmor, window, &XSettings::slotBrenmorRestarted);
    apply();
    QCOMPARE(info.count(), 1);
    QCOMPARE(info.at(0).at(0).toString(), XSettings::configAppliedText);
    // The next press claims nothing it was not told.
    disconnect(window, &XSettings::sigRestartBrenmor, window, &XSettings::slotBrenmorRestarted);
    apply();
    QCOMPARE(info.at(1).at(0).toString(), XSettings::configWrittenNotRestartedText);
}

void TstKkmConfigPage::missingCoreFolder()
{
    // Without the core's folder the document cannot be written.
    QVERIFY(QDir(folder->corePath()).removeRecursively());
    open();
    QSignalSpy restart(window, &XSettings::sigRestartBrenmor);
    QSignalSpy info(window, &XSettings::sigShowInfoMessage);
    apply();
    // Nothing was written, so no restart is requested.
    QCOMPARE(restart.count(), 0);
    QCOMPARE(info.count(), 1);
    QCOMPARE(info.at(0).at(0).toString(), XSettings::configNotWrittenText);
    // The composed document stays on the page, to be copied by hand.
    QVERIFY(windows->widget<QPlainTextEdit>("teKkmConfig")->toPlainText().startsWith("<Brenmor   tcpPort=\"20000\">"));
    // The press does not create the missing folder.
    QVERIFY(!QFileInfo::exists(folder->corePath()));
}

void TstKkmConfigPage::portListFollowsWhatOpens()
{
    ShtrihEmulator emulator;
    QVERIFY(emulator.start());
    const QString register_ = emulator.portPath();
    // Lists the emulator's port through the variable the page reads for its port list.
    qputenv("NORDEL_SERIAL_PORTS", register_.toUtf8());
    open();
    QStringList items = portItems();
    // "Auto" first and the register exactly once, at the end.
    QCOMPARE(items.first(), QStringLiteral("Auto"));
    QCOMPARE(items.count(register_), 1);
    QCOMPARE(items.last(), register_);
    // Deleted on the next event loop; the next open() makes a new window anyway.
    window->deleteLater();

    // A port the core is talking on is busy and not offered.
    CoreProcess core;
    QVERIFY(startShtrihCore(core, register_));
    // An answer to the beep proves the core holds the register's port.
    QVERIFY(!exchange(core.announcedPort(), beepRequest).isEmpty());
    open();
    items = portItems();
    QCOMPARE(items.first(), QStringLiteral("Auto"));
    // The busy port is left out; the list is printed on failure.
    QVERIFY2(!items.contains(register_), qPrintable(items.join(", ")));
}

QTEST_MAIN(TstKkmConfigPage)
#include "tst_kkmconfigpage.moc"
