// Stopping the engine: a command under way ends with its real answer, the
// answer file holds what ran and nothing made up, the web and FTP waits end
// at once, the destructor's wait is bounded, and an idle engine sleeps.
#include "fakecore.h"
#include "testengine.h"
#include "webtestfolder.h"
#include "webtestserver.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

const QByteArray kReceipt("b;0;Иванов;\ns;Молоко;45.50;2;1;1;\nt;91;0;\n");
// The loop starts after a pause of some seconds.
constexpr int kEngineBusyMs = 30000;
// A stop that ends its waits at once is over well before this.
constexpr qint64 kPromptStopMs = 2000;

void writeTask(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    QVERIFY(file.flush());
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-10),
                             QFileDevice::FileModificationTime));
}

QList<QByteArray> answerLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    lines.removeAll(QByteArray());
    return lines;
}

// The register takes its time over the command: the answer comes later.
FakeCore::Reply slowAnswer(const QString &command, int delayMs)
{
    FakeCore::Reply reply;
    reply.second = FakeCore::okAnswer(command);
    reply.secondGapMs = delayMs;
    return reply;
}

FakeCore::Reply silence()
{
    FakeCore::Reply reply;
    reply.silent = true;
    return reply;
}

FakeCore::Reply status()
{
    return {FakeCore::statusAnswer(true), {}, 0, false};
}

// Voluntary context switches of the engine thread, which carries the class
// name; -1 when it is not found.
qint64 engineWakeUps()
{
    QDirIterator tasks(QStringLiteral("/proc/self/task"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (tasks.hasNext()) {
        const QString task = tasks.next();
        QFile comm(task + QStringLiteral("/comm"));
        if (!comm.open(QIODevice::ReadOnly) || !comm.readAll().startsWith("XMonitoringThr"))
            continue;
        QFile status(task + QStringLiteral("/status"));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:"))
                return line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    }
    return -1;
}

// The plain engine, destroyed while it runs: no part of it may go before
// the thread has ended, so it overrides nothing.
class GraceEngine : public XMonitoringThread
{
public:
    GraceEngine() : XMonitoringThread(0) {}
    using XMonitoringThread::stopGraceMs;
};

} // namespace

class TestEngineStop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void commandUnderWayEndsWithItsAnswer();
    void destructorGivesUpASilentCore();
    void webAnswerPostEndsAtOnce();
    void ftpWaitEndsAtOnce();
    void idleEngineSleepsAndStopsPromptly();

private:
    // The default task folder and the key of the protected settings lie
    // under the user's folders.
    TestHome home;
};

void TestEngineStop::initTestCase()
{
    QVERIFY(home.isValid());
}

// The register is printing the receipt's first line when the stop comes:
// the engine waits for that answer, writes it, and sends nothing more.
void TestEngineStop::commandUnderWayEndsWithItsAnswer()
{
    TestFolder folder;
    FakeCore core;
    core.enqueue(status());
    core.enqueue(slowAnswer(QStringLiteral("OpenCheck"), 2000));
    writeTask(folder.inChecks(QStringLiteral("1.txt")), kReceipt);
    TestEngine engine;
    folder.attach(engine, core.port());
    QSignalSpy done(&engine, &XMonitoringThread::sigCommandDone);

    engine.start();
    QTRY_VERIFY_WITH_TIMEOUT(core.commands().contains(QStringLiteral("OpenCheck")), kEngineBusyMs);
    QElapsedTimer stopping;
    stopping.start();
    QVERIFY(engine.stop(10000));
    QVERIFY2(stopping.elapsed() >= 1000, qPrintable(QString::number(stopping.elapsed())));

    QCOMPARE(core.commands(), (QStringList{"getDeviceStatus", "OpenCheck"}));
    const QList<QByteArray> lines = answerLines(folder.inChecks(QStringLiteral("1.txt.answer")));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.at(0).startsWith("b;0;"), lines.at(0).constData());
    QCOMPARE(done.count(), 2);
    QVERIFY(done.at(1).at(3).toString().contains(QStringLiteral("OpenCheck")));
}

// A core that never answers the second command: a stop keeps waiting for
// it, the destructor gives it up after its grace, and the answer file holds
// the first command only, never a made-up failure for the second.
void TestEngineStop::destructorGivesUpASilentCore()
{
    TestFolder folder;
    FakeCore core;
    core.enqueue(status());
    core.enqueue({FakeCore::okAnswer(QStringLiteral("OpenCheck")), {}, 0, false});
    core.enqueue(silence());
    writeTask(folder.inChecks(QStringLiteral("1.txt")), kReceipt);
    auto engine = std::make_unique<GraceEngine>();
    folder.attach(*engine, core.port());
    engine->stopGraceMs = 1500;

    engine->start();
    QTRY_VERIFY_WITH_TIMEOUT(core.commands().contains(QStringLiteral("Sale")), kEngineBusyMs);
    QVERIFY(!engine->stop(500));
    QElapsedTimer closing;
    closing.start();
    engine.reset();
    QVERIFY2(closing.elapsed() < 1500 + kPromptStopMs, qPrintable(QString::number(closing.elapsed())));

    QCOMPARE(core.commands(), (QStringList{"getDeviceStatus", "OpenCheck", "Sale"}));
    const QList<QByteArray> lines = answerLines(folder.inChecks(QStringLiteral("1.txt.answer")));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.at(0).startsWith("b;0;"), lines.at(0).constData());
}

// The web server holds the answer post: a stop does not wait out its
// time-out, and the answer stays stored for the next run.
void TestEngineStop::webAnswerPostEndsAtOnce()
{
    WebTestServer server;
    QVERIFY(server.isRunning());
    server.setRoutes(QJsonObject{
        {"GET /task", WebTestServer::answers({WebTestServer::answer(
                          200, WebTestServer::package(QStringLiteral("5"), "x;\n"))})},
        {"POST /answer", WebTestServer::answers({WebTestServer::answer(200, {}, {}, 60)})}});
    FakeCore core;
    TestFolder folder(webExchangeSettings(server));
    TestEngine engine;
    folder.attach(engine, core.port());

    engine.start();
    QTRY_VERIFY_WITH_TIMEOUT(!server.requests(QStringLiteral("POST")).isEmpty(), kEngineBusyMs);
    QElapsedTimer stopping;
    stopping.start();
    QVERIFY(engine.stop(10000));
    QVERIFY2(stopping.elapsed() < kPromptStopMs, qPrintable(QString::number(stopping.elapsed())));
    QCOMPARE(core.commands(), QStringList{"XReport"});
    QVERIFY(QFile::exists(folder.inChecks(QStringLiteral("current.answer"))));
}

// An FTP server that never greets: the login's wait ends with the stop.
void TestEngineStop::ftpWaitEndsAtOnce()
{
    FakeCore core;
    FakeCore mute;
    mute.enqueue(silence());
    TestFolder folder({{"FTP/isUseFtp", true},
                       {"FTP/ftpHost", "127.0.0.1"},
                       {"FTP/ftpPort", mute.port()}});
    TestEngine engine;
    folder.attach(engine, core.port());

    engine.start();
    QTRY_VERIFY_WITH_TIMEOUT(!core.commands().isEmpty(), kEngineBusyMs);
    // The pass goes on to the FTP folders right after the status poll; the
    // login's own wait is several seconds.
    QTest::qWait(1000);
    QElapsedTimer stopping;
    stopping.start();
    QVERIFY(engine.stop(10000));
    QVERIFY2(stopping.elapsed() < kPromptStopMs / 2, qPrintable(QString::number(stopping.elapsed())));
}

// The engine spends its first seconds waiting to begin: that wait must not
// wake the thread over and over, and a stop still ends it at once.
void TestEngineStop::idleEngineSleepsAndStopsPromptly()
{
    TestFolder folder;
    FakeCore core;
    TestEngine engine;
    folder.attach(engine, core.port());

    engine.start();
    QTest::qWait(300);
    const qint64 before = engineWakeUps();
    QVERIFY(before >= 0);
    QTest::qWait(2000);
    const qint64 wakeUps = engineWakeUps() - before;
    QVERIFY2(wakeUps <= 4, qPrintable(QString::number(wakeUps)));

    QElapsedTimer stopping;
    stopping.start();
    QVERIFY(engine.stop(5000));
    QVERIFY2(stopping.elapsed() < 500, qPrintable(QString::number(stopping.elapsed())));
    QVERIFY(core.requests().isEmpty());
}

QTEST_GUILESS_MAIN(TestEngineStop)
#include "tst_enginestop.moc"
