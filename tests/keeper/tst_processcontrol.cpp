// Ending programs by the file name of their executable.
#include "processcontrol.h"
#include "standinrecord.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/wait.h>

namespace {

const QString kCoreName = QStringLiteral("Nordel.CORE");
constexpr int kWaitMs = 5000;
// Well below the wait: what was ended has gone long before it.
constexpr qint64 kPromptMs = 2000;

// Children started here end at the end of a case whatever happened.
struct Children
{
    ~Children()
    {
        for (const pid_t pid : pids)
            StandinRecord::reap(pid);
    }
    pid_t add(pid_t pid)
    {
        pids << pid;
        return pid;
    }
    QList<pid_t> pids;
};

} // namespace

class TestProcessControl : public QObject
{
    Q_OBJECT

private slots:
    void endsEveryCopyOfTheNameAndNoOther();
    void endsACopyWhoseFileWasReplaced();
    void neverEndsTheCaller();
};

// The children stay uncollected, so the ended ones are zombies: the wait must
// count them as gone rather than run to its end.
void TestProcessControl::endsEveryCopyOfTheNameAndNoOther()
{
    StandinRecord record;
    Children children;
    const pid_t first = children.add(StandinRecord::spawn(QStringLiteral(STANDIN_FILE)));
    const pid_t second = children.add(StandinRecord::spawn(QStringLiteral(STANDIN_FILE)));
    const pid_t other = children.add(StandinRecord::spawn(QStringLiteral(STANDIN_OTHER_FILE)));
    QVERIFY(record.waitForStarts(3));

    QElapsedTimer clock;
    clock.start();
    QCOMPARE(ProcessControl::killByName(kCoreName, kWaitMs), 2);
    QVERIFY2(clock.elapsed() < kPromptMs, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!StandinRecord::isRunning(first));
    QVERIFY(!StandinRecord::isRunning(second));
    QVERIFY(StandinRecord::isRunning(other));

    // Nothing left of that name: the call returns at once.
    clock.restart();
    QCOMPARE(ProcessControl::killByName(kCoreName, kWaitMs), 0);
    QVERIFY(clock.elapsed() < kPromptMs);
    QCOMPARE(ProcessControl::killByName(QString(), kWaitMs), 0);
    QVERIFY(StandinRecord::isRunning(other));
}

// An update replaces the core's file while the old core runs; the system
// then shows the executable with a " (deleted)" mark.
void TestProcessControl::endsACopyWhoseFileWasReplaced()
{
    StandinRecord record;
    Children children;
    QTemporaryDir folder;
    const QString program = folder.filePath(kCoreName);
    QVERIFY(QFile::copy(QStringLiteral(STANDIN_FILE), program));
    const pid_t pid = children.add(StandinRecord::spawn(program));
    QVERIFY(record.waitForStarts(1));

    QVERIFY(QFile::remove(program));
    QVERIFY(QFile::copy(QStringLiteral(STANDIN_OTHER_FILE), program));
    QVERIFY(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid))
                .endsWith(QStringLiteral(" (deleted)")));

    QCOMPARE(ProcessControl::killByName(kCoreName, kWaitMs), 1);
    QVERIFY(!StandinRecord::isRunning(pid));
}

// A program of that very name ending its namesakes stays itself.
void TestProcessControl::neverEndsTheCaller()
{
    StandinRecord record;
    Children children;
    const pid_t idle = children.add(StandinRecord::spawn(QStringLiteral(STANDIN_FILE)));
    QVERIFY(record.waitForStarts(1));
    const pid_t killer = StandinRecord::spawn(QStringLiteral(STANDIN_FILE),
                                              QByteArrayLiteral("NORDEL_STANDIN_KILL=Nordel.CORE"));

    int status = -1;
    QCOMPARE(::waitpid(killer, &status, 0), killer);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QVERIFY(record.linesOf(killer).contains(QStringLiteral("survived 1")));
    QVERIFY(!StandinRecord::isRunning(idle));
}

QTEST_GUILESS_MAIN(TestProcessControl)
#include "tst_processcontrol.moc"
