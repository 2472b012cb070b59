// The main window records every finished command the engine hands it: the
// history file under a home folder of each case's own, the window's table,
// its status label and register values.
#include "mainconsole.h"

#include "guisettings.h"
#include "nextmodal.h"
#include "qrequestelement.h"
#include "testhome.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QMessageBox>
#include <QSqlQuery>
#include <QTableView>
#include <QtTest>

#include <memory>

namespace {

// Must match Connect/pswd in writeSettings, as the settings window is opened with it.
const QString kPassword = QStringLiteral("Пароль7");

QString answerWith(const QString &body)
{
    return QStringLiteral("<ControlProtocol messageType=\"answer\">%1</ControlProtocol>").arg(body);
}

// The answers a command may get, by a short name.
QString answerOfKind(const QString &kind)
{
    static const QMap<QString, QString> answers{
        {"ok", answerWith(R"(<error id="0" text="Ошибок нет"/><Sale/>)")},
        {"failed", answerWith(R"(<error id="255" text="Нет связи с ККМ"/><CloseCheck/>)")},
        {"registers", answerWith(R"(<error id="0" text="Ок"/><getMoneyReg idReg="193" Value="1550"/>)")},
        {"registersFailed", answerWith(R"(<error id="255" text="Нет связи"/><getMoneyReg idReg="193"/>)")},
        {"notCleared255", answerWith(R"(<error id="255" text="Нет связи"/><GetNotClearedSumma/>)")},
        {"status", answerWith(R"(<error id="0" text="Состояние"/><getDeviceStatus isOnline="1" modeFR="2"/>)")},
        {"coreError", answerWith(R"(<error id="2" text="Неверный запрос"/>)")},
        {"noError", answerWith(R"(<Sale/>)")},
        {"empty", QString()},
    };
    return answers.value(kind);
}

QString requestNumber(int n)
{
    // Numbering the request by n lets the stored command column show which steps were kept.
    return QRequestElement(QStringLiteral("Sale")).attribute(QStringLiteral("n"), n).toRequest();
}

QList<QVariant> storedColumn(const QString &name)
{
    QList<QVariant> values;
    // Rows come oldest first, and the column name is pasted into the SQL as given.
    QSqlQuery query(QStringLiteral("select %1 from log order by datetime").arg(name));
    while (query.next())
        values << query.value(0);
    return values;
}

} // namespace

// Hands finished commands to the window the way the engine's thread does:
// through the event queue, with copies of the task file's information.
class CommandSource : public QObject
{
    Q_OBJECT
signals:
    // Arguments pass by value, so the queued slot gets its own copies.
    void sigCommandDone(QFileInfo fileInfo, QByteArray hash, QString request, QString answer);
};

class TstMainConsoleHistory : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void commandSequences_data();
    void commandSequences();
    void emptyAnswerLeavesTheViewAlone();
    void clearingEmptiesTheViewAtOnce();
    void settingsWindowClearsTheHistory();
    void colourGoesOnAfterRestart();
    void historyThatCannotBeUsed_data();
    void historyThatCannotBeUsed();

private:
    void writeSettings();
    MainConsole &makeWindow();
    // Sends one command ("name#hash kind", or "name kind" for a task file
    // that was gone when the engine took it) and waits until it is recorded.
    void send(const QString &step, int n);
    QTableView *view() const { return window->findChild<QTableView *>(QStringLiteral("tvQueueStatus")); }
    QString labelText(const char *name) const { return window->findChild<QLabel *>(QLatin1String(name))->text(); }
    QString homePath() const { return root->homePath(); }

    std::unique_ptr<TestHome> root;
    std::unique_ptr<MainConsole> window;
    CommandSource source;
};

void TstMainConsoleHistory::init()
{
    // Each case's folder is made where the first one was, not inside the
    // previous case's: the last one has put TMPDIR back.
    root = std::make_unique<TestHome>(TestHome::Layout(QStringLiteral("gui")));
    QVERIFY(root->isValid());
    // The folder the settings name as the task path.
    QVERIFY(QDir(root->path()).mkpath(QStringLiteral("tasks")));
    writeSettings();
}

void TstMainConsoleHistory::cleanup()
{
    window.reset();
    root.reset();
}

void TstMainConsoleHistory::writeSettings()
{
    // No register in use: the engine sends nothing of its own. A core named
    // other than by the local address is one the window never starts or
    // ends, so no core of another test on this machine is touched.
    writeGuiSettings(root->workPath(), {{"Connect/host", "localhost"},
                                        {"Connect/port", 1},
                                        {"Connect/path", root->path(QStringLiteral("tasks"))},
                                        {"Connect/pswd", kPassword},
                                        {"Connect/isUseKkm", false},
                                        {"Other/isUsePrinter", false}});
}

MainConsole &TstMainConsoleHistory::makeWindow()
{
    window = std::make_unique<MainConsole>();
    // Queued, as from the engine's thread: the slot runs only once the event loop turns, which
    // send waits for.
    connect(&source, &CommandSource::sigCommandDone, window.get(), &MainConsole::slotAddToLog,
            Qt::QueuedConnection);
    return *window;
}

void TstMainConsoleHistory::send(const QString &step, int n)
{
    // "1.txt#A ok" splits into task "1.txt#A", kind "ok", name "1.txt" and hash "A"; "3.txt ok"
    // has no hash part, and its file is never made.
    const QString task = step.section(QLatin1Char(' '), 0, 0);
    const QString kind = step.section(QLatin1Char(' '), 1, 1);
    const QString name = task.section(QLatin1Char('#'), 0, 0);
    const QString path = root->path(QStringLiteral("tasks/") + name);
    QFileInfo file(path);
    if (task.contains(QLatin1Char('#'))) {
        // The engine reads the file's information when it takes the task and
        // deletes the file before its commands finish.
        QFile(path).open(QIODevice::WriteOnly);
        file.exists();
        QFile::remove(path);
    }
    const QByteArray hash = task.contains(QLatin1Char('#')) ? task.section(QLatin1Char('#'), 1).toUtf8()
                                                            : QByteArray::number(n);
    // The status signal is the sign that the window has handled the command; waiting on it runs
    // the event loop.
    QSignalSpy recorded(window.get(), &MainConsole::sigUpdateKkmStatusMessage);
    emit source.sigCommandDone(file, hash, requestNumber(n), answerOfKind(kind));
    QVERIFY(recorded.wait(5000));
}

void TstMainConsoleHistory::commandSequences_data()
{
    // stored lists which step numbers must end up as rows, colours gives each stored row's flag,
    // and status is the final state label.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<int>>("stored");
    QTest::addColumn<QList<int>>("colours");
    QTest::addColumn<QString>("status");

    // The failed step is still stored with its task's colour; the colour changes only when the
    // hash does.
    QTest::newRow("two tasks")
        << QStringList{"1.txt#A ok", "1.txt#A ok", "1.txt#A failed", "2.txt#B ok", "2.txt#B ok"}
        << QList<int>{0, 1, 2, 3, 4} << QList<int>{1, 1, 1, 0, 0} << "Ошибок нет";
    // No answer from the i.int steps is stored, not even a failed one; the label shows the last
    // stored failure's text.
    QTest::newRow("polls not stored, whatever their error")
        << QStringList{"1.txt#A ok", "i.int#P registers", "i.int#P notCleared255", "i.int#Q registersFailed",
                       "i.int#R status", "1.txt#A failed"}
        << QList<int>{0, 5} << QList<int>{1, 1} << "Ошибка ФР: Нет связи с ККМ";
    // A poll is not stored, but it still sets the label.
    QTest::newRow("last poll sets the status")
        << QStringList{"1.txt#A ok", "i.int#R status"} << QList<int>{0} << QList<int>{1} << "Состояние";
    QTest::newRow("core's error answer stored")
        << QStringList{"1.txt#A coreError"} << QList<int>{0} << QList<int>{1}
        << "Ошибка ФР: Неверный запрос";
    // An answer without an error element is stored and leaves the label empty.
    QTest::newRow("answer without an error element stored")
        << QStringList{"1.txt#A noError"} << QList<int>{0} << QList<int>{1} << "";
    // An empty answer stores nothing and sets the label to the stop message.
    QTest::newRow("no answer, no row")
        << QStringList{"1.txt#A ok", "1.txt#A empty"} << QList<int>{0} << QList<int>{1}
        << "СТОП ККМ! Нет ответа от драйвера ККМ.";
    // The two 3.txt rows share a colour although their hashes ("0" and "1") differ; 4.txt flips
    // it.
    QTest::newRow("tasks whose files were gone")
        << QStringList{"3.txt ok", "3.txt ok", "4.txt ok"} << QList<int>{0, 1, 2} << QList<int>{1, 1, 0}
        << "Ошибок нет";
}

void TstMainConsoleHistory::commandSequences()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, stored);
    QFETCH(QList<int>, colours);
    QFETCH(QString, status);

    makeWindow();
    // n is both the step index and the request number, matched against stored.
    for (int n = 0; n < steps.size(); ++n)
        send(steps.at(n), n);

    QStringList expectedRequests;
    for (int n : stored)
        expectedRequests << requestNumber(n);
    QStringList requests;
    for (const QVariant &value : storedColumn(QStringLiteral("command")))
        requests << value.toString();
    QCOMPARE(requests, expectedRequests);
    QList<int> storedColours;
    for (const QVariant &value : storedColumn(QStringLiteral("flagcolor")))
        storedColours << value.toInt();
    QCOMPARE(storedColours, colours);
    QCOMPARE(labelText("lblKkmState"), status);

    // The view shows them all, newest first.
    const QAbstractItemModel *model = view()->model();
    QCOMPARE(model->rowCount(), stored.size());
    // Row 0 of the view is the newest stored request and the last row is the oldest.
    QCOMPARE(model->index(0, 2).data().toString(), expectedRequests.last());
    QCOMPARE(model->index(model->rowCount() - 1, 2).data().toString(), expectedRequests.first());
}

void TstMainConsoleHistory::emptyAnswerLeavesTheViewAlone()
{
    makeWindow();
    send(QStringLiteral("1.txt#A ok"), 0);
    QCOMPARE(view()->model()->rowCount(), 1);
    // A row written behind the window's back shows only at the next refresh.
    QSqlQuery other;
    // A row inserted by another query with an old time.
    QVERIFY(other.exec(QStringLiteral("insert into log (datetime, command) values ('2000-01-01T00:00:00.000', 'x')")));

    send(QStringLiteral("1.txt#A empty"), 1);
    // An empty answer neither stores a row nor refreshes the view.
    QCOMPARE(view()->model()->rowCount(), 1);
    send(QStringLiteral("1.txt#A registers"), 2);
    // A register answer adds no row and no refresh, even from a .txt task.
    QCOMPARE(view()->model()->rowCount(), 1);
    send(QStringLiteral("1.txt#A ok"), 3);
    // A stored answer reloads the view, which now also shows the outside row.
    QCOMPARE(view()->model()->rowCount(), 3);
}

void TstMainConsoleHistory::clearingEmptiesTheViewAtOnce()
{
    MainConsole &console = makeWindow();
    send(QStringLiteral("1.txt#A ok"), 0);
    send(QStringLiteral("2.txt#B ok"), 1);
    QCOMPARE(view()->model()->rowCount(), 2);

    console.slotClearKkmHistory();
    QCOMPARE(view()->model()->rowCount(), 0);
    // Clearing also forgets the last task's hash.
    QVERIFY(console.getPrevisionRecordHash().isEmpty());
    send(QStringLiteral("2.txt#B ok"), 2);
    // With the hash forgotten, the same task "B" starts again from colour 1.
    QCOMPARE(storedColumn(QStringLiteral("flagcolor")), QList<QVariant>{1});
}

void TstMainConsoleHistory::settingsWindowClearsTheHistory()
{
    MainConsole &console = makeWindow();
    send(QStringLiteral("1.txt#A ok"), 0);
    QCOMPARE(view()->model()->rowCount(), 1);

    // Prepared before the action fires.
    NextModal::enterText(kPassword);
    console.findChild<QAction *>(QStringLiteral("callSettings"))->trigger();
    auto *clear = console.findChild<QPushButton *>(QStringLiteral("btnClearHistory"));
    QVERIFY(clear);
    clear->click();
    QCOMPARE(view()->model()->rowCount(), 0);
    QVERIFY(storedColumn(QStringLiteral("command")).isEmpty());
}

void TstMainConsoleHistory::colourGoesOnAfterRestart()
{
    makeWindow();
    send(QStringLiteral("1.txt#A ok"), 0);
    send(QStringLiteral("2.txt#B ok"), 1);
    // The window is destroyed while the history file stays in the same home.
    window.reset();

    MainConsole &console = makeWindow();
    QCOMPARE(view()->model()->rowCount(), 2);
    // The last task's key, in "name-hash" form, is read back from the stored history.
    QCOMPARE(console.getPrevisionRecordHash(), QByteArray("2.txt-B"));
    send(QStringLiteral("2.txt#B ok"), 2);
    send(QStringLiteral("3.txt#C ok"), 3);
    QList<int> colours;
    for (const QVariant &value : storedColumn(QStringLiteral("flagcolor")))
        colours << value.toInt();
    // 2.txt#B continues with colour 0 after the restart, and 3.txt#C flips to 1.
    QCOMPARE(colours, (QList<int>{1, 0, 0, 1}));
}

void TstMainConsoleHistory::historyThatCannotBeUsed_data()
{
    QTest::addColumn<bool>("homeIsAFile");
    QTest::addColumn<QString>("boxText");
    QTest::newRow("a file where the home folder must be")
        << true << QStringLiteral("Не могу подключиться к базе данных!");
    QTest::newRow("a history file that is no database")
        << false << QStringLiteral("Не могу создать таблицу!");
}

void TstMainConsoleHistory::historyThatCannotBeUsed()
{
    QFETCH(bool, homeIsAFile);
    QFETCH(QString, boxText);
    if (homeIsAFile) {
        // A plain file where the home folder should be, so the database cannot be opened.
        QVERIFY(QDir(homePath()).removeRecursively());
        QFile blocker(homePath());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    } else {
        QVERIFY(QDir(homePath()).mkpath(QStringLiteral("Quorvia/Nordel.GUI")));
        QFile garbage(QDir(homePath()).filePath(QStringLiteral("Quorvia/Nordel.GUI/db.sqlite")));
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        // 4096 bytes of 'x' at the database's path, so it opens but the table cannot be made.
        garbage.write(QByteArray(4096, 'x'));
    }

    QString title;
    NextModal *second = nullptr;
    // When the box appears, a second watcher is armed to catch any repeat box, then the box is
    // closed.
    NextModal *box = NextModal::act([&](QWidget *shown) {
        second = NextModal::accept(3000);
        title = shown->windowTitle();
        shown->close();
    });
    makeWindow();
    QVERIFY(box->done());
    QCOMPARE(title, QStringLiteral("Ошибка"));
    QVERIFY2(box->seenText().contains(boxText), qPrintable(box->seenText()));

    // The program goes on: the status and the register values, no history.
    send(QStringLiteral("1.txt#A registers"), 0);
    // Value 1550 / 100 gives 15.5 in cash, and the total is the same.
    QCOMPARE(labelText("lblRegistrysValues"),
             QStringLiteral("В кассе НАЛИЧНЫМИ 15.5, КРЕДИТОМ 0, ТАРОЙ 0, КАРТАМИ 0. ВСЕГО = 15.5"));
    send(QStringLiteral("1.txt#A failed"), 1);
    QCOMPARE(labelText("lblKkmState"), QStringLiteral("Ошибка ФР: Нет связи с ККМ"));
    QCOMPARE(view()->model()->rowCount(), 0);
    // The box was shown once.
    QVERIFY(second);
    // The second watcher never fired, so the box was not shown again.
    QVERIFY(!second->done());
    second->disarm();
}

QTEST_MAIN(TstMainConsoleHistory)
#include "tst_mainconsolehistory.moc"
