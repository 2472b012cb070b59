/*
 * Starts the built Nordel.GUI as separate processes inside a fresh temporary tree per test. The
 * tests check the single-instance rule, the debug log and the stop signals. init makes the folders
 * and the default settings; start launches a copy with its own environment and keeps it in runs,
 * so cleanup can kill any copy still alive. GuiRun gathers all output, so waits and later checks
 * see everything printed so far. Copies are told apart by their output: kStarted on a full start,
 * and kWoken in the first copy when a second start wakes it.
 */
#include "guisettings.h"

#include <QtTest>

#include <csignal>
#include <memory>
#include <vector>

namespace {

// Used both for a copy to start and print, and for a waking second copy to exit.
constexpr int kStartMs = 15000;
constexpr int kStopMs = 20000;
// Long enough for a copy that would wrongly exit to have done so.
constexpr int kSettleMs = 1500;

// Printed by each copy that runs fully; a second copy that only wakes the first must not print it.
const QString kStarted = QStringLiteral("============= START WebAPI ==============");
// Printed by the first copy when a later start wakes it, and written to the log only with isDebug.
const QString kWoken = QStringLiteral("Detected run second copy of programm.");

// One start of the program, with everything it wrote so far.
struct GuiRun
{
    QProcess process;
    // readAll drains the process buffer, so everything read is kept here; without it a later
    // output() call would lose earlier text.
    QByteArray seen;

    QString output()
    {
        // Each call appends the new bytes and decodes the whole buffer, so a UTF-8 sequence split
        // between two reads decodes once it is complete.
        seen += process.readAll();
        return QString::fromUtf8(seen);
    }

    // Polls in steps of up to 100 ms. When the deadline passes or the process has exited, it reads
    // one last time, so text printed just before the exit still counts.
    bool waitForOutput(const QString &text, int msecs)
    {
        QDeadlineTimer deadline(msecs);
        while (!output().contains(text)) {
            if (deadline.hasExpired() || process.state() == QProcess::NotRunning)
                return output().contains(text);
            process.waitForReadyRead(100);
        }
        return true;
    }

    bool isRunning() const { return process.state() == QProcess::Running; }
};

} // namespace

// The built program Nordel.GUI as its users start it: one copy per computer,
// a second start that wakes the first, the debug log, the stop signals.
class TstGuiProgram : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void secondCopyWakesTheFirst_data();
    void secondCopyWakesTheFirst();
    void fullSecondCopy_data();
    void fullSecondCopy();
    void startAfterTheFirstWasKilled();
    void unreachableBlockStartsFullCopies();
    void stopSignalEndsTheProgram_data();
    void stopSignalEndsTheProgram();

private:
    GuiRun &start(const QStringList &arguments = {});
    void writeSettings(bool isSingleApp);
    QString logFile() const;
    static void endWith(GuiRun &run, int signal);
    void secondCopyExits(GuiRun &first);

    // Held by pointer so init can replace it; the replaced QTemporaryDir removes its folder when
    // destroyed.
    std::unique_ptr<QTemporaryDir> root;
    // Kept apart from root so unreachableBlockStartsFullCopies can point TMPDIR at a file before
    // starting copies.
    QString tmpDir;
    // Each run is held by pointer, so references returned by start stay valid as the vector grows.
    std::vector<std::unique_ptr<GuiRun>> runs;
};

void TstGuiProgram::init()
{
    root = std::make_unique<QTemporaryDir>();
    QVERIFY(root->isValid());
    for (const char *folder : {"tmp", "home", "gui", "tasks"})
        QVERIFY(QDir(root->path()).mkpath(QLatin1String(folder)));
    tmpDir = QDir(root->path()).filePath("tmp");
    // Each test starts with isSingleApp on; fullSecondCopy rewrites the settings to change it.
    writeSettings(true);
}

void TstGuiProgram::cleanup()
{
    for (auto &run : runs) {
        if (run->isRunning()) {
            run->process.kill();
            run->process.waitForFinished(kStopMs);
        }
    }
    // Clearing after the kills means no test sees the runs of an earlier one.
    runs.clear();
}

void TstGuiProgram::writeSettings(bool isSingleApp)
{
    // A core address that nothing answers and that the keeper leaves alone.
    writeGuiSettings(QDir(root->path()).filePath("gui"),
                     {{"Connect/host", "127.0.0.2"},
                      {"Connect/port", 1},
                      {"Connect/path", QDir(root->path()).filePath("tasks")},
                      {"Other/isSingleApp", isSingleApp}});
}

QString TstGuiProgram::logFile() const
{
    // The log lies under TMPDIR, which start points at tmpDir, and is named after today's date in
    // yyyyMMdd form.
    return QDir(root->path()).filePath(
        QStringLiteral("tmp/Quorvia/Nordel.GUI/logs/protocol-%1.log")
            .arg(QDate::currentDate().toString("yyyyMMdd")));
}

GuiRun &TstGuiProgram::start(const QStringList &arguments)
{
    // The run is stored before starting, so cleanup also covers a copy whose start went wrong.
    runs.push_back(std::make_unique<GuiRun>());
    GuiRun &run = *runs.back();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TMPDIR", tmpDir);
    environment.insert("HOME", QDir(root->path()).filePath("home"));
    environment.insert("XDG_CONFIG_HOME", QDir(root->path()).filePath("home/.config"));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    run.process.setProcessEnvironment(environment);
    run.process.setWorkingDirectory(QDir(root->path()).filePath("gui"));
    run.process.setProcessChannelMode(QProcess::MergedChannels);
    run.process.start(QStringLiteral(NORDEL_GUI_PROGRAM), arguments);
    // A copy that fails to start shows up in the next waitForOutput, which returns false once the
    // process is NotRunning.
    run.process.waitForStarted(kStartMs);
    return run;
}

// Uses ::kill so that SIGINT as well as SIGTERM can be sent. A handled signal must give a normal
// exit with code 0.
void TstGuiProgram::endWith(GuiRun &run, int signal)
{
    ::kill(pid_t(run.process.processId()), signal);
    QVERIFY2(run.process.waitForFinished(kStopMs), "the program did not end on a stop signal");
    QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.process.exitCode(), 0);
}

// A copy started now only wakes `first`, opens no window and exits with 0.
void TstGuiProgram::secondCopyExits(GuiRun &first)
{
    GuiRun &second = start();
    QVERIFY(second.process.waitForFinished(kStartMs));
    QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.process.exitCode(), 0);
    QVERIFY(second.output().contains(QStringLiteral("Critical: Программа уже запущена...")));
    QVERIFY(!second.output().contains(kStarted));
    // The wake must reach the copy that is already running.
    QVERIFY(first.waitForOutput(kWoken, kStartMs));
}

void TstGuiProgram::secondCopyWakesTheFirst_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("logged");
    // Only the exact, separate argument isDebug turns on the log; other spellings leave the log
    // empty.
    QTest::newRow("isDebug") << QStringList{"isDebug"} << true;
    QTest::newRow("other case") << QStringList{"isdebug"} << false;
    QTest::newRow("with a dash") << QStringList{"-isDebug"} << false;
    QTest::newRow("no switch") << QStringList{} << false;
    QTest::newRow("hidden, isDebug") << QStringList{"hide", "isDebug"} << true;
}

void TstGuiProgram::secondCopyWakesTheFirst()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, logged);
    GuiRun &first = start(arguments);
    QVERIFY(first.waitForOutput(kStarted, kStartMs));
    secondCopyExits(first);
    endWith(first, SIGTERM);

    QFile log(logFile());
    // A missing log file reads as an empty string, so the rows without logging pass whether or not
    // the file exists.
    const QString lines = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    QCOMPARE(lines.contains(kWoken), logged);
    // Nothing said while the window was being built reaches the file.
    QVERIFY(!lines.contains(QStringLiteral("START")));
    if (!logged)
        QVERIFY(lines.isEmpty());
}

void TstGuiProgram::fullSecondCopy_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("isSingleApp");
    // Each row lets a second full copy run: the isUpdate argument despite isSingleApp on, or
    // isSingleApp turned off.
    QTest::newRow("isUpdate") << QStringList{"isUpdate"} << true;
    QTest::newRow("isSingleApp off") << QStringList{} << false;
}

void TstGuiProgram::fullSecondCopy()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, isSingleApp);
    writeSettings(isSingleApp);
    GuiRun &first = start();
    QVERIFY(first.waitForOutput(kStarted, kStartMs));
    GuiRun &second = start(arguments);
    QVERIFY(second.waitForOutput(kStarted, kStartMs));
    QTest::qWait(kSettleMs);
    QVERIFY(second.isRunning());
    // Running both copies fully is not enough; the first copy must also never have been woken.
    QVERIFY(!first.output().contains(kWoken));
    endWith(second, SIGTERM);
    endWith(first, SIGTERM);
}

void TstGuiProgram::startAfterTheFirstWasKilled()
{
    GuiRun &killed = start();
    QVERIFY(killed.waitForOutput(kStarted, kStartMs));
    // SIGKILL leaves the copy no chance to release its single-instance block.
    killed.process.kill();
    QVERIFY(killed.process.waitForFinished(kStopMs));

    // The block the killed copy left behind does not count as a running copy.
    GuiRun &next = start();
    QVERIFY(next.waitForOutput(kStarted, kStartMs));
    QTest::qWait(kSettleMs);
    QVERIFY(next.isRunning());
    // The copy that took over the stale block now counts as the running copy.
    secondCopyExits(next);
    endWith(next, SIGTERM);

    // The taken-over block went with the copy that ended normally.
    GuiRun &last = start();
    QVERIFY(last.waitForOutput(kStarted, kStartMs));
    endWith(last, SIGTERM);
}

void TstGuiProgram::unreachableBlockStartsFullCopies()
{
    // A file where the temporary folder must be: the block can be neither
    // made nor reached, and a copy that cannot tell runs rather than refuse.
    tmpDir = QDir(root->path()).filePath("blocker");
    {
        // Creating an empty file where TMPDIR points keeps the program from making folders there.
        QFile blocker(tmpDir);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    GuiRun &first = start();
    QVERIFY(first.waitForOutput(kStarted, kStartMs));
    // The failed check is reported, yet the copy still starts fully.
    QVERIFY(first.output().contains(QStringLiteral("Single instance check failed")));
    GuiRun &second = start();
    QVERIFY(second.waitForOutput(kStarted, kStartMs));
    QTest::qWait(kSettleMs);
    QVERIFY(second.isRunning());
    endWith(second, SIGTERM);
    endWith(first, SIGTERM);
}

void TstGuiProgram::stopSignalEndsTheProgram_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TstGuiProgram::stopSignalEndsTheProgram()
{
    QFETCH(int, signal);
    GuiRun &run = start({"hide"});
    QVERIFY(run.waitForOutput(kStarted, kStartMs));
    endWith(run, signal);
    // A stop signal closes without asking, but in order: the next start is a
    // first copy again.
    GuiRun &next = start();
    QVERIFY(next.waitForOutput(kStarted, kStartMs));
    QTest::qWait(kSettleMs);
    QVERIFY(next.isRunning());
    endWith(next, SIGTERM);
}

QTEST_GUILESS_MAIN(TstGuiProgram)
#include "tst_guiprogram.moc"
