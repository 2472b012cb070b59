/*
 * Tests XHttpTransport alone against a local WebTestServer: parsing packages, judging replies to
 * answers, polling, login after a 401, posting, keeping and resending answers, redirects and TLS.
 * TestHome supplies the user folders, each test gets a fresh WebTestFolder whose settings init
 * points at the server, and the server is reset per test. Settings are changed through
 * folder->changeSettings before a transport is built, since the transport reads them when it is
 * created. Results are read from the server's recorded requests, the transport's public fields and
 * signals, and the files in the exchange folder.
 */
#include "logcapture.h"
#include "testhome.h"
#include "webtestfolder.h"
#include "webtestserver.h"
#include "xhttptransport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const auto answers = &WebTestServer::answers;
// Unlike the helper in the other test, this one takes the id as a string, so malformed ids can be
// offered too.
const auto package = &WebTestServer::package;

// The error text for a body that is not XML; %1 receives the body with its markup escaped.
const QString kBadXmlText = QStringLiteral(
    "Ошибка: неправильный формат сообщения с сервера. XML имеет неправильный формат. <br>[ %1 ]");
const QString kNoPackageText = QStringLiteral(
    "Ошибка: неправильный формат сообщения с сервера. XML не имеет обязательного тега package.");
const QString kNoDataText = QStringLiteral(
    "Ошибка: неправильный формат сообщения с сервера. В пакете отсутствуют команды для исполнения.");
const QString kAcceptedText = QStringLiteral("Сервер успешно принял ответ.");
const QString kRejectedText = QStringLiteral("ОШИБКА принятия сервером ответа!");
// The status text reported when a stored answer fails to resend.
const QString kResendFailedText = QStringLiteral(
    "Ошибка отправки информации о статусе исполнения команды WebAPI (после рестарта ПО)");

QStringList statusTexts(const QSignalSpy &spy)
{
    // The first argument of each emission, in emission order.
    QStringList texts;
    for (const QList<QVariant> &call : spy)
        texts << call.at(0).toString();
    return texts;
}

QByteArray decodeData(const QString &body)
{
    // mid(5) drops "data="; the result is the raw bytes of the answer.
    return QByteArray::fromBase64(body.mid(5).toLatin1(), QByteArray::Base64UrlEncoding);
}

} // namespace

class TestXHttpTransport : public QObject
{
    Q_OBJECT

private:
    // The default task folder and the key of the protected settings lie
    // under the user's folders.
    TestHome home;
    // A fresh folder per test, so no exchange file of one test reaches the next.
    std::unique_ptr<WebTestFolder> folder;
    // Shared across tests; init clears its routes and requests.
    std::unique_ptr<WebTestServer> server;

    // The exchange addresses at the test server; the login only when asked.
    void pointAtServer(bool withLogin = false)
    {
        // Both the task and answer addresses are rewritten, so a test that changed them earlier
        // does not leak into the next.
        folder->changeSettings([this, withLogin](OSettings &s) {
            s.scriptTask = server->url(QStringLiteral("/task"));
            s.scriptAnswer = server->url(QStringLiteral("/answer"));
            // An empty login script means a 401 leads to no login and no token is sent.
            s.loginScript = withLogin ? server->url(QStringLiteral("/login")) : QString();
        });
    }
    void setRoutes(const QString &key, const QJsonArray &list)
    {
        // Replaces the routes with a single endpoint's list of replies.
        server->setRoutes(QJsonObject{{key, list}});
    }

private slots:
    void initTestCase()
    {
        server.reset(new WebTestServer);
        QVERIFY(server->isRunning());
    }
    void cleanupTestCase()
    {
        server.reset();
    }
    void init()
    {
        folder.reset(new WebTestFolder);
        QVERIFY(folder->isValid());
        server->reset();
        // Done after each reset, because every test starts from a fresh folder with default
        // addresses.
        pointAtServer();
    }
    void cleanup()
    {
        folder.reset();
    }

    void parsePackage_data()
    {
        // Columns: the body, the expected webTaskId and webTaskText, and the expected error text,
        // empty when no error is signalled.
        QTest::addColumn<QString>("body");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");

        const QString noSignal;
        // An empty body leaves id -1 and emits neither signal.
        QTest::newRow("empty body") << QString() << qint64(-1) << QString() << noSignal;
        // The error echoes the body with its markup escaped, so it can be shown as text.
        QTest::newRow("not XML") << QStringLiteral("<package id=\"1\"><b>")
                                 << qint64(-1) << QString()
                                 << kBadXmlText.arg(QStringLiteral("&lt;package id=&quot;1&quot;&gt;&lt;b&gt;"));
        QTest::newRow("other root") << QStringLiteral("<packet id=\"1\"/>") << qint64(-1)
                                    << QString() << kNoPackageText;
        // An id with no data element is an error and leaves id -1.
        QTest::newRow("id without data") << QStringLiteral("<package id=\"7\"><task/></package>")
                                         << qint64(-1) << QString() << kNoDataText;
        // Id 0 is read as a package with no work: no error, empty text, and the task signal still
        // fires.
        QTest::newRow("id 0, nothing to do") << QStringLiteral("<package id=\"0\"/>") << qint64(0)
                                             << QString() << QString();
        // Without an id the data is still decoded, and the id stays -1.
        QTest::newRow("no id") << QStringLiteral("<package><data>eDsK</data></package>")
                               << qint64(-1) << QStringLiteral("x;\n") << QString();
        // An id that is not a number reads as 0.
        QTest::newRow("id not a number") << package(QStringLiteral("abc"), "x;\n") << qint64(0)
                                         << QStringLiteral("x;\n") << QString();
        // 9007199254740993 is 2^53 + 1, which a double cannot hold, so the id is only right if it
        // is parsed as an integer.
        QTest::newRow("64-bit id") << package(QStringLiteral("9007199254740993"), "z;\n")
                                   << Q_INT64_C(9007199254740993) << QStringLiteral("z;\n")
                                   << QString();
        // Decoding stops at the first zero byte; "g;" after it is dropped, and the UTF-8 before it
        // survives intact.
        QTest::newRow("UTF-8 text ends at a zero byte")
            << package(QStringLiteral("12"), QStringLiteral("p;Чек №1\n").toUtf8() + '\0' + "g;\n")
            << qint64(12) << QStringLiteral("p;Чек №1\n") << QString();
    }
    void parsePackage()
    {
        QFETCH(QString, body);
        QFETCH(qint64, id);
        QFETCH(QString, text);
        QFETCH(QString, error);

        XHttpTransport transport;
        QSignalSpy errors(&transport, &XHttpTransport::sigErrorInTask);
        QSignalSpy tasks(&transport, &XHttpTransport::sigTaskGet);
        transport.parsePackage(body);

        QCOMPARE(transport.webTaskId, id);
        QCOMPARE(transport.webTaskText, text);
        QCOMPARE(statusTexts(errors), error.isEmpty() ? QStringList() : QStringList{error});
        // A task signal is expected only when no error was signalled and the body was not empty;
        // it carries the id and the text.
        const bool isPackage = error.isEmpty() && !body.isEmpty();
        QCOMPARE(tasks.count(), isPackage ? 1 : 0);
        if (isPackage) {
            QCOMPARE(tasks.at(0).at(0).toLongLong(), id);
            QCOMPARE(tasks.at(0).at(1).toString(), text);
        }
    }

    void checkAnswerResult_data()
    {
        QTest::addColumn<bool>("handshake");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("failures");
        QTest::addColumn<QString>("status");

        // With the handshake off any reply is accepted and the failure count stays at 3.
        QTest::newRow("handshake off") << false << QByteArray("whatever") << true << 3 << QString();
        // The result value is compared without regard to case.
        QTest::newRow("ok in capitals") << true << QByteArray("<package result=\"Ok\"/>") << true
                                        << 0 << kAcceptedText;
        // A refusal raises the failure count from 3 to 4.
        QTest::newRow("result fail") << true << QByteArray("<package result=\"fail\"/>") << false
                                     << 4 << kRejectedText;
        QTest::newRow("no result") << true << QByteArray("<package/>") << false << 4
                                   << kRejectedText;
        // A root other than package is reported as a missing package tag, and also counted.
        QTest::newRow("other root") << true << QByteArray("<answer result=\"ok\"/>") << false << 4
                                    << kNoPackageText;
        // A reply that is not XML counts as a failure but shows no status.
        QTest::newRow("not XML") << true << QByteArray("OK") << false << 4 << QString();
    }
    void checkAnswerResult()
    {
        QFETCH(bool, handshake);
        QFETCH(QByteArray, body);
        QFETCH(bool, accepted);
        QFETCH(int, failures);
        QFETCH(QString, status);

        folder->changeSettings([handshake](OSettings &s) { s.isExtHandShake = handshake; });
        XHttpTransport transport;
        // Starting at 3 shows whether a call raises the count or leaves it alone.
        transport.sendFailures = 3;
        QSignalSpy texts(&transport, &XHttpTransport::sigMsgForStatus);

        QCOMPARE(transport.checkAnswerResult(body), accepted);
        QCOMPARE(transport.sendFailures, failures);
        QCOMPARE(statusTexts(texts), status.isEmpty() ? QStringList() : QStringList{status});
    }

    void pollReadsPackage()
    {
        // A register id with Cyrillic letters, a space, "&" and "+" tests the escaping of the
        // query.
        folder->changeSettings([](OSettings &s) { s.frId = QStringLiteral("касса 1&2+3"); });
        setRoutes(QStringLiteral("GET /task"),
                  answers({WebTestServer::answer(200, package(QStringLiteral("41"), "x;\n"))}));

        XHttpTransport transport;
        transport.slotGetTask();

        QCOMPARE(transport.webTaskId, qint64(41));
        QCOMPARE(transport.webTaskText, QStringLiteral("x;\n"));
        const QList<QJsonObject> requests = server->requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.at(0).value("method").toString(), QStringLiteral("GET"));
        // The id is sent as percent-encoded UTF-8, with "&" as %26, "+" as %2B and the space as
        // %20, so it cannot split the query.
        QCOMPARE(requests.at(0).value("query").toString(),
                 QStringLiteral("kkm_id=%D0%BA%D0%B0%D1%81%D1%81%D0%B0%201%262%2B3"));
        // No login script and no token, so the poll carries no authorization header.
        QVERIFY(!requests.at(0).value("headers").toObject().contains("authorization"));
    }

    void failedPollLeavesNoPackage_data()
    {
        QTest::addColumn<QJsonObject>("failure");
        // Rows: a 500 even with a package in its body, a 404, a 401 with no login script, and a
        // 301 with no Location.
        QTest::newRow("500") << WebTestServer::answer(500, package(QStringLiteral("2"), "x;\n"));
        QTest::newRow("404") << WebTestServer::answer(404);
        QTest::newRow("401 without login") << WebTestServer::answer(401);
        QTest::newRow("301 without target") << WebTestServer::answer(301);
    }
    void failedPollLeavesNoPackage()
    {
        QFETCH(QJsonObject, failure);
        setRoutes(QStringLiteral("GET /task"),
                  answers({WebTestServer::answer(200, package(QStringLiteral("1"), "x;\n")),
                           failure}));
        XHttpTransport transport;
        transport.slotGetTask();
        QCOMPARE(transport.webTaskId, qint64(1));

        transport.slotGetTask();
        // A failed poll resets the id to 0 and the text to empty instead of keeping the previous
        // package.
        QCOMPARE(transport.webTaskId, qint64(0));
        QCOMPARE(transport.webTaskText, QString());
        // One request per poll: a failure is not retried within the call.
        QCOMPARE(server->requests().size(), 2);
    }

    void loginAfter401_data()
    {
        QTest::addColumn<QString>("loginAnswer");
        QTest::addColumn<QString>("token");
        // Rows: the token in compact JSON, JSON with blanks, an unquoted text form, and a reply
        // with no accessToken.
        QTest::newRow("compact JSON") << QStringLiteral("{\"accessToken\":\"t-1.x\",\"expires\":60}")
                                      << QStringLiteral("t-1.x");
        QTest::newRow("JSON with blanks")
            << QStringLiteral("{ \"accessToken\": \"t-2\", \"expires\": 60 }")
            << QStringLiteral("t-2");
        QTest::newRow("flat text") << QStringLiteral("{accessToken:t-3}") << QStringLiteral("t-3");
        QTest::newRow("no token") << QStringLiteral("{\"refreshToken\":\"r\"}") << QString();
    }
    void loginAfter401()
    {
        QFETCH(QString, loginAnswer);
        QFETCH(QString, token);

        pointAtServer(true);
        folder->changeSettings([](OSettings &s) {
            s.userToken = QStringLiteral("kassa");
            // A quote and a comma in the password test the escaping of the login body.
            s.pswdToken = QStringLiteral("pa\"ss, word");
        });
        // The first poll gets a 401, which calls the login route; the later poll gets an id 0
        // package.
        server->setRoutes(QJsonObject{
            {QStringLiteral("GET /task"),
             answers({WebTestServer::answer(401), WebTestServer::answer(200, "<package id=\"0\"/>")})},
            {QStringLiteral("POST /login"), answers({WebTestServer::answer(200, loginAnswer)})}});

        XHttpTransport transport;
        // Changed by another writer after the transport read the file.
        folder->changeSettings([](OSettings &s) { s.frId = QStringLiteral("kkm-7"); });

        // Every log line of the exchange, to prove that no secret is among them.
        LogCapture log;
        transport.slotGetTask();
        QCOMPARE(transport.webTaskId, qint64(0));
        transport.slotGetTask();
        // No log line of the exchange may hold the password or the token.
        for (const QString &line : log.take()) {
            QVERIFY2(!line.contains(QStringLiteral("pa\"ss")), qPrintable(line));
            QVERIFY2(token.isEmpty() || !line.contains(token), qPrintable(line));
        }

        const QList<QJsonObject> requests = server->requests();
        // Three requests: the refused poll, the login, and one more poll.
        QCOMPARE(requests.size(), 3);
        const QJsonObject login = requests.at(1);
        QCOMPARE(login.value("path").toString(), QStringLiteral("/login"));
        // The login is posted as application/json-patch+json and asks for plain text back.
        QCOMPARE(login.value("headers").toObject().value("content-type").toString(),
                 QStringLiteral("application/json-patch+json"));
        QCOMPARE(login.value("headers").toObject().value("accept").toString(),
                 QStringLiteral("text/plain"));
        const QJsonObject credentials =
            QJsonDocument::fromJson(login.value("body").toString().toUtf8()).object();
        // The credentials arrive as valid JSON with the quote in the password escaped.
        QCOMPARE(credentials, (QJsonObject{{"userName", "kassa"}, {"password", "pa\"ss, word"}}));

        const QJsonObject next = requests.at(2).value("headers").toObject();
        // With no token in the reply the next poll has no authorization; with one it carries
        // "Bearer " and the token, sent as application/json.
        if (token.isEmpty()) {
            QVERIFY(!next.contains("authorization"));
        } else {
            QCOMPARE(next.value("authorization").toString(), QStringLiteral("Bearer ") + token);
            QCOMPARE(next.value("content-type").toString(), QStringLiteral("application/json"));
        }

        // A fresh OSettings reads the file back: the token was saved, and the register id from the
        // other writer survived the transport's write.
        const OSettings stored;
        QCOMPARE(stored.loginToken, token);
        QCOMPARE(stored.frId, QStringLiteral("kkm-7"));
        QFile file(OSettings::fileName);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The token does not appear in the file in plain form, though OSettings reads it back.
        if (!token.isEmpty())
            QVERIFY(!file.readAll().contains(token.toUtf8()));
    }

    void noLoginWithoutLoginScript()
    {
        // A stale token with no login script set.
        folder->changeSettings([](OSettings &s) { s.loginToken = QStringLiteral("stale"); });
        setRoutes(QStringLiteral("GET /task"), answers({WebTestServer::answer(401)}));
        XHttpTransport transport;
        transport.slotGetTask();

        const QList<QJsonObject> requests = server->requests();
        QCOMPARE(requests.size(), 1);
        // One request only, and the stale token is not sent when no login script is set.
        QVERIFY(!requests.at(0).value("headers").toObject().contains("authorization"));
    }

    void answerPost_data()
    {
        QTest::addColumn<bool>("withToken");
        QTest::addColumn<QString>("contentType");
        // Without a token the answer is posted as a form; with one, as application/json.
        QTest::newRow("no token") << false << QStringLiteral("application/x-www-form-urlencoded");
        QTest::newRow("token") << true << QStringLiteral("application/json");
    }
    void answerPost()
    {
        QFETCH(bool, withToken);
        QFETCH(QString, contentType);

        pointAtServer(withToken);
        if (withToken)
            folder->changeSettings([](OSettings &s) { s.loginToken = QStringLiteral("tk"); });
        setRoutes(QStringLiteral("POST /answer"), answers({WebTestServer::answer(200, "done")}));
        // Bytes whose standard Base64 form holds "+" and "/".
        const QString answer = QStringLiteral("s;0;Ошибок нет;>>>???\n");

        XHttpTransport transport;
        QSignalSpy texts(&transport, &XHttpTransport::sigMsgForStatus);
        // Takes the package id as a string and the answer text to post.
        transport.slotSendAnswer(QStringLiteral("77"), answer);

        const QList<QJsonObject> requests = server->requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.at(0).value("method").toString(), QStringLiteral("POST"));
        QCOMPARE(requests.at(0).value("query").toString(), QStringLiteral("kkm_id=test&package_id=77"));
        QCOMPARE(requests.at(0).value("headers").toObject().value("content-type").toString(),
                 contentType);
        const QString body = requests.at(0).value("body").toString();
        QVERIFY(body.startsWith(QStringLiteral("data=")));
        // Base64url without padding: no "+", "/" or "=" after the prefix.
        QVERIFY(!body.mid(5).contains('+') && !body.mid(5).contains('/') && !body.mid(5).contains('='));
        QCOMPARE(QString::fromUtf8(decodeData(body)), answer);
        QCOMPARE(statusTexts(texts), QStringList{QStringLiteral("Отправка ответа на сервер. ID=77")});
        // A delivered answer leaves no stored file behind.
        QVERIFY(!QFile::exists(folder->exchangeFile(XHttpTransport::storedAnswerName)));
    }

    void failedPostKeepsAnswer_data()
    {
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<int>("timeOut");
        // Rows: a 500, a reply later than a 300 ms time-out, a time-out of 65536 that keeps only
        // its low 16 bits and so waits 0 ms, and a 401 with no login script.
        QTest::newRow("500") << WebTestServer::answer(500) << 5000;
        QTest::newRow("no answer in time") << WebTestServer::answer(200, "", {}, 3) << 300;
        QTest::newRow("time-out 65536 waits 0 ms") << WebTestServer::answer(200, "", {}, 1) << 65536;
        QTest::newRow("401 without login") << WebTestServer::answer(401) << 5000;
    }
    void failedPostKeepsAnswer()
    {
        QFETCH(QJsonObject, reply);
        QFETCH(int, timeOut);
        folder->changeSettings([timeOut](OSettings &s) { s.timeOut = timeOut; });
        setRoutes(QStringLiteral("POST /answer"), answers({reply}));

        XHttpTransport transport;
        transport.slotSendAnswer(QStringLiteral("5"), QStringLiteral("A"));

        // The stored form is "?" and the query, then "[*BREAK*]", then the body; the answer "A" is
        // posted as data=QQ.
        QCOMPARE(folder->read(XHttpTransport::storedAnswerName),
                 QByteArray("?kkm_id=test&package_id=5[*BREAK*]data=QQ"));
    }

    void postWithHandshake_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("delivered");
        // The accepting result may come in any case, such as "oK".
        QTest::newRow("ok") << QStringLiteral("<package result=\"oK\"/>") << true;
        QTest::newRow("fail") << QStringLiteral("<package result=\"fail\"/>") << false;
        // With the handshake on, a reply that is not XML does not count as delivery, so the answer
        // stays stored.
        QTest::newRow("plain text") << QStringLiteral("ok") << false;
    }
    void postWithHandshake()
    {
        QFETCH(QString, reply);
        QFETCH(bool, delivered);
        folder->changeSettings([](OSettings &s) { s.isExtHandShake = true; });
        setRoutes(QStringLiteral("POST /answer"), answers({WebTestServer::answer(200, reply)}));

        XHttpTransport transport;
        transport.slotSendAnswer(QStringLiteral("5"), QStringLiteral("A"));
        QCOMPARE(QFile::exists(folder->exchangeFile(XHttpTransport::storedAnswerName)), !delivered);
    }

    void resendUntilDelivered()
    {
        const QByteArray stored("?kkm_id=test&package_id=9[*BREAK*]data=QQ");
        QVERIFY(folder->write(XHttpTransport::storedAnswerName, stored));
        setRoutes(QStringLiteral("POST /answer"),
                  answers({WebTestServer::answer(503), WebTestServer::answer(200)}));

        XHttpTransport transport;
        QSignalSpy texts(&transport, &XHttpTransport::sigMsgForStatus);
        transport.slotSendStoredAnswer();
        // The 503 raises the count to 1, leaves the file byte for byte, and shows the resend
        // failure text.
        QCOMPARE(transport.sendFailures, 1);
        QCOMPARE(folder->read(XHttpTransport::storedAnswerName), stored);
        QVERIFY(statusTexts(texts).contains(kResendFailedText));

        transport.slotSendStoredAnswer();
        // The 200 delivers the answer and removes the file.
        QVERIFY(!QFile::exists(folder->exchangeFile(XHttpTransport::storedAnswerName)));
        // Delivery with the handshake off leaves the count alone.
        QCOMPARE(transport.sendFailures, 1);

        const QList<QJsonObject> requests = server->requests();
        QCOMPARE(requests.size(), 2);
        for (const QJsonObject &request : requests) {
            QCOMPARE(request.value("path").toString(), QStringLiteral("/answer"));
            QCOMPARE(request.value("query").toString(), QStringLiteral("kkm_id=test&package_id=9"));
            QCOMPARE(request.value("body").toString(), QStringLiteral("data=QQ"));
        }
    }

    void droppedAnswerKeepsPackageRecord()
    {
        QVERIFY(folder->write(XHttpTransport::storedAnswerName,
                              "?kkm_id=test&package_id=9[*BREAK*]data=QQ"));
        QVERIFY(folder->write(XHttpTransport::taskIdName, "9"));
        setRoutes(QStringLiteral("POST /answer"), answers({WebTestServer::answer(500)}));

        XHttpTransport transport;
        // kMaxSendFailures + 1 resends, each one sent and failed.
        for (int i = 0; i <= XHttpTransport::kMaxSendFailures; ++i)
            transport.slotSendStoredAnswer();
        QCOMPARE(transport.sendFailures, XHttpTransport::kMaxSendFailures + 1);
        QCOMPARE(server->requests().size(), XHttpTransport::kMaxSendFailures + 1);

        // The next call sends nothing: it drops the stored answer and resets the count to 0, while
        // web-task.id keeps 9, so that package is not run again.
        transport.slotSendStoredAnswer();
        QCOMPARE(server->requests().size(), XHttpTransport::kMaxSendFailures + 1);
        QVERIFY(!QFile::exists(folder->exchangeFile(XHttpTransport::storedAnswerName)));
        QCOMPARE(folder->read(XHttpTransport::taskIdName), QByteArray("9"));
        QCOMPARE(transport.sendFailures, 0);
    }

    void damagedStoredAnswerIsNotSent()
    {
        // A stored answer with no "?query[*BREAK*]" part is neither sent nor counted, and stays on
        // disk.
        QVERIFY(folder->write(XHttpTransport::storedAnswerName, "data=QQ"));
        XHttpTransport transport;
        transport.slotSendStoredAnswer();
        QCOMPARE(server->requests().size(), 0);
        QCOMPARE(transport.sendFailures, 0);
        QVERIFY(QFile::exists(folder->exchangeFile(XHttpTransport::storedAnswerName)));
    }

    void redirectOnSameServer()
    {
        // A Location relative to the same server.
        const QJsonObject toNext{{"Location", "/next/task?kkm_id=test"}};
        server->setRoutes(QJsonObject{
            {"GET /task", answers({WebTestServer::answer(301, "", toNext)})},
            {"GET /next/task", answers({WebTestServer::answer(200, package("3", "x;\n"))})},
            {"POST /answer", answers({WebTestServer::answer(
                                 301, "", {{"Location", "/next/answer?kkm_id=test&package_id=3"}})})},
            {"POST /next/answer", answers({WebTestServer::answer(200)})}});

        XHttpTransport transport;
        transport.slotGetTask();
        QCOMPARE(transport.webTaskId, qint64(3));
        // The new address holds for the rest of the transport's life.
        transport.slotGetTask();
        // The answer is posted to its own address, which the server redirects to /next/answer with
        // a 301.
        transport.slotSendAnswer(QStringLiteral("3"), QStringLiteral("A"));

        QStringList paths;
        for (const QJsonObject &request : server->requests())
            paths << request.value("path").toString();
        // The second poll goes straight to /next/task, while the answer first goes to /answer, so
        // the task redirect does not move the answer address.
        QCOMPARE(paths, (QStringList{"/task", "/next/task", "/next/task", "/answer", "/next/answer"}));
        // The body survives the redirect of the POST.
        QCOMPARE(server->requests().last().value("body").toString(), QStringLiteral("data=QQ"));
        QVERIFY(!QFile::exists(folder->exchangeFile(XHttpTransport::storedAnswerName)));
    }

    // A task script moved to another server, or from HTTP to HTTPS, is
    // followed there, without the token; never from HTTPS down to HTTP.
    void redirectToAnotherServer_data()
    {
        // Rows: whether the first server and the redirect target use TLS, and whether the redirect
        // is followed.
        QTest::addColumn<bool>("fromSecure");
        QTest::addColumn<bool>("toSecure");
        QTest::addColumn<bool>("followed");
        QTest::newRow("plain to plain") << false << false << true;
        QTest::newRow("plain to secure") << false << true << true;
        QTest::newRow("secure to secure") << true << true << true;
        QTest::newRow("secure to plain") << true << false << false;
    }
    void redirectToAnotherServer()
    {
        QFETCH(bool, fromSecure);
        QFETCH(bool, toSecure);
        QFETCH(bool, followed);
        const TestCertificate certificate;
        QVERIFY(certificate.ok);
        const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
        QSslConfiguration trusting = original;
        trusting.setCaCertificates(QSslCertificate::fromPath(certificate.certFile));
        // The trusting configuration is installed for every row, whether or not a server uses TLS.
        QSslConfiguration::setDefaultConfiguration(trusting);
        const QString cert = fromSecure || toSecure ? certificate.certFile : QString();
        const QString key = fromSecure || toSecure ? certificate.keyFile : QString();
        // Each server gets the certificate and key only if it is the secure end of the row.
        WebTestServer from(fromSecure ? cert : QString(), fromSecure ? key : QString());
        WebTestServer to(toSecure ? cert : QString(), toSecure ? key : QString());
        QVERIFY(from.isRunning() && to.isRunning());
        from.setRoutes(QJsonObject{{"GET /task", answers({WebTestServer::answer(
                                        301, "", {{"Location", to.url("/moved/task?kkm_id=test")}})})}});
        to.setRoutes(QJsonObject{{"GET /moved/task", answers({WebTestServer::answer(200, package("4", "x;\n"))})}});
        folder->changeSettings([&from](OSettings &s) {
            s.scriptTask = from.url(QStringLiteral("/task"));
            s.loginScript = from.url(QStringLiteral("/login"));
            // A token and a login script on the first server, so its requests carry authorization.
            s.loginToken = QStringLiteral("secret-token");
        });

        XHttpTransport transport;
        transport.slotGetTask();
        const qint64 firstId = transport.webTaskId;
        // The new address holds for the rest of the transport's life.
        transport.slotGetTask();
        // Restored before the checks, since a failing one returns from the test.
        QSslConfiguration::setDefaultConfiguration(original);

        // When the redirect is refused both polls yield id 0 and both reach the first server; when
        // followed, the first server sees one request and the target two.
        QCOMPARE(firstId, followed ? qint64(4) : qint64(0));
        QCOMPARE(transport.webTaskId, followed ? qint64(4) : qint64(0));
        QCOMPARE(from.requests().size(), followed ? 1 : 2);
        // The first request, to the first server, carries the token.
        QCOMPARE(from.requests().at(0).value("headers").toObject().value("authorization").toString(),
                 QStringLiteral("Bearer secret-token"));
        QCOMPARE(to.requests().size(), followed ? 2 : 0);
        // No request to the other server carries the token.
        for (const QJsonObject &request : to.requests())
            QVERIFY(!request.value("headers").toObject().contains("authorization"));
    }

    // The login carries the password: it is not followed to another server.
    void loginRedirectToAnotherServerRefused()
    {
        WebTestServer other;
        QVERIFY(other.isRunning());
        other.setRoutes(QJsonObject{{"POST /login", answers({WebTestServer::answer(200, "{\"accessToken\":\"t\"}")})}});
        pointAtServer(true);
        folder->changeSettings([](OSettings &s) { s.pswdToken = QStringLiteral("login-secret"); });
        // The login route redirects to the other server's login.
        setRoutes(QStringLiteral("POST /login"),
                  answers({WebTestServer::answer(301, "", {{"Location", other.url("/login")}})}));

        XHttpTransport transport;
        transport.getLoginToken();
        // The redirect is not followed: one request to the origin, none to the other server, and
        // no token stored.
        QCOMPARE(other.requests().size(), 0);
        QCOMPARE(server->requests().size(), 1);
        QCOMPARE(OSettings().loginToken, QString());
    }

    void redirectLoopEnds()
    {
        // Two routes that redirect to each other without end.
        server->setRoutes(QJsonObject{
            {"GET /task", answers({WebTestServer::answer(301, "", {{"Location", "/other?kkm_id=test"}})})},
            {"GET /other", answers({WebTestServer::answer(301, "", {{"Location", "/task?kkm_id=test"}})})}});
        XHttpTransport transport;
        transport.slotGetTask();
        QCOMPARE(transport.webTaskId, qint64(0));
        // The first request plus kMaxRedirects followed redirects, then the poll gives up with id
        // 0.
        QCOMPARE(server->requests().size(), XHttpTransport::kMaxRedirects + 1);
    }

    void tls()
    {
        const TestCertificate certificate;
        QVERIFY(certificate.ok);
        WebTestServer secure(certificate.certFile, certificate.keyFile);
        QVERIFY(secure.isRunning());
        secure.setRoutes(QJsonObject{{"GET /task", answers({WebTestServer::answer(200, package("8", "x;\n"))})}});
        folder->changeSettings([&secure](OSettings &s) { s.scriptTask = secure.url("/task"); });

        {
            // The self-signed certificate is not yet trusted, so the connection fails before any
            // request is recorded and the id stays 0.
            XHttpTransport transport;
            transport.slotGetTask();
            QCOMPARE(transport.webTaskId, qint64(0));
            QCOMPARE(secure.requests().size(), 0);
        }

        const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
        QSslConfiguration trusting = original;
        trusting.setCaCertificates(QSslCertificate::fromPath(certificate.certFile));
        // Trust is installed before this transport is built, and restored after its one poll.
        QSslConfiguration::setDefaultConfiguration(trusting);
        XHttpTransport transport;
        transport.slotGetTask();
        QSslConfiguration::setDefaultConfiguration(original);
        QCOMPARE(transport.webTaskId, qint64(8));
        QCOMPARE(secure.requests().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestXHttpTransport)
#include "tst_xhttptransport.moc"
