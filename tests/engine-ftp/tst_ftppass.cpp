// The engine's FTP pass, run in the engine thread as the loop runs it:
// tasks fetched from a real FTP server on 127.0.0.1, run on a stand-in core,
// answered on the server, and what happens when a step fails.
#include "localport.h"
#include "ftptestserver.h"
#include "testengine.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

constexpr unsigned long kPassTimeoutMs = 60000;

// The engine whose thread runs one FTP pass and ends.
class FtpEngine : public TestEngine
{
protected:
    void run() override
    {
        prepareLoop();
        settings.load();
        runFtpPass();
    }
};

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

} // namespace

class TestFtpPass : public QObject
{
    Q_OBJECT

private:
    EngineFixture engines;
    std::unique_ptr<FtpTestServer> server;
    QStringList trays;
    QStringList foldersInChecks; // made in the exchange folder before the pass

    const TestFolder &folder() const { return engines.folder(); }

    // Builds an engine on a working folder of its own and runs one pass.
    bool runPass(const QString &user, quint16 port, const QString &services,
                 const QString &password = FtpTestServer::kPassword)
    {
        const auto engine = engines.makeEngine<FtpEngine>({{"Connect/isUseKkm", false},
                                                           {"FTP/isUseFtp", true},
                                                           {"FTP/ftpHost", "127.0.0.1"},
                                                           {"FTP/ftpPort", port},
                                                           {"FTP/ftpUser", user},
                                                           {"FTP/ftpPswd", password},
                                                           {"FTP/ftpService", services}});
        for (const QString &name : qAsConst(foldersInChecks))
            QDir(folder().checks()).mkpath(name);
        connect(engine.get(), &XMonitoringThread::sigShowInfoMessage, this,
                [this](const QString &text) { trays << text; });
        engine->start();
        const bool finished = engine->wait(kPassTimeoutMs);
        QCoreApplication::processEvents();
        return finished;
    }

    // The answer lines of an answer file on the server, by their codes.
    QStringList answerCodes(const QString &path) const
    {
        QStringList codes;
        for (const QByteArray &line : server->read(path).split('\n')) {
            if (!line.isEmpty())
                codes << QString::fromUtf8(line.split(';').value(0));
        }
        return codes;
    }

private slots:
    void init()
    {
        server.reset(new FtpTestServer);
        QVERIFY(server->isRunning());
        engines.renewCore();
        trays.clear();
        foldersInChecks.clear();
    }
    void cleanup()
    {
        engines.dropFolder();
        server.reset();
    }

    // Every folder is visited, its tasks oldest first; each task is gone
    // from the server before it runs, and its answer replaces it there.
    // "in" is taken from the login folder, "/other" from the root.
    void tasksServedOldestFirst()
    {
        server->put("in/newer.txt", "z;\n", 600);
        server->put("in/older.TXT", "x;\nc;\n", 1800);
        server->put("in/notes.csv", "x;\n", 3600);
        server->put("other/third.txt", "g;\n", 60);

        QVERIFY(runPass("user", server->port(), "in;;/other"));

        QCOMPARE(engines.core().commands(),
                 QStringList({"XReport", "RepeatDocument", "ZReport", "CancelCheck"}));
        QVERIFY(!server->has("in/older.TXT"));
        QVERIFY(!server->has("in/newer.txt"));
        QVERIFY(!server->has("other/third.txt"));
        QVERIFY(server->has("in/notes.csv"));
        QCOMPARE(answerCodes("in/older.TXT.answer"), QStringList({"x", "c"}));
        QCOMPARE(answerCodes("in/newer.txt.answer"), QStringList{"z"});
        QCOMPARE(answerCodes("other/third.txt.answer"), QStringList{"g"});
        QCOMPARE(filesIn(folder().checks()), QStringList());
        QCOMPARE(trays, QStringList());
    }

    // The user name and password from the settings reach the server as
    // written, whatever URL characters they hold.
    void loginAsWritten()
    {
        server->put("in/a.txt", "x;\n");
        QVERIFY(runPass(FtpTestServer::kOddUser, server->port(), "/in",
                        FtpTestServer::kOddPassword));
        QCOMPARE(engines.core().commands(), QStringList{"XReport"});
        QCOMPARE(answerCodes("in/a.txt.answer"), QStringList{"x"});
        QCOMPARE(trays, QStringList());
    }

    void stepFails_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("serverDown");
        QTest::addColumn<bool>("taskStaysOnServer");
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QStringList>("leftInChecks");
        QTest::addColumn<QStringList>("expectedTrays");

        QTest::newRow("fetch refused") << "noretr" << false << true << QStringList()
            << QStringList() << QStringList{"Ошибка получения файла по FTP"};
        QTest::newRow("delete refused: not run") << "nodele" << false << true << QStringList()
            << QStringList() << QStringList{"Ошибка удаления файла по FTP"};
        QTest::newRow("upload refused: answer kept") << "nostor" << false << false
            << QStringList{"XReport"} << QStringList{"a.txt.answer"}
            << QStringList{"Ошибка загрузки файла на FTP"};
        QTest::newRow("wrong password") << "nobody" << false << true << QStringList()
            << QStringList() << QStringList{"FTP: ошибка авторизации"};
        QTest::newRow("server down") << "user" << true << true << QStringList() << QStringList()
            << QStringList{"Ошибка подключения к FTP."};
    }

    void stepFails()
    {
        QFETCH(QString, user);
        QFETCH(bool, serverDown);
        QFETCH(bool, taskStaysOnServer);
        QFETCH(QStringList, commands);
        QFETCH(QStringList, leftInChecks);
        QFETCH(QStringList, expectedTrays);

        server->put("in/a.txt", "x;\n");
        QVERIFY(runPass(user, serverDown ? freeLocalPort() : server->port(), "/in"));

        QCOMPARE(engines.core().commands(), commands);
        QCOMPARE(server->has("in/a.txt"), taskStaysOnServer);
        QVERIFY(!server->has("in/a.txt.answer"));
        QCOMPARE(filesIn(folder().checks()), leftInChecks);
        QCOMPARE(trays, expectedTrays);
    }

    // A folder of the task's name in the exchange folder leaves no room for
    // the copy: the task stays on the server and nothing runs.
    void localCopyBlocked()
    {
        server->put("in/a.txt", "x;\n");
        foldersInChecks << "a.txt";
        QVERIFY(runPass("user", server->port(), "/in"));

        QCOMPARE(engines.core().commands(), QStringList());
        QVERIFY(server->has("in/a.txt"));
        QVERIFY(!server->has("in/a.txt.answer"));
    }

    // A listed name that would climb out of the exchange folder is passed
    // over; the real task next to it is served.
    void hostileNameNotFetched()
    {
        server->put("hostile/a.txt", "x;\n", 60);
        QVERIFY(runPass("user", server->port(), "/hostile"));

        QCOMPARE(engines.core().commands(), QStringList{"XReport"});
        QCOMPARE(answerCodes("hostile/a.txt.answer"), QStringList{"x"});
        QVERIFY(!QFileInfo::exists(QDir(folder().dir.path()).filePath("escape.txt")));
        QCOMPARE(filesIn(folder().checks()), QStringList());
    }

    // A listed task that cannot be fetched (older than all the others) is
    // passed over for this pass: the tasks behind it are served, and it is
    // tried again at the next pass.
    void unfetchableTaskHoldsNothingBack()
    {
        server->put("ghost/a.txt", "x;\n", 600);
        server->put("ghost/b.txt", "z;\n", 60);
        QVERIFY(runPass("user", server->port(), "/ghost"));
        QCOMPARE(engines.core().commands(), QStringList({"XReport", "ZReport"}));
        QCOMPARE(answerCodes("ghost/a.txt.answer"), QStringList{"x"});
        QCOMPARE(answerCodes("ghost/b.txt.answer"), QStringList{"z"});
        QCOMPARE(trays, QStringList{"Ошибка получения файла по FTP"});

        trays.clear();
        QVERIFY(runPass("user", server->port(), "/ghost"));
        QCOMPARE(trays, QStringList{"Ошибка получения файла по FTP"});
        QCOMPARE(engines.core().commands(), QStringList({"XReport", "ZReport"}));
    }
};

QTEST_MAIN(TestFtpPass)
#include "tst_ftppass.moc"
