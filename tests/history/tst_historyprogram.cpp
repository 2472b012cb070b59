// The program end to end: in a run folder as installed, Nordel.GUI's keeper
// starts the real core on the register emulator, the program runs a receipt
// task through it, and its history file gets the receipt.
#include "localport.h"
#include "keeperfolder.h"
#include "shtrihcorestart.h"
#include "shtrihemulator.h"

#include <QDomDocument>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

namespace {

// The first status poll brings the register on line, then the folder scan
// takes the task; the core answers each command within seconds.
constexpr int kTaskServedMs = 90000;
constexpr int kStopMs = 20000;

const QString kConnection = QStringLiteral("history-e2e");

struct Row
{
    QString fileName;
    QString command;
    QString resultId;
    QByteArray fileId;
    int colour;
};

// The name of a stored request's command element.
QString commandName(const QString &request)
{
    QDomDocument document;
    document.setContent(request);
    return document.documentElement().firstChildElement().tagName();
}

QString errorId(const QString &answer)
{
    QDomDocument document;
    document.setContent(answer.simplified());
    return document.documentElement().firstChildElement(QStringLiteral("error")).attribute(QStringLiteral("id"));
}

} // namespace

class TstHistoryProgram : public QObject
{
    Q_OBJECT
private slots:
    void receiptGetsOneRowPerCommand();

private:
    QList<Row> rows(const QString &databasePath);
};

QList<Row> TstHistoryProgram::rows(const QString &databasePath)
{
    QList<Row> found;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConnection);
        db.setDatabaseName(databasePath);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        QSqlQuery query(db);
        if (db.open() && query.exec(QStringLiteral(
                "select filename, command, result, fileid, flagcolor from log order by datetime"))) {
            while (query.next())
                found << Row{query.value(0).toString(), commandName(query.value(1).toString()),
                             errorId(query.value(2).toString()), query.value(3).toByteArray(),
                             query.value(4).toInt()};
        }
    }
    QSqlDatabase::removeDatabase(kConnection);
    return found;
}

void TstHistoryProgram::receiptGetsOneRowPerCommand()
{
    ShtrihEmulator emulator;
    QVERIFY(emulator.start());
    const quint16 port = freeLocalPort();
    QVERIFY(port != 0);

    KeeperFolder folder({{QStringLiteral("Connect/host"), QStringLiteral("127.0.0.1")},
                         {QStringLiteral("Connect/port"), port},
                         {QStringLiteral("Connect/isUseKkm"), true},
                         {QStringLiteral("Other/isSingleApp"), false},
                         {QStringLiteral("Other/isUsePrinter"), false}});
    QVERIFY(folder.isValid());
    QVERIFY(folder.installShtrihCore(QStringLiteral(NORDEL_CORE_FILE),
                                     QStringLiteral(SHTRIH_PLUGIN_FILE), emulator.portPath(), port));

    QFile task(QDir(folder.checks()).filePath(QStringLiteral("1.txt")));
    QVERIFY(task.open(QIODevice::WriteOnly));
    task.write("b;0;Иванов;\ns;Молоко;45.50;2;1;1;\nt;91;0;\n");
    task.close();
    QTemporaryDir tmp;

    QProcess gui;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), tmp.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    gui.setProcessEnvironment(environment);
    gui.setWorkingDirectory(folder.guiFolder());
    gui.setProcessChannelMode(QProcess::ForwardedChannels);
    gui.start(QStringLiteral(NORDEL_GUI_PROGRAM), QStringList());
    QVERIFY(gui.waitForStarted(10000));

    const QString database =
        QDir(qEnvironmentVariable("HOME")).filePath(QStringLiteral("Quorvia/Nordel.GUI/db.sqlite"));
    const QString answers = task.fileName() + QStringLiteral(".answer");
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(answers) && rows(database).size() >= 3, kTaskServedMs);
    gui.terminate();
    QVERIFY(gui.waitForFinished(kStopMs));

    // One row per command of the receipt, one colour for the whole receipt,
    // and none for the status and register polls run before and meanwhile.
    const QList<Row> stored = rows(database);
    QStringList commands;
    for (const Row &row : stored) {
        commands << row.command;
        QCOMPARE(row.fileName, QStringLiteral("1.txt"));
        QCOMPARE(row.resultId, QStringLiteral("0"));
        QCOMPARE(row.fileId, stored.first().fileId);
        QCOMPARE(row.colour, 1);
    }
    QCOMPARE(commands, (QStringList{"OpenCheck", "Sale", "CloseCheck"}));
    QVERIFY(stored.first().fileId.startsWith("1.txt-"));
    QVERIFY(stored.first().fileId.size() > int(qstrlen("1.txt-")));
}

QTEST_GUILESS_MAIN(TstHistoryProgram)
#include "tst_historyprogram.moc"
