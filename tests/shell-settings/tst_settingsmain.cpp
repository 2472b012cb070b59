// The settings window as the main window opens it: behind the password, a
// new window each time, its saved settings handed to the engine, its core
// configuration answered by the main window's restart of the core.
#include "coreprocess.h"
#include "fakecore.h"
#include "localport.h"
#include "logcapture.h"
#include "mainconsole.h"
#include "nextmodal.h"
#include "settingsfolder.h"
#include "settingswindows.h"
#include "shtrihemulator.h"
#include "xsettings.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QDomDocument>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QComboBox>
#include <QSpinBox>
#include <QTableView>
#include <QTabWidget>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// The administrator password that writeIni puts into every test's settings file and that
// openSettings types into the password prompt. The "wrong password" row differs from it only in
// its last character.
const QString password = QStringLiteral("Админ1");

// The tray texts the main window showed while the action ran.
QStringList trayTextsDuring(const std::function<void()> &action)
{
    // The capture is created before the action runs, so it collects every log line the action
    // produces. It ends with this function's scope.
    const LogCapture log;
    action();
    QStringList texts;
    for (const QString &line : log.lines()) {
        // A tray line carries the text after `Text= "`, which is 7 characters long, and chopped(1)
        // drops the line's last character, the closing quote. For example, `showMessageInTray
        // Text= "Done"` yields Done.
        const int at = line.indexOf(QLatin1String("Text= \""));
        if (at >= 0 && line.contains(QLatin1String("showMessageInTray")))
            texts << line.mid(at + 7).chopped(1);
    }
    return texts;
}

// A request holding only a Beep element, used as a probe of whether a core answers on a given
// port.
const QByteArray beepRequest =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<ControlProtocol messageType=\"request\"><Beep/></ControlProtocol>";

// The error id of a core's answer, or -1 when no core answered.
int beepError(int port)
{
    // exchange waits up to 5000 ms for an answer. When nothing parsable comes back, setContent
    // fails and the result is -1. applyRestartsTheKeptCore reads -1 as no core on that port.
    QDomDocument answer;
    if (!answer.setContent(exchange(quint16(port), beepRequest, 5000)))
        return -1;
    // The id attribute of the answer's error element, or -1 when the attribute is missing. In
    // applyRestartsTheKeptCore, 0 is the answer of a core with a working register, and a positive
    // id is the answer of a running core whose register is missing.
    return answer.documentElement().firstChildElement("error").attribute("id", "-1").toInt();
}

// The core program and its Shtrih-M plug-in installed where the keeper
// starts them from.
bool installCore(const QString &folder, const QByteArray &configuration)
{
    // The three steps are joined with &&, so the first failure skips the rest and makes the whole
    // result false.
    const QDir core(folder);
    return QFile::copy(QStringLiteral(NORDEL_CORE_PROGRAM), core.filePath("Nordel.CORE"))
           && QFile::copy(QStringLiteral(SHTRIH_PLUGIN_FILE), core.filePath("libplugin_shtrih_brenmor.so"))
           && SettingsFolder::writeFile(core.filePath("nordel.core.cfg.xml"), configuration);
}

} // namespace

// Each test gets a fresh settings folder in init. The main console is made either by openSettings,
// on first use, or directly by a test. cleanup destroys it before the folder.
class TstSettingsMain : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void openingNeedsPassword_data();
    void openingNeedsPassword();
    void savedSettingsReachEngine_data();
    void savedSettingsReachEngine();
    void applyWithoutRestart_data();
    void applyWithoutRestart();
    void applyRestartsTheKeptCore();
    void clearHistoryFromSettings();

private:
    void writeIni(const QString &host);
    XSettings *openSettings();
    template<class T> T *widget(XSettings *window, const char *name)
    {
        // A missing name ends the whole run through qFatal, because callers use the returned
        // pointer at once.
        T *found = window->findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("no widget %s", name);
        return found;
    }
    void finishEdit(QWidget *edit, const QString &text);

    // Owns the temporary settings tree that init creates and writeIni fills.
    std::unique_ptr<SettingsFolder> folder;
    // Reset first in cleanup, so the main window and its settings windows are gone before the
    // folder they read is removed.
    std::unique_ptr<MainConsole> console;
};

void TstSettingsMain::init()
{
    // A new folder for each test, so no saved setting carries over between rows.
    folder = std::make_unique<SettingsFolder>();
    QVERIFY(folder->isValid());
    // Every test starts on the local host. applyWithoutRestart writes the file again with its
    // row's host.
    writeIni(QStringLiteral("127.0.0.1"));
}

void TstSettingsMain::cleanup()
{
    console.reset();
    folder.reset();
}

// No core is installed, so the keeper starts none; port 1 answers nothing.
void TstSettingsMain::writeIni(const QString &host)
{
    // Overwrites the whole ini, so any earlier OSettings::save in the same test is lost unless it
    // comes after this call.
    QVERIFY(folder->writeIni(QStringLiteral("[Connect]\nhost=%1\nport=1\npswd=%2\n")
                                 .arg(host, password)
                                 .toUtf8()));
}

XSettings *TstSettingsMain::openSettings()
{
    // The console is made only once, so a second opening in the same test happens on the same main
    // window. openingNeedsPassword relies on this when it checks that the second window is new.
    if (!console)
        console = std::make_unique<MainConsole>();
    // The answer is set up before the trigger, which opens the password prompt it fills in.
    NextModal::enterText(password);
    console->findChild<QAction *>(QStringLiteral("callSettings"))->trigger();
    const QList<XSettings *> windows = console->findChildren<XSettings *>();
    // The last settings window found, which is the one this call opened when an earlier window
    // still exists. The result is null when no window was made.
    return windows.isEmpty() ? nullptr : windows.last();
}

void TstSettingsMain::finishEdit(QWidget *edit, const QString &text)
{
    // Brings the edit's tab forward, so the keys reach a visible widget.
    SettingsWindows::showTabOf(edit);
    // Selecting everything first makes the typed text replace the old value instead of adding to
    // it. Any widget that is not a line edit is treated as a spin box.
    if (auto *line = qobject_cast<QLineEdit *>(edit))
        line->selectAll();
    else
        qobject_cast<QAbstractSpinBox *>(edit)->selectAll();
    QTest::keyClicks(edit, text);
    // Return ends the edit. This is what makes a spin box take typed digits as its value, for
    // example sbPort taking a port number.
    QTest::keyClick(edit, Qt::Key_Return);
}

void TstSettingsMain::openingNeedsPassword_data()
{
    QTest::addColumn<QString>("entry"); // empty: the prompt is cancelled
    QTest::addColumn<bool>("opened");
    QTest::newRow("right password") << password << true;
    QTest::newRow("wrong password") << "Админ2" << false;
    QTest::newRow("cancelled") << QString() << false;
}

void TstSettingsMain::openingNeedsPassword()
{
    QFETCH(QString, entry);
    QFETCH(bool, opened);
    console = std::make_unique<MainConsole>();
    NextModal *box = nullptr;
    // The handler runs on the password prompt. Before answering, it arms an accept for a message
    // box that may follow within 2000 ms, so the wrong-password box closes by itself.
    NextModal *prompt = NextModal::act([&](QWidget *dialog) {
        box = NextModal::accept(2000); // the wrong-password box, if any
        auto *input = qobject_cast<QInputDialog *>(dialog);
        if (entry.isEmpty()) {
            input->reject();
            return;
        }
        input->setTextValue(entry);
        input->accept();
    });
    console->findChild<QAction *>(QStringLiteral("callSettings"))->trigger();
    QVERIFY(prompt->done());
    // Disarmed so that an unused accept does not answer some later modal window.
    box->disarm();
    const QList<XSettings *> windows = console->findChildren<XSettings *>();
    // Only the right password makes a window. A wrong password and a cancelled prompt both leave
    // none.
    QCOMPARE(windows.size(), opened ? 1 : 0);
    if (!opened)
        return;
    XSettings *first = windows.first();
    QVERIFY(first->isVisible());
    QCOMPARE(first->parentWidget(), console.get());
    QCOMPARE(first->windowModality(), Qt::WindowModal);

    // Each opening builds a new window on the file as it is then.
    QMetaObject::invokeMethod(widget<QDialogButtonBox>(first, "buttonBox")->button(QDialogButtonBox::Close),
                              "click");
    // The file changes after the first window has closed. The second window must show kkm_changed,
    // which proves it reads the file when it opens.
    OSettings changed;
    changed.frId = QStringLiteral("kkm_changed");
    QVERIFY(changed.save());
    XSettings *second = openSettings();
    QVERIFY(second && second != first);
    QVERIFY(second->isVisible());
    QCOMPARE(widget<QLineEdit>(second, "leFRId")->text(), QStringLiteral("kkm_changed"));
}

void TstSettingsMain::savedSettingsReachEngine_data()
{
    QTest::addColumn<bool>("restoreDefaults");
    QTest::newRow("Save") << false;
    QTest::newRow("Restore defaults") << true;
}

// Once saved, the engine's status requests go to the saved core, and its
// internal task files and exports to the saved folder, which nothing else
// knows of.
void TstSettingsMain::savedSettingsReachEngine()
{
    // Both rows type the same folder and port. They differ only in which button commits them.
    QFETCH(bool, restoreDefaults);
    FakeCore core;
    XSettings *window = openSettings();
    QVERIFY(window);
    const QString newFolder = folder->path("new-tasks");
    // Points the engine at a folder that exists only under this path, so any files that appear
    // there come from the engine.
    finishEdit(widget<QLineEdit>(window, "lePath"), newFolder);
    // The fake core's own port, so the engine's status requests can be seen in core.commands().
    finishEdit(widget<QSpinBox>(window, "sbPort"), QString::number(core.port()));
    const QDialogButtonBox::StandardButton button =
        restoreDefaults ? QDialogButtonBox::RestoreDefaults : QDialogButtonBox::Save;
    QTest::mouseClick(widget<QDialogButtonBox>(window, "buttonBox")->button(button), Qt::LeftButton);
    // Restore defaults also keeps the typed folder, so both rows find newFolder in the file.
    QCOMPARE(OSettings().path, newFolder);

    const auto internalFiles = [&] {
        return QDir(newFolder).entryList({QStringLiteral("internal*")}, QDir::Files);
    };
    // The engine moves to the new folder on its own schedule, hence the waits of up to 30 s for
    // its internal files and its export.
    QTRY_VERIFY_WITH_TIMEOUT(!internalFiles().isEmpty(), 30000);
    // The engine's register values export moved along.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(QDir(newFolder).filePath("kkmInfo.ini")), 30000);
    // Restore defaults returns the port to 20000, so the fake core never hears from the engine in
    // that row.
    if (restoreDefaults)
        return; // the port went back to 20000
    QTRY_VERIFY_WITH_TIMEOUT(!core.commands().isEmpty(), 30000);
}

void TstSettingsMain::applyWithoutRestart_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("coreFolder");
    QTest::addColumn<int>("restarts");
    QTest::addColumn<QString>("text");
    // The core program put in place without the run bit; none when empty.
    QTest::addColumn<QByteArray>("coreProgram");

    // Each row pairs a setup with the number of sigRestartBrenmor emissions and the one tray text
    // that the Apply button must produce.
    QTest::newRow("core on another computer")
        << "192.0.2.7" << true << 1 << XSettings::configWrittenNotRestartedText << QByteArray();
    QTest::newRow("no core folder")
        << "127.0.0.1" << false << 0 << XSettings::configNotWrittenText << QByteArray();
    QTest::newRow("register switched off")
        << "127.0.0.1" << true << 1 << XSettings::configWrittenNotRestartedText << QByteArray();
    // The keeper tries, and no core runs.
    QTest::newRow("core cannot run") << "127.0.0.1" << true << 1
                                     << XSettings::configWrittenCoreNotStartedText
                                     << QByteArray("#!/bin/sh\nexit 0\n");
}

void TstSettingsMain::applyWithoutRestart()
{
    QFETCH(QString, host);
    QFETCH(bool, coreFolder);
    QFETCH(int, restarts);
    QFETCH(QString, text);
    QFETCH(QByteArray, coreProgram);
    writeIni(host);
    // Only this row also turns the register off in the saved file, on top of writing the host.
    if (QByteArray(QTest::currentDataTag()) == "register switched off") {
        OSettings off;
        off.isUseKkm = false;
        QVERIFY(off.save());
    }
    // Without the core folder there is nowhere to write the configuration. The row therefore
    // expects no restart, the not-written text, and no configuration file.
    if (!coreFolder)
        QVERIFY(QDir(folder->corePath()).removeRecursively());
    if (!coreProgram.isEmpty()) {
        const QString program = folder->corePath(QStringLiteral("Nordel.CORE"));
        QVERIFY(SettingsFolder::writeFile(program, coreProgram));
        // Owner read and write only, so the file has no execute bit and cannot be run as a
        // program.
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner));
    }
    XSettings *window = openSettings();
    QVERIFY(window);
    // The spy is connected before the click, so it counts only emissions caused by Apply.
    QSignalSpy restart(window, &XSettings::sigRestartBrenmor);

    const QStringList shown = trayTextsDuring([&] {
        QTest::mouseClick(widget<QPushButton>(window, "btnApplyConfig"), Qt::LeftButton);
    });

    QCOMPARE(restart.count(), restarts);
    // Exactly one tray message is shown, and it is the row's text.
    QCOMPARE(shown, QStringList{text});
    // The configuration file exists afterwards exactly when the core folder existed.
    QCOMPARE(QFileInfo::exists(folder->corePath("nordel.core.cfg.xml")), coreFolder);
}

// The keeper ends the running core and starts the real one again, which
// then serves on the port and talks to the register the page configured.
void TstSettingsMain::applyRestartsTheKeptCore()
{
    ShtrihEmulator emulator;
    QVERIFY(emulator.start());
    // Two different free ports. The core starts on the old one, and the page moves it to the new
    // one.
    const int oldPort = freeLocalPort();
    const int newPort = freeLocalPort();
    QVERIFY(oldPort != newPort);
    // At first the core looks for a register that is not there.
    QVERIFY(installCore(folder->corePath(),
                        QStringLiteral("<Brenmor tcpPort=\"%1\"><connection pluginLibrary=\"plugin_shtrih_brenmor.dll\" "
                                       "portName=\"/dev/null/none\" boudrate=\"115200\"/></Brenmor>")
                            .arg(oldPort)
                            .toUtf8()));
    // The saved settings name the old port, so the page starts from the port the running core
    // serves on.
    OSettings kept;
    kept.port = oldPort;
    QVERIFY(kept.save());

    XSettings *window = openSettings();
    QVERIFY(window);
    // A positive error id shows that the core is up on the old port but has no register, because
    // /dev/null/none cannot be opened.
    QTRY_VERIFY_WITH_TIMEOUT(beepError(oldPort) > 0, 30000);

    auto *speeds = widget<QComboBox>(window, "cbKkmBoudrate");
    // Selects the item whose data is 115200, the same speed the configuration file already names.
    speeds->setCurrentIndex(speeds->findData(115200));
    QLineEdit *port = widget<QComboBox>(window, "cbSerialPort")->lineEdit();
    port->selectAll();
    // Types the emulator's port path into the serial-port combo's editor, so Apply writes it into
    // the core's configuration.
    SettingsWindows::typeKeys(port, emulator.portPath());
    finishEdit(widget<QSpinBox>(window, "sbPort"), QString::number(newPort));

    const QStringList shown = trayTextsDuring([&] {
        QTest::mouseClick(widget<QPushButton>(window, "btnApplyConfig"), Qt::LeftButton);
    });
    QCOMPARE(shown, QStringList{XSettings::configAppliedText});

    // Error 0 on the new port shows that the restarted core reached the emulated register. -1 on
    // the old port shows that nothing serves there any more.
    QTRY_COMPARE_WITH_TIMEOUT(beepError(newPort), 0, 30000);
    QCOMPARE(beepError(oldPort), -1);
    QVERIFY(emulator.executedCount() > 0);
}

void TstSettingsMain::clearHistoryFromSettings()
{
    XSettings *window = openSettings();
    QVERIFY(window);
    // Adds one finished Sale exchange to the main window's history, which gives the table exactly
    // one row.
    console->slotAddToLog(QFileInfo(folder->path("tasks/1.txt")), "A",
                          "<ControlProtocol messageType=\"request\"><Sale/></ControlProtocol>",
                          "<ControlProtocol messageType=\"answer\"><error id=\"0\" text=\"\"/><Sale/></ControlProtocol>");
    const QAbstractItemModel *history = console->findChild<QTableView *>("tvQueueStatus")->model();
    QCOMPARE(history->rowCount(), 1);
    // The button sits on a tab that may be hidden, so that tab is shown before the click.
    SettingsWindows::showTabOf(widget<QPushButton>(window, "btnClearHistory"));
    QTest::mouseClick(widget<QPushButton>(window, "btnClearHistory"), Qt::LeftButton);
    // The settings window's button empties the main window's history table at once, with no
    // prompt.
    QCOMPARE(history->rowCount(), 0);
}

QTEST_MAIN(TstSettingsMain)
#include "tst_settingsmain.moc"
