// The history database: a real SQLite file under a home folder of its own.
#include "historyhome.h"
#include "xcommandlog.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QtTest>

namespace {

// An answer with error id 0, stored beside each request in these tests.
const char kAnswer[] =
    "<ControlProtocol messageType=\"answer\"><error id=\"0\" text=\"Ошибок нет\"/>"
    "<Sale/></ControlProtocol>";

} // namespace

class TstXCommandLog : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void colourGroups_data();
    void colourGroups();
    void clearingStartsAgain();
    void colourGoesOnAfterRestart();
    void commandsOfOneMillisecondAllStored();
    void storedTimeReadsBack();
    void databaseThatCannotOpen();

private:
    // Owns the separate home folder holding the history database for the whole test object;
    // takenTask and goneTask make the task files that the steps refer to.
    HistoryHome home;
};

// Runs before each test function: clearing empties the table and the remembered last hash and
// colour, so every test starts with no stored rows.
void TstXCommandLog::init()
{
    XCommandLog::clear();
    QCOMPARE(HistoryHome::column(QStringLiteral("fileid")).size(), 0);
}

void TstXCommandLog::colourGroups_data()
{
    // A step "name#hash" is a task whose file existed when it was taken; a
    // bare "name" a task whose file was gone by then (each with a hash of
    // its own).
    QTest::addColumn<QStringList>("steps");
    // Expected flagcolor per stored row, in order: the first row gets 1, and the colour flips
    // whenever the file id differs from the previous row's.
    QTest::addColumn<QList<int>>("colours");
    // Expected fileid per row: the name, a dash, then the hash for a taken task or nothing for a
    // gone one.
    QTest::addColumn<QStringList>("fileIds");

    QTest::newRow("two tasks")
        << QStringList{"1.txt#A", "1.txt#A", "1.txt#A", "2.txt#B", "2.txt#B"}
        << QList<int>{1, 1, 1, 0, 0}
        << QStringList{"1.txt-A", "1.txt-A", "1.txt-A", "2.txt-B", "2.txt-B"};
    QTest::newRow("a new task under the same name")
        << QStringList{"1.txt#A", "1.txt#B", "1.txt#A"} << QList<int>{1, 0, 1}
        << QStringList{"1.txt-A", "1.txt-B", "1.txt-A"};
    QTest::newRow("file gone") << QStringList{"3.txt"} << QList<int>{1} << QStringList{"3.txt-"};
    // Gone tasks get hashes 1, 2, 3 from the test, yet both 3.txt rows store 3.txt- and keep
    // colour 1; 4.txt- differs and flips to 0.
    QTest::newRow("two gone tasks of one name share a colour")
        << QStringList{"3.txt", "3.txt", "4.txt"} << QList<int>{1, 1, 0}
        << QStringList{"3.txt-", "3.txt-", "4.txt-"};
    QTest::newRow("taken, then gone") << QStringList{"5.txt#A", "5.txt"} << QList<int>{1, 0}
                                      << QStringList{"5.txt-A", "5.txt-"};
    QTest::newRow("Cyrillic name") << QStringList{"чек.txt#20261217--ab"} << QList<int>{1}
                                   << QStringList{"чек.txt-20261217--ab"};
}

void TstXCommandLog::colourGroups()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, colours);
    QFETCH(QStringList, fileIds);

    XCommandLog log;
    // Gives each gone step a distinct hash, so equal file ids can only come from the hash being
    // dropped.
    int goneHash = 0;
    for (const QString &step : steps) {
        const QStringList parts = step.split(QLatin1Char('#'));
        const bool taken = parts.size() == 2;
        const QFileInfo task = taken ? home.takenTask(parts.at(0)) : home.goneTask(parts.at(0));
        const QByteArray hash = taken ? parts.at(1).toUtf8() : QByteArray::number(++goneHash);
        QVERIFY2(log.record(task, hash, QStringLiteral("<r/>"), QString::fromUtf8(kAnswer)),
                 qPrintable(log.lastError()));
    }

    QList<int> storedColours;
    for (const QVariant &value : HistoryHome::column(QStringLiteral("flagcolor")))
        storedColours << value.toInt();
    QCOMPARE(storedColours, colours);
    QStringList storedIds;
    for (const QVariant &value : HistoryHome::column(QStringLiteral("fileid")))
        storedIds << QString::fromUtf8(value.toByteArray());
    QCOMPARE(storedIds, fileIds);
    // The remembered last hash is the stored file id (for example 2.txt-B), not the raw hash
    // passed to record.
    QCOMPARE(XCommandLog::previsionRecordHash(), fileIds.last().toUtf8());
    QCOMPARE(XCommandLog::previsionRecordColor(), colours.last());

    const QList<QVariant> names = HistoryHome::column(QStringLiteral("filename"));
    QCOMPARE(names.first().toString(), steps.first().section(QLatin1Char('#'), 0, 0));
}

void TstXCommandLog::clearingStartsAgain()
{
    XCommandLog log;
    QVERIFY(log.record(home.takenTask("1.txt"), "A", "<r/>", kAnswer));
    QVERIFY(log.record(home.takenTask("2.txt"), "B", "<r/>", kAnswer));
    QCOMPARE(XCommandLog::previsionRecordColor(), 0);

    XCommandLog::clear();
    QVERIFY(XCommandLog::previsionRecordHash().isEmpty());
    // Cleared state reads as colour 0, so the next row flips to 1, as in a fresh database.
    QCOMPARE(XCommandLog::previsionRecordColor(), 0);
    QVERIFY(log.record(home.takenTask("2.txt"), "B", "<r/>", kAnswer));
    QCOMPARE(HistoryHome::column(QStringLiteral("flagcolor")), QList<QVariant>{1});
}

void TstXCommandLog::colourGoesOnAfterRestart()
{
    {
        XCommandLog log;
        QVERIFY(log.record(home.takenTask("1.txt"), "A", "<r/>", kAnswer));
        QVERIFY(log.record(home.takenTask("2.txt"), "B", "<r/>", kAnswer));
    }
    // Rows after reopening continue from the last stored row: 2.txt-B matches it and keeps 0, then
    // 3.txt-C flips to 1, giving 1, 0, 0, 1.
    QVERIFY(HistoryHome::reopen());

    XCommandLog log;
    QVERIFY(log.record(home.takenTask("2.txt"), "B", "<r/>", kAnswer));
    QVERIFY(log.record(home.takenTask("3.txt"), "C", "<r/>", kAnswer));
    QList<int> colours;
    for (const QVariant &value : HistoryHome::column(QStringLiteral("flagcolor")))
        colours << value.toInt();
    QCOMPARE(colours, (QList<int>{1, 0, 0, 1}));
}

void TstXCommandLog::commandsOfOneMillisecondAllStored()
{
    // A stopped clock: every command finishes within the same millisecond.
    const QDateTime moment = QDateTime::currentDateTime().addDays(1);
    // Clock function given to the log: every record sees the same moment, a day ahead of now.
    XCommandLog log([moment] { return moment; });
    const QFileInfo task = home.takenTask(QStringLiteral("1.txt"));
    constexpr int kCommands = 50;
    for (int n = 0; n < kCommands; ++n)
        QVERIFY2(log.record(task, "A", QString::number(n), kAnswer), qPrintable(log.lastError()));

    const QList<QVariant> requests = HistoryHome::column(QStringLiteral("command"));
    const QList<QVariant> times = HistoryHome::column(QStringLiteral("datetime"));
    QCOMPARE(requests.size(), kCommands);
    for (int n = 0; n < kCommands; ++n) {
        QCOMPARE(requests.at(n).toString(), QString::number(n));
        // Each row's time is pushed one millisecond past the previous one, so the n-th command is
        // stored at moment plus n ms, for n from 0 to 49.
        QCOMPARE(times.at(n).toDateTime(), moment.addMSecs(n));
    }

    // A command of a later millisecond still comes after all of them.
    XCommandLog later([moment] { return moment.addMSecs(10); });
    // The fifty rows reach moment plus 49 ms while this clock reads plus 10 ms, yet the test still
    // expects this command as the last row.
    QVERIFY(later.record(task, "A", QStringLiteral("last"), kAnswer));
    QCOMPARE(HistoryHome::column(QStringLiteral("command")).last().toString(), QStringLiteral("last"));
}

void TstXCommandLog::storedTimeReadsBack()
{
    const QDateTime beforeMidnight(QDate(2026, 12, 31), QTime(23, 59, 59, 999));
    const QDateTime newYear(QDate(2027, 1, 1), QTime(0, 0, 0, 0));
    const QString before = XCommandLog::storedTime(beforeMidnight);
    const QString after = XCommandLog::storedTime(newYear);
    QCOMPARE(before, QStringLiteral("2026-12-31T23:59:59.999"));
    // The text sorts in time order, here across a change of year.
    QVERIFY(before < after);
    QCOMPARE(QVariant(before).toDateTime(), beforeMidnight);
    // A UTC value of the same instant gives the same text, so times are stored as local time.
    QCOMPARE(XCommandLog::storedTime(newYear.toUTC()), after);
}

void TstXCommandLog::databaseThatCannotOpen()
{
    // A file where the folder "Quorvia" must be made.
    const QString blocked = QDir(home.path()).filePath(QStringLiteral("blocked"));
    QVERIFY(QDir().mkpath(blocked));
    QFile file(QDir(blocked).filePath(QStringLiteral("Quorvia")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    qputenv("HOME", blocked.toUtf8());
    // Closes the open connection, so the next open has to build its path under the blocked HOME.
    HistoryHome::closeDatabase();
    QVERIFY(!XCommandLog::open().isOpen());

    XCommandLog log;
    // A failed record reports an error and leaves the remembered hash and colour at their cleared
    // values.
    QVERIFY(!log.record(home.takenTask("1.txt"), "A", "<r/>", kAnswer));
    QVERIFY(!log.lastError().isEmpty());
    QVERIFY(XCommandLog::previsionRecordHash().isEmpty());
    QCOMPARE(XCommandLog::previsionRecordColor(), 0);
    XCommandLog::clear();

    // Restores HOME and the database, so that later test functions, whose init clears and reads
    // the table, find it open.
    qputenv("HOME", home.path().toUtf8());
    QVERIFY(HistoryHome::reopen());
}

QTEST_GUILESS_MAIN(TstXCommandLog)
#include "tst_xcommandlog.moc"
