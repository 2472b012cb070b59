// The engine loop: internal polls, the folder scan with its rules, the
// removal of old answers, and the headless host program.
#include "fakecore.h"
#include "qcontrolprotocol.h"
#include "qkkmvalues.h"
#include "testengine.h"

#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <thread>

namespace {

// A three-line receipt task whose lines the tests expect to turn into the three commands of
// kReceiptCommands, in that order.
const QByteArray kReceipt("b;0;Иванов;\ns;Молоко;45.50;2;1;1;\nt;91;0;\n");
const QStringList kReceiptCommands{"OpenCheck", "Sale", "CloseCheck"};

// A task file whose sender last wrote it at the given moment.
void writeTaskAt(const QString &path, const QByteArray &content, const QDateTime &modified)
{
    // QVERIFY inside a void helper only returns from the helper; the failure is still recorded,
    // but the calling test runs on.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    // The data must reach the disk before the time is set; otherwise writing the buffer at close
    // would stamp the file with the current time and undo the backdating.
    QVERIFY(file.flush());
    QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

// A task file as a sender leaves it: written some seconds ago.
void writeTask(const QString &path, const QByteArray &content, int ageSecs = 10)
{
    // The default age of ten seconds is old enough that the scan treats the file as finished and
    // takes it.
    writeTaskAt(path, content, QDateTime::currentDateTime().addSecs(-ageSecs));
}

QStringList filesIn(const QString &folder, const QString &pattern)
{
    // Files only, sorted by name, so comparisons against literal lists are stable.
    return QDir(folder).entryList({pattern}, QDir::Files, QDir::Name);
}

int lineCount(const QString &path)
{
    QFile file(path);
    // Returns -1 when the file cannot be opened, so a missing answer file fails a comparison
    // against any expected count, including zero.
    return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : -1;
}

QDomDocument document(const QByteArray &text)
{
    // setContent's result is ignored, so text that does not parse yields an empty document rather
    // than an error.
    QDomDocument result;
    result.setContent(text);
    return result;
}

// The engine with its register model in reach.
class LoopEngine : public TestEngine
{
public:
    // Points the engine at the fake core on the local host and at the folder from the settings,
    // then prepares the loop so passes can run straight away.
    explicit LoopEngine(quint16 corePort)
    {
        setServer(QStringLiteral("127.0.0.1"), corePort, 0);
        setWorkDir(OSettings().path);
        prepareLoop();
    }
    // Feeds a status answer straight into the register-values parser, so the model's online state
    // is set without any request reaching the core.
    void setOnline(bool online) { kkmValues->slotParseAnswer(document(FakeCore::statusAnswer(online))); }
};

} // namespace

// Each slot drives the engine by hand, one step, scan or pass at a time; the last one runs the
// real host program as a separate process.
class TestEngineLoop : public QObject
{
    Q_OBJECT

private slots:
    void workDir_data();
    void workDir();
    void rotation_data();
    void rotation();
    void rotationFilesAdvance();
    void internalStepBringsRegisterOnline();
    void firstPassPollsThenTakesTask();
    void statusPollInterval_data();
    void statusPollInterval();
    void noPollsWithoutRegister();
    void offlineRegisterTakesNoTask_data();
    void offlineRegisterTakesNoTask();
    void scanPatternsAndOrder();
    void registerLostInTheMiddleOfAScan();
    void freshTaskFileWaits();
    void freshTaskFileTakenOnceOfAge();
    void valuesFollowTheWorkDir();
    void fileNameUniqueness_data();
    void fileNameUniqueness();
    void oldAnswersGo();
    void pauseHoldsThePass();
    void hostProgramWithoutStatusPolls();
};

void TestEngineLoop::workDir_data()
{
    QTest::addColumn<QString>("path"); // relative to the working folder
    QTest::addColumn<bool>("made");

    // An existing folder and a missing last level both succeed; only the last level is created, so
    // a missing parent makes setWorkDir fail and leaves nothing behind.
    QTest::newRow("present") << "Checks" << true;
    QTest::newRow("last level missing") << "New" << true;
    QTest::newRow("parent missing too") << "Missing/New" << false;
}

void TestEngineLoop::workDir()
{
    QFETCH(QString, path);
    QFETCH(bool, made);

    TestFolder folder;
    TestEngine engine;
    QCOMPARE(engine.setWorkDir(path), made);
    // The result is checked against the test folder's directory, which is where the relative path
    // is expected to land.
    const QString absolute = QDir(folder.dir.path()).filePath(path);
    QCOMPARE(QFileInfo(absolute).isDir(), made);
    // A relative path names one folder, not the path again inside itself.
    QVERIFY(!QFileInfo::exists(QDir(absolute).filePath(path)));
}

void TestEngineLoop::rotation_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("oldDevice");
    QTest::addColumn<QStringList>("entries");

    // The full rotation used at level 4; lower levels use a prefix of it: level 1 takes the first
    // 4 entries and level 2 the first 7.
    const QStringList four{"d;\n", "d;\n", "m;193\n", "m;195\n", "d;\n", "m;197\n", "m;199\n",
                           "d;\n", "m;201\n", "m;203\n", "d;\n", "m;205\n", "m;207\n"};
    // With the old-device setting on, the level is ignored and only the single "d;" request
    // remains.
    QTest::newRow("old device") << 4 << true << QStringList{"d;\n"};
    QTest::newRow("level 0") << 0 << false << QStringList{"d;\n"};
    QTest::newRow("level 1") << 1 << false << QStringList(four.mid(0, 4));
    QTest::newRow("level 2") << 2 << false << QStringList(four.mid(0, 7));
    QTest::newRow("level 4") << 4 << false << four;
    // Only the low 8 bits of the level count: 260 & 0xFF is 4, so the expected rotation is the
    // same as for level 4.
    QTest::newRow("level taken as 8 bits") << 260 << false << four;
}

void TestEngineLoop::rotation()
{
    QFETCH(int, level);
    QFETCH(bool, oldDevice);
    QFETCH(QStringList, entries);

    TestFolder folder({{QStringLiteral("Connect/isOldFR"), oldDevice}});
    TestEngine engine;
    engine.setRegistersLevel(level);
    QCOMPARE(engine.internalRequests, entries);
    // Setting the level also restarts the rotation at its first entry.
    QCOMPARE(engine.internalRequestIndex, 0);
}

void TestEngineLoop::rotationFilesAdvance()
{
    TestFolder folder({{QStringLiteral("Connect/isOldFR"), false}});
    TestEngine engine;
    // Level 1 gives a four-entry rotation, so five loads must wrap around to the first entry
    // again.
    engine.setRegistersLevel(1);

    QStringList written;
    for (int i = 0; i < 5; ++i) {
        // Each call writes the next rotation entry as its own request file and advances the index.
        engine.slotNeedLoadRegisters();
        QTest::qWait(3); // one request file per stamp
    }
    for (const QString &name : filesIn(folder.checks(), QStringLiteral("internalRegRequests-*.int"))) {
        QFile file(folder.inChecks(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        written << QString::fromUtf8(file.readAll());
    }
    // Read in name order: d, d, m;193, m;195, then d again once the four-entry rotation wraps.
    QCOMPARE(written, (QStringList{"d;\n", "d;\n", "m;193\n", "m;195\n", "d;\n"}));
}

void TestEngineLoop::internalStepBringsRegisterOnline()
{
    TestFolder folder;
    FakeCore core;
    LoopEngine engine(core.port());
    // Leaves one internal status request file waiting in the folder.
    engine.slotGetDeviceStatus();
    QVERIFY(!engine.isRegisterOnline());

    // The step runs the waiting request file and also sends its own status poll, which is why the
    // core sees two requests below.
    engine.runInternalStep();

    QCOMPARE(core.commands(), (QStringList{"getDeviceStatus", "getDeviceStatus"}));
    QVERIFY(engine.isRegisterOnline());
    // Every request file is consumed, and each of the two answers holds exactly one line.
    QVERIFY(filesIn(folder.checks(), QStringLiteral("*.int")).isEmpty());
    const QStringList answers = filesIn(folder.checks(), QStringLiteral("internal*.int.answer"));
    QCOMPARE(answers.size(), 2);
    for (const QString &name : answers)
        QCOMPARE(lineCount(folder.inChecks(name)), 1);
}

void TestEngineLoop::firstPassPollsThenTakesTask()
{
    TestFolder folder;
    FakeCore core;
    LoopEngine engine(core.port());
    // Written ten seconds in the past, so the scan does not hold it back as possibly unfinished.
    writeTask(folder.inChecks(QStringLiteral("1.txt")), kReceipt);
    // Captures every sigCommandDone: the first is for the status poll, the next three are for the
    // receipt's commands.
    QSignalSpy done(&engine, &XMonitoringThread::sigCommandDone);

    engine.runPass();

    // A single pass first polls the status, then runs the task; the task file is removed and its
    // answer holds one line per command.
    QCOMPARE(core.commands(), QStringList{"getDeviceStatus"} + kReceiptCommands);
    QVERIFY(!QFile::exists(folder.inChecks(QStringLiteral("1.txt"))));
    QCOMPARE(lineCount(folder.inChecks(QStringLiteral("1.txt.answer"))), 3);

    // Each command is reported with its task file as it was when taken (the
    // file is gone by now) and the task's one id.
    QCOMPARE(done.count(), 4);
    for (const QList<QVariant> &report : done)
        QVERIFY(report.at(0).value<QFileInfo>().exists());
    // The poll's report carries its own id, which differs from the id shared by all three receipt
    // commands.
    const QByteArray taskId = done.at(1).at(1).toByteArray();
    QVERIFY(taskId != done.at(0).at(1).toByteArray());
    for (int i = 1; i < 4; ++i) {
        QCOMPARE(done.at(i).at(0).value<QFileInfo>().fileName(), QStringLiteral("1.txt"));
        QCOMPARE(done.at(i).at(1).toByteArray(), taskId);
    }
}

void TestEngineLoop::statusPollInterval_data()
{
    QTest::addColumn<bool>("online");
    QTest::addColumn<int>("laterSecs");
    QTest::addColumn<bool>("pollsAgain");

    // Online, a status poll is repeated only after more than 30 seconds; offline, after more than
    // 5 seconds.
    QTest::newRow("on line, 30 s") << true << 30 << false;
    QTest::newRow("on line, 31 s") << true << 31 << true;
    QTest::newRow("off line, 5 s") << false << 5 << false;
    QTest::newRow("off line, 6 s") << false << 6 << true;
    // A clock moved backwards produces a negative interval, and no poll is sent for it.
    QTest::newRow("clock set back") << false << -100 << false;
}

void TestEngineLoop::statusPollInterval()
{
    QFETCH(bool, online);
    QFETCH(int, laterSecs);
    QFETCH(bool, pollsAgain);

    TestFolder folder;
    FakeCore core;
    // Two answers queued, one for each pass that might poll.
    for (int i = 0; i < 2; ++i)
        core.enqueue({FakeCore::statusAnswer(online), {}, 0, false});
    LoopEngine engine(core.port());
    // From here on, the engine's time only moves when clockShiftSecs is changed.
    engine.freezeClock();

    engine.runPass();
    // The first pass always polls, and its answer sets the model's online state.
    QCOMPARE(core.requests().size(), 1);
    QCOMPARE(engine.isRegisterOnline(), online);

    engine.clockShiftSecs = laterSecs;
    engine.runPass();
    QCOMPARE(core.requests().size(), pollsAgain ? 2 : 1);
}

void TestEngineLoop::noPollsWithoutRegister()
{
    // With the register turned off in the settings, neither the internal request file nor a poll
    // of the pass's own is sent.
    TestFolder folder({{QStringLiteral("Connect/isUseKkm"), false}});
    FakeCore core;
    LoopEngine engine(core.port());
    engine.slotGetDeviceStatus();

    engine.runPass();

    QVERIFY(core.requests().isEmpty());
    // The request file that slotGetDeviceStatus wrote stays unread in the folder.
    QCOMPARE(filesIn(folder.checks(), QStringLiteral("internal*")).size(), 1);
}

void TestEngineLoop::offlineRegisterTakesNoTask_data()
{
    QTest::addColumn<bool>("slipPrinter");
    QTest::newRow("slip printer off") << false;
    QTest::newRow("slip printer on") << true;
}

void TestEngineLoop::offlineRegisterTakesNoTask()
{
    QFETCH(bool, slipPrinter);
    // The result is the same whether the slip printer is on or off: an offline register blocks
    // every task.
    TestFolder folder({{QStringLiteral("Other/isUsePrinter"), slipPrinter}});
    FakeCore core;
    // The only queued answer reports the register offline, so the pass stops after its poll.
    core.enqueue({FakeCore::statusAnswer(false), {}, 0, false});
    LoopEngine engine(core.port());
    writeTask(folder.inChecks(QStringLiteral("1.txt")), kReceipt);

    engine.runPass();

    QCOMPARE(core.commands(), QStringList{"getDeviceStatus"});
    // The untaken task stays in place and can be picked up by a later pass.
    QVERIFY(QFile::exists(folder.inChecks(QStringLiteral("1.txt"))));
}

void TestEngineLoop::scanPatternsAndOrder()
{
    TestFolder folder;
    FakeCore core;
    LoopEngine engine(core.port());
    // Marked online without a poll, so runFolderScan goes straight to the tasks.
    engine.setOnline(true);
    // Patterns ignore letter case; the order is plain character order.
    writeTask(folder.inChecks(QStringLiteral("a.txt")), "g;\n");
    // In plain character order 'Z' comes before 'a', so Z.CHECK runs first and gives XReport, then
    // a.txt gives CancelCheck.
    writeTask(folder.inChecks(QStringLiteral("Z.CHECK")), "x;\n");
    // The .doc extension matches no task pattern, so the file is left untouched.
    writeTask(folder.inChecks(QStringLiteral("b.doc")), "z;\n");

    engine.runFolderScan();

    QCOMPARE(core.commands(), (QStringList{"XReport", "CancelCheck"}));
    QVERIFY(QFile::exists(folder.inChecks(QStringLiteral("b.doc"))));
}

void TestEngineLoop::registerLostInTheMiddleOfAScan()
{
    TestFolder folder;
    FakeCore core;
    // The empty answer makes the engine see the register as lost once it has sent the first task's
    // command.
    core.enqueue({{}, {}, 0, false}); // the first task's command gets no answer
    LoopEngine engine(core.port());
    engine.setOnline(true);
    writeTask(folder.inChecks(QStringLiteral("1.txt")), "g;\n");
    writeTask(folder.inChecks(QStringLiteral("2.txt")), "g;\n");

    engine.runFolderScan();

    // The scan stops at the lost register: 1.txt gets a one-line answer, and 2.txt is not sent, so
    // it stays for a later scan.
    QCOMPARE(core.commands(), QStringList{"CancelCheck"});
    QCOMPARE(lineCount(folder.inChecks(QStringLiteral("1.txt.answer"))), 1);
    QVERIFY(QFile::exists(folder.inChecks(QStringLiteral("2.txt"))));
}

void TestEngineLoop::freshTaskFileWaits()
{
    TestFolder folder;
    FakeCore core;
    LoopEngine engine(core.port());
    engine.setOnline(true);
    engine.freezeClock();
    // At the frozen time the file is 0.5 s old, too fresh to be taken.
    writeTaskAt(folder.inChecks(QStringLiteral("1.txt")), "g;\n", engine.now().addMSecs(-500));

    engine.runFolderScan();
    QVERIFY(core.commands().isEmpty());
    QVERIFY(QFile::exists(folder.inChecks(QStringLiteral("1.txt"))));

    // Moving the clock one second on makes the file 1.5 s old, and the next scan takes it; the age
    // limit therefore lies between those two values.
    engine.clockShiftSecs = 1;
    engine.runFolderScan();
    QCOMPARE(core.commands(), QStringList{"CancelCheck"});
}

void TestEngineLoop::freshTaskFileTakenOnceOfAge()
{
    TestFolder folder;
    FakeCore core;
    LoopEngine engine(core.port());
    engine.setOnline(true);
    // The real clock is used here, so the file gets old enough only while the loop keeps running
    // passes.
    writeTaskAt(folder.inChecks(QStringLiteral("1.txt")), "g;\n",
                QDateTime::currentDateTime().addMSecs(-500));

    // The loop as it runs: the first scan finds the file half a second old.
    QElapsedTimer clock;
    clock.start();
    while (!core.commands().contains(QStringLiteral("CancelCheck")) && clock.elapsed() < 10000)
        engine.runPass();
    // The task must be taken within 1.5 s of starting, so passes that find only a fresh file must
    // not pause for long before the next scan.
    QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
}

// The settings window moves the task folder while the engine runs: the
// register-values model's automatic task files follow it at the next pass.
void TestEngineLoop::valuesFollowTheWorkDir()
{
    TestFolder folder({{QStringLiteral("Connect/isAutoZReport"), true}});
    FakeCore core;
    // A status answer with the register online and modeFR 4; together with the auto-Z-report
    // setting it makes the model write its automatic task files.
    const QByteArray closedShift =
        QControlProtocol::answer(QStringLiteral("0"), QStringLiteral("Ошибок нет"),
                                 QStringLiteral("getDeviceStatus"),
                                 {{QStringLiteral("isOnline"), QStringLiteral("1")},
                                  {QStringLiteral("modeFR"), QStringLiteral("4")}})
            .toByteArray(1);
    core.enqueue({closedShift, {}, 0, false});
    LoopEngine engine(core.port());
    const QString moved = QDir(folder.dir.path()).filePath(QStringLiteral("Moved"));
    // The settings and the engine both move to the new folder before the pass, as the settings
    // window would leave them.
    folder.write({{QStringLiteral("Connect/path"), moved}});
    QVERIFY(engine.setWorkDir(moved));

    engine.runPass();
    QCOMPARE(core.commands(), QStringList{"getDeviceStatus"});
    QVERIFY(QFile::exists(QDir(moved).filePath(QStringLiteral("autoSessionOpen.txt"))));
    QVERIFY(QFile::exists(QDir(moved).filePath(QStringLiteral("kkmInfo.ini"))));
    // Nothing is written into the old Checks folder.
    QVERIFY(filesIn(folder.checks(), QStringLiteral("*")).isEmpty());
}

void TestEngineLoop::fileNameUniqueness_data()
{
    QTest::addColumn<bool>("control");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<bool>>("taken");

    // Only a name equal to the task taken just before it is rejected: a difference in letter case
    // counts as a new name, and a different name in between resets the check.
    QTest::newRow("repeat rejected") << true << QStringList{"A.txt", "A.txt"}
                                     << QList<bool>{true, false};
    QTest::newRow("letter case counts") << true << QStringList{"A.txt", "a.txt"}
                                        << QList<bool>{true, true};
    QTest::newRow("another name in between") << true << QStringList{"A.txt", "B.txt", "A.txt"}
                                              << QList<bool>{true, true, true};
    // With the control off, a repeated name is taken like any other.
    QTest::newRow("control off") << false << QStringList{"A.txt", "A.txt"}
                                 << QList<bool>{true, true};
}

void TestEngineLoop::fileNameUniqueness()
{
    QFETCH(bool, control);
    QFETCH(QStringList, names);
    QFETCH(QList<bool>, taken);

    TestFolder folder({{QStringLiteral("Connect/isControlFileName"), control}});
    FakeCore core;
    LoopEngine engine(core.port());
    engine.setOnline(true);
    QSignalSpy info(&engine, &XMonitoringThread::sigShowInfoMessage);

    for (int i = 0; i < names.size(); ++i) {
        const QString task = folder.inChecks(names.at(i));
        // A fresh file with the same name as the last one is written on each round, since the
        // previous one has already been removed.
        writeTask(task, "g;\n");
        info.clear();
        engine.runFolderScan();

        // Rejected or not, the task file is removed; only a taken task leaves an answer file,
        // which is deleted here so the next round starts clean.
        QVERIFY(!QFile::exists(task));
        QCOMPARE(QFile::remove(task + QStringLiteral(".answer")), taken.at(i));
        // A rejection is shown as exactly one info message with a fixed text, and a taken task
        // shows none.
        QCOMPARE(info.count(), taken.at(i) ? 0 : 1);
        if (!taken.at(i))
            QCOMPARE(info.at(0).at(0).toString(),
                     QStringLiteral("Внимание! Отклонена попытка повторной (ошибочной) печати чека."));
    }
    // Only taken tasks reach the core, one command each.
    QCOMPARE(core.commands().size(), taken.count(true));
}

void TestEngineLoop::oldAnswersGo()
{
    TestFolder folder;
    TestEngine engine;
    engine.setWorkDir(folder.checks());
    const QStringList internalReg{"internalRegRequests-1.int.answer"};
    const QStringList others{"1.txt.answer", "internalSRequests-1.int.answer"};
    for (const QString &name : internalReg + others)
        writeTask(folder.inChecks(name), "x;0;;\n", 0);
    writeTask(folder.inChecks(QStringLiteral("1.txt")), "g;\n", 0);

    const auto remaining = [&] { return filesIn(folder.checks(), QStringLiteral("*")); };
    const QStringList all = remaining();

    // After 499 s nothing is removed yet.
    engine.clockShiftSecs = 499;
    engine.cleanOldAnswers();
    QCOMPARE(remaining(), all);

    // After 502 s only the internalReg answer is removed; other answers last longer.
    engine.clockShiftSecs = 502;
    engine.cleanOldAnswers();
    QCOMPARE(remaining(), (QStringList{"1.txt", "1.txt.answer", "internalSRequests-1.int.answer"}));

    // After 1502 s the remaining answers are removed as well, while the task file 1.txt is never
    // touched by the cleanup.
    engine.clockShiftSecs = 1502;
    engine.cleanOldAnswers();
    QCOMPARE(remaining(), QStringList{"1.txt"});
}

void TestEngineLoop::pauseHoldsThePass()
{
    TestFolder folder;
    FakeCore core;
    LoopEngine engine(core.port());
    // The engine is paused before its pass starts.
    engine.slotPause(true);

    // The GUI thread resumes the engine while its pass waits.
    QElapsedTimer held;
    held.start();
    // Resumes after one second, and only if nothing has reached the core by then; if a request got
    // through during the pause, the engine is not resumed.
    std::thread resume([&engine, &core] {
        QThread::msleep(1000);
        if (core.requests().isEmpty())
            engine.slotPause(false);
    });
    engine.runPass();
    resume.join();

    // The pass could only finish after the resume, so it took at least the one-second wait.
    QVERIFY(held.elapsed() >= 1000);
    // After the resume the pass does its status poll; no task file is present.
    QCOMPARE(core.commands(), QStringList{"getDeviceStatus"});
}

void TestEngineLoop::hostProgramWithoutStatusPolls()
{
    TestFolder folder;
    FakeCore core;
    // Points the host program at the fake core through the settings file in the test folder.
    folder.write({{QStringLiteral("Connect/port"), core.port()}});
    // An internal status request already waiting, which the program runs even though its own polls
    // are turned off.
    writeTask(folder.inChecks(QStringLiteral("internalSRequests-1.int")), "d;\n");
    writeTask(folder.inChecks(QStringLiteral("1.txt")), "g;\n");

    QProcess host;
    host.setWorkingDirectory(folder.dir.path());
    // The disableStatus argument turns off the program's own status polls.
    host.start(QStringLiteral(NORDEL_BIN_DIR "/nordel-engine"), {QStringLiteral("disableStatus")});
    QVERIFY(host.waitForStarted(5000));

    // Waits up to 40 s, since the process has to start, poll through the existing request and then
    // take the task.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(folder.inChecks(QStringLiteral("1.txt.answer"))), 40000);
    // The status request already present ran; none of its own was written.
    QCOMPARE(core.commands(), (QStringList{"getDeviceStatus", "CancelCheck"}));
    // With polls turned off, the program writes no register request files of its own.
    QVERIFY(filesIn(folder.checks(), QStringLiteral("internalRegRequests-*")).isEmpty());
    // Each command is reported by the program's main thread, which may lag
    // behind the engine's on a loaded machine.
    QByteArray events;
    // Standard output is read as it arrives and added to events, so lines already read are not
    // lost between tries; one commandDone line is expected per command.
    QTRY_VERIFY_WITH_TIMEOUT((events += host.readAllStandardOutput()).count("commandDone\t") >= 2,
                             10000);

    host.terminate();
    // The program must stop cleanly when terminated: a normal exit with code 0.
    QVERIFY(host.waitForFinished(10000));
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QCOMPARE(host.exitCode(), 0);
    events += host.readAllStandardOutput();
    // Nothing else is reported once the program stops: exactly two commandDone lines in total.
    QCOMPARE(events.count("commandDone\t"), 2);

    // The log on standard error: the supervisor's lines under the program's
    // own name, debug lines without a level word as the engine has always
    // written them; only what the toolkit says before the program's handler
    // is in place reads otherwise.
    const QByteArray log = host.readAllStandardError();
    // The match starts at "]:", after the bracketed time stamp, so a line that is found has an
    // index above zero.
    const int first = log.indexOf("]: nordel-engine|Task engine started\n");
    QVERIFY2(first > 0, log.constData());
    // Starts at the beginning of the startup line; with no newline before it, lastIndexOf gives -1
    // and the slice starts at 0.
    const QList<QByteArray> lines = log.mid(log.lastIndexOf('\n', first) + 1).split('\n');
    // Each line needs an eight-digit date and a time with milliseconds in brackets, then the
    // program's name and a bar, and must not go on with "Debug: ".
    const QRegularExpression shape(QStringLiteral(
        "^\\[\\d{8} \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\]: nordel-engine\\|(?!Debug: )"));
    // The last element after the split is skipped here because the log ends with a newline, which
    // leaves it empty.
    for (const QByteArray &line : lines.mid(0, lines.size() - 1))
        QVERIFY2(shape.match(QString::fromUtf8(line)).hasMatch(), line.constData());
    QCOMPARE(lines.last(), QByteArray());
    // The task's command code shows up in the log with its newline written as the two characters
    // backslash and n.
    QVERIFY(log.contains(QStringLiteral("]: nordel-engine|Код команды \"g;\\n\"\n").toUtf8()));
}

QTEST_GUILESS_MAIN(TestEngineLoop)
#include "tst_engineloop.moc"
