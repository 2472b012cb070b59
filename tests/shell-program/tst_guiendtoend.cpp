/*
 * Runs the program end to end against a real core and the register emulator. It builds a temporary
 * tree where the core's folder holds links to the core program and the plugin. The core's XML
 * config names a free local port and the emulator's port, and the GUI settings name the same port
 * and a task folder. The GUI starts hidden with its own environment, and the test waits for the
 * core's port to listen. A task file is then dropped in and its printed text is checked on the
 * emulator's paper. SIGTERM must end the GUI with code 0 and close the core's port.
 */
#include "guisettings.h"
#include "localport.h"
#include "shtrihemulator.h"

#include <QtTest>

#include <csignal>

// The supervisor as it is installed: its own working folder beside the core's,
// the register on the emulator. The keeper starts the core, a task file
// dropped into the task folder is printed, and a stop ends the core too.
class TstGuiEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void taskFilePrintedThroughTheKeptCore();

private:
};

namespace {

// Time allowed for the core the GUI starts to begin listening on the port.
constexpr int kCoreUpMs = 60000;
// The engine waits a few seconds after its start and scans every few more.
constexpr int kPrintedMs = 60000;
// Bounds both the GUI's exit after SIGTERM and the closing of the core's port that follows.
constexpr int kStopMs = 20000;

// On Unix QFile::link makes a symbolic link and returns false if linkPath already exists, so each
// caller's QVERIFY fails the test on any clash.
bool link(const QString &target, const QString &linkPath)
{
    return QFile::link(target, linkPath);
}

} // namespace

void TstGuiEndToEnd::taskFilePrintedThroughTheKeptCore()
{
    ShtrihEmulator emulator;
    QVERIFY(emulator.start());
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QDir top(root.path());
    // HOME and TMPDIR are pointed at "home" and "tmp" below, so the programs write nothing outside
    // the temporary root; "tasks" is the folder named by Connect/path.
    for (const char *folder : {"tmp", "home", "Nordel.GUI", "Nordel.CORE", "tasks"})
        QVERIFY(top.mkpath(QLatin1String(folder)));
    const QDir coreDir(top.filePath("Nordel.CORE"));
    // The core sits in its own folder beside Nordel.GUI under the installed name.
    QVERIFY(link(QStringLiteral(NORDEL_CORE_PROGRAM), coreDir.filePath("Nordel.CORE")));
    QVERIFY(link(QStringLiteral(SHTRIH_PLUGIN_FILE), coreDir.filePath("libplugin_shtrih_brenmor.so")));

    const quint16 port = freeLocalPort();
    // A result of 0 is taken to mean no free port was found.
    QVERIFY(port != 0);
    {
        // The inner scope closes the file, so the config is flushed before the GUI starts the core
        // that reads it.
        QFile config(coreDir.filePath("nordel.core.cfg.xml"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        // The port path is HTML-escaped because it becomes an XML attribute value; the same port
        // goes to the GUI settings below, so the GUI talks to the core it keeps.
        config.write(QStringLiteral("<Brenmor tcpPort=\"%1\" listenAddress=\"127.0.0.1\"><connection "
                                    "pluginLibrary=\"plugin_shtrih_brenmor.dll\" portName=\"%2\" "
                                    "boudrate=\"115200\"/></Brenmor>")
                         .arg(port)
                         .arg(emulator.portPath().toHtmlEscaped())
                         .toUtf8());
    }
    writeGuiSettings(top.filePath("Nordel.GUI"), {{"Connect/host", "127.0.0.1"},
                                                  {"Connect/port", port},
                                                  {"Connect/path", top.filePath("tasks")},
                                                  {"Connect/isUseKkm", true}});

    QProcess gui;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TMPDIR", top.filePath("tmp"));
    environment.insert("HOME", top.filePath("home"));
    environment.insert("XDG_CONFIG_HOME", top.filePath("home/.config"));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    gui.setProcessEnvironment(environment);
    gui.setWorkingDirectory(top.filePath("Nordel.GUI"));
    gui.setProcessChannelMode(QProcess::MergedChannels);
    // The offscreen platform set above lets the hidden GUI run without a display.
    gui.start(QStringLiteral(NORDEL_GUI_PROGRAM), {QStringLiteral("hide")});
    QVERIFY(gui.waitForStarted());
    // If a QVERIFY returns early, the guard kills the GUI so no process outlives the test. After
    // the normal SIGTERM path the GUI is already NotRunning, and the guard does nothing.
    auto endGui = qScopeGuard([&gui] {
        if (gui.state() != QProcess::NotRunning) {
            gui.kill();
            gui.waitForFinished();
        }
    });

    // The port listening is the sign that the GUI has started the core.
    QTRY_VERIFY_WITH_TIMEOUT(isListeningLocally(port), kCoreUpMs);

    const QString task = top.filePath("tasks/hello.txt");
    {
        // The task is written under a .part name and then renamed, so the watched folder never
        // shows a half-written task file.
        QFile file(task + ".part");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("p;Привет от супервизора;\n").toUtf8());
    }
    QVERIFY(QFile::rename(task + ".part", task));
    // The .answer file beside the task shows that the task has been processed.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(task + ".answer"), kPrintedMs);
    QVERIFY(emulator.command(QStringLiteral("paper")).contains(QStringLiteral("Привет от супервизора")));

    ::kill(pid_t(gui.processId()), SIGTERM);
    QVERIFY(gui.waitForFinished(kStopMs));
    QCOMPARE(gui.exitStatus(), QProcess::NormalExit);
    QCOMPARE(gui.exitCode(), 0);
    // The supervisor took its core with it.
    QTRY_VERIFY_WITH_TIMEOUT(!isListeningLocally(port), kStopMs);
}

// The test itself needs only a QCoreApplication, since the GUI runs as a separate process.
QTEST_GUILESS_MAIN(TstGuiEndToEnd)
#include "tst_guiendtoend.moc"
