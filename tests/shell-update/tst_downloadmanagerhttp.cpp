/*
 * Exercises DownloadManagerHTTP against a local WebTestServer whose answers are given as JSON
 * objects per method and path. Each case sets HEAD and GET answers with serve(), hooks a Recorder
 * to the downloader's signals, starts a transfer with runToEnd() and then checks the signal list,
 * the target and its .part file, and the requests the server logged. The server is shared by all
 * cases, and each case that uses it resets it first. init() clears the target and the partial
 * file, so no case sees another's leftovers. percentage is also checked directly as a static
 * function.
 */
#include "downloadmanagerhttp.h"
#include "webtestserver.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Long enough for several progress reports.
const QByteArray kBody = QByteArray(1000, 'x');
// Shortened inactivity wait; the stalls below are longer than it.
constexpr int kInactivityMs = 1000;
// Length in seconds of the server's delay and stall options. At 2 s it outlasts kInactivityMs, and
// oneTransferAtATimeAndStopping waits 2500 ms so that a stalled answer would have finished.
constexpr double kStallSecs = 2.0;

// Copies each key of options into answer, overwriting keys it already has. This turns one base
// answer into variants with a delay, stall or cut.
QJsonObject withOptions(QJsonObject answer, const QJsonObject &options)
{
    for (auto it = options.begin(); it != options.end(); ++it)
        answer.insert(it.key(), it.value());
    return answer;
}

} // namespace

// Every signal of one transfer, in the order they came.
struct Recorder
{
    // Each downloadComplete and downloadError overload gets its own entry. One transfer that emits
    // several overloads therefore yields several entries in the single events list, in emission
    // order. A trailing space in a two-argument entry shows an empty id.
    explicit Recorder(DownloadManagerHTTP *downloader)
    {
        using D = DownloadManagerHTTP;
        QObject::connect(downloader, qOverload<>(&D::downloadComplete), [this] { events << "complete"; });
        QObject::connect(downloader, qOverload<QString>(&D::downloadComplete),
                         [this](const QString &f) { events << "complete " + f; });
        QObject::connect(downloader, qOverload<QString, QString>(&D::downloadComplete),
                         [this](const QString &f, const QString &id) { events << "complete " + f + " " + id; });
        QObject::connect(downloader, qOverload<QString>(&D::downloadError),
                         [this](const QString &f) { events << "error " + f; });
        QObject::connect(downloader, qOverload<QString, QString>(&D::downloadError),
                         [this](const QString &f, const QString &id) { events << "error " + f + " " + id; });
        QObject::connect(downloader, &D::downloadFailed, [this](const QString &f) { events << "failed " + f; });
        QObject::connect(downloader, &D::addLine, [this](const QString &line) { lines << line; });
        QObject::connect(downloader, &D::progress, [this](int p) { percents << p; });
    }
    // A transfer counts as over on the no-argument completion or on any entry containing "failed
    // ". Error entries alone do not end it, because a stall reports an error and the transfer then
    // goes on.
    bool ended() const
    {
        return events.contains(QStringLiteral("complete")) || !events.filter(QStringLiteral("failed ")).isEmpty();
    }
    QStringList events;
    QStringList lines;
    QList<int> percents;
};

class TestDownloadManagerHttp : public QObject
{
    Q_OBJECT

    std::unique_ptr<WebTestServer> server;
    // Holds the target for the whole run; the downloader's partial file sits beside it as target +
    // ".part".
    QTemporaryDir folder;
    QString target;

    // The HEAD and GET answers of "/setup.bin".
    void serve(const QJsonObject &head, const QJsonObject &get, const QString &path = "/setup.bin")
    {
        // Clearing first drops the previous case's routes and its request log, which requestsOf
        // reads.
        server->reset();
        server->setRoutes({{"HEAD " + path, WebTestServer::answers({head})},
                           {"GET " + path, WebTestServer::answers({get})}});
    }

    QList<QJsonObject> requestsOf(const QString &method) const
    {
        QList<QJsonObject> found;
        for (const QJsonObject &request : server->requests())
            if (request.value("method").toString() == method)
                found << request;
        return found;
    }

    // A missing or unreadable file reads as an empty array, so a comparison fails instead of the
    // case aborting.
    static QByteArray contents(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static void writeFile(const QString &path, const QByteArray &content)
    {
        QFile file(path);
        // QVERIFY only returns from this helper, so a failed open is recorded but the calling case
        // goes on.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // Starts a transfer of `path` and waits for its end.
    void runToEnd(DownloadManagerHTTP &downloader, const Recorder &recorder, const QString &path,
                  const QString &id = QString())
    {
        // The id is handed on to the two-argument signals; an empty one still yields them, as
        // completion() shows.
        downloader.download(QUrl(server->url(path)), target, id);
        // 10 s covers the 2 s delays and stalls several times over. The wait keeps the event loop
        // running, which is what lets the downloader's replies arrive.
        QTRY_VERIFY_WITH_TIMEOUT(recorder.ended(), 10000);
    }

    QStringList completion() const
    {
        // The three downloadComplete overloads, in order, for a successful transfer with an empty
        // id. Cases compare whole event lists against this, so any extra or missing signal fails.
        return {"complete", "complete " + target, "complete " + target + " "};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(folder.isValid());
        server = std::make_unique<WebTestServer>();
        QVERIFY(server->isRunning());
        target = QDir(folder.path()).filePath("setup.bin");
    }

    void init()
    {
        // A target or .part left by an earlier case would make the existence checks below
        // meaningless.
        QFile::remove(target);
        QFile::remove(target + ".part");
    }

    void percentage_data()
    {
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("percent");
        // The rows read total as the bytes still to come after the offset: 500 + 250 of 500 + 500
        // gives 75. Results are truncated (999 of 1000 gives 99). The 4 GiB row needs 64-bit
        // arithmetic, since 3 GiB times 100 overflows 32 bits. An unknown length of -1 gives 0,
        // and an empty body counts as done at 100.
        QTest::newRow("half") << qint64(500) << qint64(0) << qint64(1000) << 50;
        QTest::newRow("truncated, not rounded") << qint64(999) << qint64(0) << qint64(1000) << 99;
        QTest::newRow("all") << qint64(1000) << qint64(0) << qint64(1000) << 100;
        QTest::newRow("after an offset") << qint64(250) << qint64(500) << qint64(500) << 75;
        QTest::newRow("past 4 GiB") << qint64(3) * 1024 * 1024 * 1024 << qint64(0)
                                    << qint64(4) * 1024 * 1024 * 1024 << 75;
        QTest::newRow("length unknown") << qint64(300) << qint64(0) << qint64(-1) << 0;
        QTest::newRow("empty body") << qint64(0) << qint64(0) << qint64(0) << 100;
    }

    void percentage()
    {
        QFETCH(qint64, received);
        QFETCH(qint64, offset);
        QFETCH(qint64, total);
        QFETCH(int, percent);
        QCOMPARE(DownloadManagerHTTP::percentage(received, offset, total), percent);
    }

    void wholeFile_data()
    {
        QTest::addColumn<QJsonObject>("head");
        QTest::addColumn<QJsonObject>("get");
        QTest::addColumn<QString>("range"); // as the server saw it; empty: none

        const QJsonObject ranges{{"ranges", true}};
        // The rows expect a Range from byte 0 whenever HEAD allows ranges, matched
        // case-insensitively. It ends at the HEAD length when one is given and is open-ended
        // otherwise. No Range is sent without Accept-Ranges or with "none".
        QTest::newRow("ranges accepted") << ranges << ranges << "bytes=0-1000";
        QTest::newRow("Accept-Ranges in capitals")
            << QJsonObject{{"headers", QJsonObject{{"Accept-Ranges", "BYTES"}}}} << ranges << "bytes=0-1000";
        QTest::newRow("ranges without a length")
            << QJsonObject{{"ranges", true}, {"noLength", true}} << ranges << "bytes=0-";
        QTest::newRow("no Accept-Ranges") << QJsonObject() << QJsonObject() << "";
        QTest::newRow("Accept-Ranges none")
            << QJsonObject{{"headers", QJsonObject{{"Accept-Ranges", "none"}}}} << QJsonObject() << "";
    }

    void wholeFile()
    {
        QFETCH(QJsonObject, head);
        QFETCH(QJsonObject, get);
        QFETCH(QString, range);
        const QJsonObject file = WebTestServer::answer(200, QString::fromLatin1(kBody));
        serve(withOptions(file, head), withOptions(file, get));
        // A partial file of an earlier run must not end up in this one.
        writeFile(target + ".part", "stale bytes");

        DownloadManagerHTTP downloader;
        Recorder recorder(&downloader);
        runToEnd(downloader, recorder, "/setup.bin");

        QCOMPARE(recorder.events, completion());
        // Equality with the body shows the stale .part bytes were neither resumed from nor kept.
        QCOMPARE(contents(target), kBody);
        QVERIFY(!QFile::exists(target + ".part"));
        QCOMPARE(recorder.percents.last(), 100);
        QCOMPARE(requestsOf("HEAD").size(), 1);
        const QList<QJsonObject> gets = requestsOf("GET");
        QCOMPARE(gets.size(), 1);
        // An absent header reads as an empty string, which matches the rows that expect no range.
        QCOMPARE(gets.first().value("headers").toObject().value("range").toString(), range);
        // The downloader must be idle again after completion, so a next download would be
        // accepted.
        QVERIFY(!downloader.isBusy());
    }

    void headersAreReportedInOrder()
    {
        const QJsonObject headers{{"X-First", "1"}};
        serve(WebTestServer::answer(200, QString::fromLatin1(kBody), headers),
              WebTestServer::answer(200, QString::fromLatin1(kBody)));
        DownloadManagerHTTP downloader;
        Recorder recorder(&downloader);
        runToEnd(downloader, recorder, "/setup.bin", "id-7");

        // The server writes its own Server and Date, then the route's,
        // then the length and the connection.
        QCOMPARE(recorder.lines.size(), 5);
        QVERIFY(recorder.lines.at(0).startsWith("Server = "));
        QVERIFY(recorder.lines.at(1).startsWith("Date = "));
        QCOMPARE(recorder.lines.mid(2), QStringList({"X-First = 1", "Content-Length = 1000", "Connection = close"}));
        // With id "id-7", the last event is the two-argument completion carrying it.
        QCOMPARE(recorder.events.last(), "complete " + target + " id-7");
    }

    void stallIsReportedOnceAndTheTransferGoesOn_data()
    {
        QTest::addColumn<QJsonObject>("head");
        QTest::addColumn<QJsonObject>("get");
        // The HEAD delay and the GET stall each outlast the 1000 ms inactivity interval set below.
        QTest::newRow("HEAD answered late") << QJsonObject{{"delay", kStallSecs}} << QJsonObject();
        QTest::newRow("GET stalls midway")
            << QJsonObject() << QJsonObject{{"stallAfter", 300}, {"stall", kStallSecs}};
    }

    void stallIsReportedOnceAndTheTransferGoesOn()
    {
        QFETCH(QJsonObject, head);
        QFETCH(QJsonObject, get);
        const QJsonObject file = WebTestServer::answer(200, QString::fromLatin1(kBody));
        serve(withOptions(file, head), withOptions(file, get));
        DownloadManagerHTTP downloader;
        downloader.setInactivityInterval(kInactivityMs);
        Recorder recorder(&downloader);
        runToEnd(downloader, recorder, "/setup.bin");

        // Exactly one single-argument error comes before the normal completion. The 2 s stall
        // spans two intervals yet is reported once, and the transfer is not aborted.
        QCOMPARE(recorder.events, QStringList{"error " + target} + completion());
        QCOMPARE(contents(target), kBody);
    }

    void failedTransferLeavesNoTarget_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonObject>("get");
        QTest::addColumn<QByteArray>("partial"); // null: any
        // not found fails on the GET's 404. cut midway drops the connection after 300 bytes, which
        // stay in the .part file. The 206 is unasked because the HEAD answer offers no ranges.
        // /loop redirects to itself until the downloader gives up.
        QTest::newRow("not found") << "/setup.bin" << WebTestServer::answer(404, "no such file")
                                   << QByteArray();
        QTest::newRow("cut midway")
            << "/setup.bin"
            << withOptions(WebTestServer::answer(200, QString::fromLatin1(kBody)), {{"cutAfter", 300}})
            << kBody.left(300);
        QTest::newRow("part of the file, unasked")
            << "/setup.bin"
            << WebTestServer::answer(206, QString::fromLatin1(kBody.left(500)),
                                     {{"Content-Range", "bytes 500-999/1000"}})
            << QByteArray();
        QTest::newRow("endless redirect")
            << "/loop" << WebTestServer::answer(302, QString(), {{"Location", "/loop"}}) << QByteArray();
    }

    void failedTransferLeavesNoTarget()
    {
        QFETCH(QString, path);
        QFETCH(QJsonObject, get);
        QFETCH(QByteArray, partial);
        serve(WebTestServer::answer(200, QString::fromLatin1(kBody)), get, path);
        // An older file already at the target must be gone after a failure, not kept.
        writeFile(target, "an older installer");

        DownloadManagerHTTP downloader;
        Recorder recorder(&downloader);
        runToEnd(downloader, recorder, path, "id-1");

        // With an id, both error overloads fire and then downloadFailed. The failed entry is what
        // ends runToEnd's wait.
        QCOMPARE(recorder.events, QStringList({"error " + target, "error " + target + " id-1", "failed " + target}));
        QVERIFY(!QFile::exists(target));
        if (!partial.isNull())
            QCOMPARE(contents(target + ".part"), partial);
        QVERIFY(!downloader.isBusy());
    }

    void redirectIsFollowed()
    {
        server->reset();
        const QJsonObject moved = WebTestServer::answer(302, QString(), {{"Location", "/files/new.bin"}});
        const QJsonObject file = WebTestServer::answer(200, QString::fromLatin1(kBody));
        // Both HEAD and GET of /setup.bin move to /files/new.bin, so both requests have to follow
        // the redirect.
        server->setRoutes({{"HEAD /setup.bin", WebTestServer::answers({moved})},
                           {"GET /setup.bin", WebTestServer::answers({moved})},
                           {"HEAD /files/new.bin", WebTestServer::answers({file})},
                           {"GET /files/new.bin", WebTestServer::answers({file})}});
        DownloadManagerHTTP downloader;
        Recorder recorder(&downloader);
        runToEnd(downloader, recorder, "/setup.bin");

        QCOMPARE(recorder.events, completion());
        QCOMPARE(contents(target), kBody);
        // The final GET went to the new path, so the saved body came from the redirect target.
        QCOMPARE(requestsOf("GET").last().value("path").toString(), QString("/files/new.bin"));
    }

    void oneTransferAtATimeAndStopping_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::addColumn<bool>("duringGet");
        QTest::newRow("pause during HEAD") << false << false;
        QTest::newRow("pause during GET") << false << true;
        QTest::newRow("destroyed during HEAD") << true << false;
        QTest::newRow("destroyed during GET") << true << true;
    }

    void oneTransferAtATimeAndStopping()
    {
        QFETCH(bool, destroy);
        QFETCH(bool, duringGet);
        const QJsonObject file = WebTestServer::answer(200, QString::fromLatin1(kBody));
        const QJsonObject slow{{"stallAfter", 300}, {"stall", kStallSecs}};
        // The HEAD rows delay the HEAD answer. The GET rows let 300 bytes through and then stall.
        // Either way the downloader is caught in the middle of a request.
        serve(duringGet ? file : withOptions(file, {{"delay", kStallSecs}}),
              duringGet ? withOptions(file, slow) : file);
        auto downloader = std::make_unique<DownloadManagerHTTP>();
        Recorder recorder(downloader.get());
        downloader->download(QUrl(server->url("/setup.bin")), target, QString());
        // Waits until the server has seen the request, so the pause or destruction hits it while
        // it is in flight.
        QTRY_COMPARE_WITH_TIMEOUT(requestsOf(duringGet ? "GET" : "HEAD").size(), 1, 10000);
        QVERIFY(downloader->isBusy());
        // A second start would share the partial file: it is refused.
        downloader->download(QUrl(server->url("/other.bin")), target, QString());

        // Both pause() and destruction must stop the transfer without any signal afterwards.
        if (destroy)
            downloader.reset();
        else
            downloader->pause();
        // Waiting past the stall gives a request that is still running time to finish and emit,
        // which the checks below would catch.
        QTest::qWait(int(kStallSecs * 1000) + 500);

        QVERIFY2(recorder.events.isEmpty(), qPrintable(recorder.events.join(", ")));
        // One HEAD shows the refused second download never reached the server, not even at
        // /other.bin.
        QCOMPARE(requestsOf("HEAD").size(), 1);
        QCOMPARE(requestsOf("GET").size(), duringGet ? 1 : 0);
        QVERIFY(!QFile::exists(target));
        // What had arrived stays on disk.
        QCOMPARE(QFile::exists(target + ".part"), duringGet);
        // After a pause, the downloader is idle again.
        if (downloader)
            QVERIFY(!downloader->isBusy());
    }
};

QTEST_MAIN(TestDownloadManagerHttp)
#include "tst_downloadmanagerhttp.moc"
