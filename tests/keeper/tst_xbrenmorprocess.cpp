// The core process keeper with a stand-in core: what it starts, where, with
// what, and what it ends.
#include "keeperfolder.h"
#include "keepertestmain.h"
#include "logcapture.h"
#include "processcontrol.h"
#include "standinrecord.h"
#include "xbrenmorprocess.h"

#include <QFile>
#include <QtTest>

#include <csignal>
#include <memory>
#include <unistd.h>

namespace {

const QString kCoreName = QStringLiteral("Nordel.CORE");
// Longer than a stop (the kill's wait and the pause after it).
constexpr int kKeeperEndMs = 8000;

// A talkative core: far more than a pipe holds.
constexpr int kChattyBytes = 4 * 1024 * 1024;

QVariantMap localSettings(const QString &host = QStringLiteral("127.0.0.1"), bool useKkm = true)
{
    return {{QStringLiteral("Connect/host"), host}, {QStringLiteral("Connect/isUseKkm"), useKkm}};
}

// A run folder with the stand-in installed as its core; null when it could
// not be made.
std::unique_ptr<KeeperFolder> standinFolder(const QVariantMap &settings = localSettings())
{
    auto folder = std::make_unique<KeeperFolder>(settings);
    if (!folder->isValid() || !folder->installCore(QStringLiteral(STANDIN_FILE)))
        return nullptr;
    return folder;
}

const QString kRefusedBySettings =
    QStringLiteral("Запуск кассового сервера отменен, т.к. это прописано в настройках.");
const QString kRefusedByArguments =
    QStringLiteral("Запуск кассового сервера отменен, т.к. это прописано в параметрах запуска.");

// Plain children of the test, ended and collected at the end of a case.
struct Children
{
    ~Children()
    {
        for (const pid_t pid : pids)
            StandinRecord::reap(pid);
    }
    pid_t spawn(const QString &program)
    {
        pids << StandinRecord::spawn(program);
        return pids.last();
    }
    QList<pid_t> pids;
};

// Sends this process's standard channels into a file while it lives, the
// way a console takes what the core writes.
class ConsoleCapture
{
public:
    explicit ConsoleCapture(const QString &path)
    {
        std::fflush(stdout);
        std::fflush(stderr);
        savedOut = ::dup(STDOUT_FILENO);
        savedErr = ::dup(STDERR_FILENO);
        file.setFileName(path);
        if (file.open(QIODevice::WriteOnly)) {
            ::dup2(file.handle(), STDOUT_FILENO);
            ::dup2(file.handle(), STDERR_FILENO);
        }
    }
    ~ConsoleCapture()
    {
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(savedOut, STDOUT_FILENO);
        ::dup2(savedErr, STDERR_FILENO);
        ::close(savedOut);
        ::close(savedErr);
    }

private:
    QFile file;
    int savedOut = -1;
    int savedErr = -1;
};

} // namespace

class TestXBrenmorProcess : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void startsTheCoreInItsFolderWithDebug();
    void endsAForeignCopyFirstAndNoOtherName();
    void restartReplacesTheCore_data();
    void restartReplacesTheCore();
    void chattyCoreIsNeverBlocked();
    void leavesEveryProcessAlone_data();
    void leavesEveryProcessAlone();
    void coreThatCannotRun_data();
    void coreThatCannotRun();
    void destructionEndsTheHeldCore();
    void autoStartOffTouchesNothing();
};

void TestXBrenmorProcess::cleanup()
{
    ProcessControl::killByName(kCoreName, 3000);
}

// The test runs with "IsDEBUG" among the program's arguments: any letter
// case gives the core its debug switch.
void TestXBrenmorProcess::startsTheCoreInItsFolderWithDebug()
{
    if (!QCoreApplication::arguments().contains(QStringLiteral("IsDEBUG")))
        QSKIP("needs the program argument IsDEBUG");
    LogCapture log;
    StandinRecord record;
    const auto folder = standinFolder();
    QVERIFY(folder);

    XBrenmorProcess keeper(nullptr);
    QVERIFY(keeper.isLocalCore());
    keeper.start();
    QVERIFY(record.waitForStarts(1));
    const pid_t core = record.started().constFirst();
    QCOMPARE(record.folderOf(core), folder->coreFolder());
    QCOMPARE(record.argumentsOf(core), QStringLiteral("debug"));
    QVERIFY(keeper.isRunning());

    keeper.stopProcess();
    QVERIFY(keeper.wait(kKeeperEndMs));
    QVERIFY(!StandinRecord::isRunning(core));

    // The start's messages in order, the stop's among them.
    const QStringList lines = log.taggedLines();
    const QString program = QDir(folder->coreFolder()).filePath(kCoreName);
    int at = 0;
    for (const QString &expected : {QStringLiteral("warning|Go to start"),
                                    QStringLiteral("XBrenmorProcess::run() FPath=%1").arg(program),
                                    QStringLiteral("warning|Go to start3"),
                                    QStringLiteral("warning|Go to start4")}) {
        while (at < lines.size() && !(lines.at(at) == expected
                                      || (lines.at(at).startsWith(QLatin1String("debug|"))
                                          && lines.at(at).endsWith(expected))))
            ++at;
        QVERIFY2(at < lines.size(), qPrintable(expected + QLatin1Char('\n') + lines.join(QLatin1Char('\n'))));
    }
    for (const QString &line : {QStringLiteral("warning|!1"), QStringLiteral("warning|!2"),
                                QStringLiteral("debug|void XBrenmorProcess::stopProcess() Terminate")})
        QCOMPARE(lines.count(line), 2); // the start's own stop, then ours
}

void TestXBrenmorProcess::endsAForeignCopyFirstAndNoOtherName()
{
    StandinRecord record;
    Children children;
    const pid_t foreign = children.spawn(QStringLiteral(STANDIN_FILE));
    const pid_t other = children.spawn(QStringLiteral(STANDIN_OTHER_FILE));
    QVERIFY(record.waitForStarts(2));
    const auto folder = standinFolder();
    QVERIFY(folder);

    XBrenmorProcess keeper(nullptr);
    keeper.start();
    QVERIFY(record.waitForStarts(3));
    const pid_t core = record.started().constLast();
    QVERIFY(!StandinRecord::isRunning(foreign));
    QVERIFY(StandinRecord::isRunning(core));
    QVERIFY(StandinRecord::isRunning(other));

    keeper.stopProcess();
    QVERIFY(keeper.wait(kKeeperEndMs));
    QVERIFY(StandinRecord::isRunning(other));
}

void TestXBrenmorProcess::restartReplacesTheCore_data()
{
    QTest::addColumn<bool>("hung");
    QTest::addColumn<bool>("callerWaits");
    QTest::addColumn<QString>("program");

    const QString standin = QStringLiteral(STANDIN_FILE);
    QTest::newRow("running core") << false << true << standin;
    // A core stopped in its tracks answers nothing, not even a polite stop.
    QTest::newRow("hung core") << true << true << standin;
    // The stop itself waits for the keeper's thread: a start right after it
    // is not lost.
    QTest::newRow("start right after the stop") << false << false << standin;
    // The installed core is a link to a file of another name, which the end
    // by name does not see: the keeper still ends the core it started.
    QTest::newRow("core under another name") << false << true << QStringLiteral(STANDIN_OTHER_FILE);
}

// The restart as the main window runs it: stop, a bounded wait for the
// keeper's thread, start.
void TestXBrenmorProcess::restartReplacesTheCore()
{
    QFETCH(bool, hung);
    QFETCH(bool, callerWaits);
    QFETCH(QString, program);
    StandinRecord record;
    KeeperFolder folder(localSettings());
    QVERIFY(folder.isValid());
    QVERIFY(folder.installCore(program, true));

    XBrenmorProcess keeper(nullptr);
    keeper.start();
    QVERIFY(record.waitForStarts(1));
    const pid_t first = record.started().constFirst();
    if (hung)
        QCOMPARE(::kill(first, SIGSTOP), 0);

    keeper.stopProcess();
    if (callerWaits)
        QVERIFY(keeper.wait(kKeeperEndMs));
    keeper.start();
    QVERIFY(record.waitForStarts(2));
    const pid_t second = record.started().constLast();
    QVERIFY(second != first);
    QVERIFY(StandinRecord::waitGone(first, kKeeperEndMs));
    QVERIFY(StandinRecord::isRunning(second));
    QVERIFY(keeper.isRunning());

    keeper.stopProcess();
    QVERIFY(keeper.wait(kKeeperEndMs));
    QVERIFY(StandinRecord::waitGone(second, kKeeperEndMs));
}

// What the core writes reaches the supervisor's console, however much.
void TestXBrenmorProcess::chattyCoreIsNeverBlocked()
{
    StandinRecord record;
    const auto folder = standinFolder();
    QVERIFY(folder);
    qputenv("NORDEL_STANDIN_CHATTY", QByteArray::number(kChattyBytes));
    const QString consolePath = QDir(folder->guiFolder()).filePath(QStringLiteral("console.txt"));

    XBrenmorProcess keeper(nullptr);
    bool chatted = false;
    {
        const ConsoleCapture console(consolePath);
        keeper.start();
        chatted = record.waitForStarts(1)
            && record.waitForLine(record.started().constFirst(), QStringLiteral("chatted"), 30000);
    }
    qunsetenv("NORDEL_STANDIN_CHATTY");
    QVERIFY(chatted);

    QFile console(consolePath);
    QVERIFY(console.open(QIODevice::ReadOnly));
    const QByteArray written = console.readAll();
    QVERIFY(written.size() >= kChattyBytes);
    QVERIFY(written.contains("standin chatter end"));

    keeper.stopProcess();
    QVERIFY(keeper.wait(kKeeperEndMs));
}

void TestXBrenmorProcess::leavesEveryProcessAlone_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("useKkm");
    QTest::addColumn<bool>("stopEnds");

    // Only exactly the local address is the keeper's core.
    QTest::newRow("other machine") << "10.0.0.5" << true << false;
    QTest::newRow("local name") << "localhost" << true << false;
    QTest::newRow("other loopback") << "127.0.0.2" << true << false;
    QTest::newRow("address with blank") << "127.0.0.1 " << true << false;
    // Work without the register: no start, yet a stop still ends the core.
    QTest::newRow("register not used") << "127.0.0.1" << false << true;
}

void TestXBrenmorProcess::leavesEveryProcessAlone()
{
    QFETCH(QString, host);
    QFETCH(bool, useKkm);
    QFETCH(bool, stopEnds);
    LogCapture log;
    StandinRecord record;
    Children children;
    const pid_t foreign = children.spawn(QStringLiteral(STANDIN_FILE));
    QVERIFY(record.waitForStarts(1));
    const auto folder = standinFolder(localSettings(host, useKkm));
    QVERIFY(folder);

    XBrenmorProcess keeper(nullptr);
    QCOMPARE(keeper.isLocalCore(), host == QLatin1String("127.0.0.1"));
    keeper.start();
    QVERIFY(keeper.wait(kKeeperEndMs));
    QVERIFY(StandinRecord::isRunning(foreign));

    keeper.stopProcess();
    QCOMPARE(!StandinRecord::isRunning(foreign), stopEnds);
    QCOMPARE(record.started().size(), 1);
    QCOMPARE(log.has(QtDebugMsg, kRefusedBySettings), !useKkm);
    QVERIFY(!log.has(QtWarningMsg, QStringLiteral("Go to start")));
}

void TestXBrenmorProcess::coreThatCannotRun_data()
{
    // Empty: no file at all.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("permissions");
    QTest::addColumn<bool>("startAttempted");

    const QFile::Permissions runnable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
        | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    // A missing core is passed over without a word.
    QTest::newRow("missing file") << QByteArray() << 0 << false;
    // Not even root may run a file without any run bit.
    QTest::newRow("file without the run bit")
        << QByteArray("#!/bin/sh\nexit 0\n") << int(QFile::ReadOwner | QFile::WriteOwner) << true;
    QTest::newRow("script with a missing interpreter")
        << QByteArray("#!/nonexistent/interpreter\n") << int(runnable) << true;
}

// A core that cannot be run fails only after the start has returned, with
// no end of a process to wait for: the keeper is idle again at once, and
// the next start runs the core that has been put right meanwhile.
void TestXBrenmorProcess::coreThatCannotRun()
{
    QFETCH(QByteArray, content);
    QFETCH(int, permissions);
    QFETCH(bool, startAttempted);
    StandinRecord record;
    KeeperFolder folder(localSettings());
    QVERIFY(folder.isValid());
    const QString program = QDir(folder.coreFolder()).filePath(kCoreName);
    if (!content.isEmpty()) {
        QVERIFY(folder.writeCoreFile(kCoreName, content));
        QVERIFY(QFile::setPermissions(program, QFile::Permissions(permissions)));
    }

    XBrenmorProcess keeper(nullptr);
    {
        LogCapture log;
        keeper.start();
        QVERIFY(keeper.wait(kKeeperEndMs));
        QCOMPARE(log.has(QtWarningMsg, QStringLiteral("Go to start3")), startAttempted);
        QCOMPARE(log.has(QtWarningMsg, QStringLiteral("Go to start4")), startAttempted);
    }
    QVERIFY(record.started().isEmpty());

    QVERIFY(!QFileInfo::exists(program) || QFile::remove(program));
    QVERIFY(folder.installCore(QStringLiteral(STANDIN_FILE)));
    keeper.start();
    QVERIFY(record.waitForStarts(1));
    QVERIFY(keeper.isRunning());
    keeper.stopProcess();
    QVERIFY(keeper.wait(kKeeperEndMs));
    QCOMPARE(record.started().size(), 1);
}

void TestXBrenmorProcess::destructionEndsTheHeldCore()
{
    StandinRecord record;
    const auto folder = standinFolder();
    QVERIFY(folder);

    LogCapture log;
    pid_t core = 0;
    {
        XBrenmorProcess keeper(nullptr);
        keeper.start();
        QVERIFY(record.waitForStarts(1));
        core = record.started().constFirst();
    }
    QVERIFY(StandinRecord::waitGone(core, kKeeperEndMs));
    QVERIFY(log.has(QtDebugMsg,
                    QStringLiteral("XBrenmorProcess::~XBrenmorProcess() Stop process PID=%1").arg(core)));
}

// Run as a test of its own with "coreAutoStartOff" among the program's
// arguments: neither start nor stop touches a process.
void TestXBrenmorProcess::autoStartOffTouchesNothing()
{
    if (!QCoreApplication::arguments().contains(QStringLiteral("coreAutoStartOff")))
        QSKIP("needs the program argument coreAutoStartOff");
    LogCapture log;
    StandinRecord record;
    Children children;
    const pid_t foreign = children.spawn(QStringLiteral(STANDIN_FILE));
    QVERIFY(record.waitForStarts(1));
    const auto folder = standinFolder();
    QVERIFY(folder);

    XBrenmorProcess keeper(nullptr);
    keeper.start();
    QVERIFY(keeper.wait(kKeeperEndMs));
    keeper.stopProcess();
    QVERIFY(StandinRecord::isRunning(foreign));
    QCOMPARE(record.started().size(), 1);
    // Refused once by the start and once by the stop.
    QCOMPARE(log.taggedLines().filter(kRefusedByArguments).size(), 2);
}

KEEPER_TEST_MAIN(TestXBrenmorProcess)
#include "tst_xbrenmorprocess.moc"
