// The engine's exchange with the core, its queue runner and the hung-core
// watch, against a stand-in core on 127.0.0.1.
#include "fakecore.h"
#include "hostilexml.h"
#include "localport.h"
#include "qcontrolprotocol.h"
#include "qrequestelement.h"
#include "qxmlguard.h"
#include "smallstack.h"
#include "testengine.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// The result text when the core's answer cannot be read, arrives empty, or never arrives.
const QString kBadAnswer =
    QStringLiteral("255;Ошибка в ответе кассового сервера (XML). Нет связи с ядром?");
// The result text when no connection can be made at all.
const QString kNoConnection = QStringLiteral("255;Server not answer");

QString request(const QString &command)
{
    return QRequestElement(command).attribute(QStringLiteral("Text"), QStringLiteral("Молоко")).toRequest();
}

// An answer with error 255 to Beep; the hung-core watch counts such answers as failures.
QByteArray answer255()
{
    return QControlProtocol::answer(QStringLiteral("255"), QStringLiteral("Нет связи с ККМ"),
                                    QStringLiteral("Beep"))
        .toByteArray(1);
}

// A queue record holding only the code and the request; the run fills in the result and the
// answer.
XConvert::sCommand queued(const QString &code, const QString &command)
{
    XConvert::sCommand record;
    record.code = code;
    record.request = request(command);
    return record;
}

// Drops the empty piece after the final newline; a file that cannot be opened gives an empty list.
QList<QByteArray> readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

// These declarations let Reply and lists of it serve as test data columns.
Q_DECLARE_METATYPE(FakeCore::Reply)
Q_DECLARE_METATYPE(QList<FakeCore::Reply>)

class TestEngineClient : public QObject
{
    Q_OBJECT

private slots:
    void exchange_data();
    void exchange();
    void exchangeWithoutConnection();
    void answerLine_data();
    void answerLine();
    void fileQueue_data();
    void fileQueue();
    void emptyQueueWritesNothing();
    void answerFileNotWritten();
    void webQueue_data();
    void webQueue();
    void hungCoreBoundary_data();
    void hungCoreBoundary();
    void hungCoreFedByExchange_data();
    void hungCoreFedByExchange();
    void hungCoreFiresOncePerWindow();
    void errorIdOutcome_data();
    void errorIdOutcome();
    void hostileAnswer_data();
    void hostileAnswer();
};

void TestEngineClient::exchange_data()
{
    QTest::addColumn<FakeCore::Reply>("reply");
    QTest::addColumn<QString>("resultText");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<bool>("hasDocument");
    QTest::addColumn<QByteArray>("answerSeen");

    const QByteArray good = FakeCore::okAnswer(QStringLiteral("Beep"));
    // bare has no error element, and broken is cut off inside the error element.
    const QByteArray bare("<ControlProtocol messageType=\"answer\"><Beep/></ControlProtocol>");
    const QByteArray broken("<ControlProtocol messageType=\"answer\"><error id=\"0\"");

    QTest::newRow("error 0") << FakeCore::Reply{good, {}, 0, false}
                             << QStringLiteral("0;Ошибок нет") << true << true << good;
    // With no error element both fields are empty, giving ";".
    QTest::newRow("no error element") << FakeCore::Reply{bare, {}, 0, false}
                                      << QStringLiteral(";") << true << true << bare;
    QTest::newRow("error 255") << FakeCore::Reply{answer255(), {}, 0, false}
                               << QStringLiteral("255;Нет связи с ККМ") << true << true
                               << answer255();
    QTest::newRow("not well-formed") << FakeCore::Reply{broken, {}, 0, false} << kBadAnswer
                                     << true << false << broken;
    // Bytes from the NUL on are ignored, so the answer seen is exactly the good one.
    QTest::newRow("NUL after the answer")
        << FakeCore::Reply{good + QByteArray("\0<junk/>", 8), {}, 0, false}
        << QStringLiteral("0;Ошибок нет") << true << true << good;
    // 40 bytes come first and the rest 5 ms later; the engine joins them into one answer.
    QTest::newRow("answer in two pieces")
        << FakeCore::Reply{good.left(40), good.mid(40), 5, false}
        << QStringLiteral("0;Ошибок нет") << true << true << good;
    // Both parts empty: the core closes at once, and the command counts as unanswered.
    QTest::newRow("closed without an answer")
        << FakeCore::Reply{{}, {}, 0, false} << kBadAnswer << false << false << QByteArray();
    QTest::newRow("answer never comes")
        << FakeCore::Reply{{}, {}, 0, true} << kBadAnswer << false << false << QByteArray();
}

void TestEngineClient::exchange()
{
    QFETCH(FakeCore::Reply, reply);
    QFETCH(QString, resultText);
    QFETCH(bool, answered);
    QFETCH(bool, hasDocument);
    QFETCH(QByteArray, answerSeen);

    TestFolder folder;
    FakeCore core;
    core.enqueue(reply);
    TestEngine engine;
    engine.setServer(QStringLiteral("127.0.0.1"), core.port(), 0);
    // Only an answer that never comes waits the time out; a loaded machine
    // must not turn a slow answer into a missing one.
    engine.firstDataTimeoutMs = reply.silent ? 300 : 30000;
    QSignalSpy done(&engine, &XMonitoringThread::sigCommandDone);

    const QString sent = request(QStringLiteral("Beep"));
    const XMonitoringThread::sResultDoneCommand result = engine.slotSendCommand(sent);

    QCOMPARE(result.resultText, resultText);
    QCOMPARE(result.isAnswered, answered);
    QCOMPARE(!result.answerDocument.isNull(), hasDocument);
    // Exactly one request reached the core, byte for byte the UTF-8 of the request sent.
    QCOMPARE(core.requests(), QList<QByteArray>{sent.toUtf8()});
    QCOMPARE(done.count(), 1);
    // Arguments 2 and 3 of sigCommandDone are the request text and the answer text.
    QCOMPARE(done.at(0).at(2).toString(), sent);
    QCOMPARE(done.at(0).at(3).toString(), QString::fromUtf8(answerSeen));
}

void TestEngineClient::exchangeWithoutConnection()
{
    TestFolder folder;
    TestEngine engine;
    // Nothing listens on a free port, so the connection is refused.
    engine.setServer(QStringLiteral("127.0.0.1"), freeLocalPort(), 0);
    QSignalSpy done(&engine, &XMonitoringThread::sigCommandDone);

    const XMonitoringThread::sResultDoneCommand result =
        engine.slotSendCommand(request(QStringLiteral("Beep")));

    QCOMPARE(result.resultText, kNoConnection);
    QVERIFY(!result.isAnswered);
    QVERIFY(result.answerDocument.isNull());
    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(3).toString(), QString());
}

void TestEngineClient::answerLine_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QByteArray>("line");

    // The third fields are worked out by hand from the serialised documents.
    QTest::newRow("no answer") << "s" << "255;Server not answer" << QString()
                               << QByteArray("s;255;Server not answer;\n");
    // The line is code;result;answer, with the answer base64url-encoded and without padding. This
    // row's answer gives an encoding that uses the URL alphabet's "_" and "-".
    QTest::newRow("url alphabet, no padding") << "sale" << "0;Ошибок нет"
                                              << "<a b=\"???\"/>"
                                              << QByteArray("sale;0;Ошибок нет;PGEgYj0iPz8_Ii8-Cg\n");
    // A result of ";" gives two empty fields, so the line reads "t;;;" followed by the answer.
    QTest::newRow("no error element") << "t" << ";" << "<a b=\"ÿ~?\"/>"
                                      << QByteArray("t;;;PGEgYj0iw79-PyIvPgo\n");
}

void TestEngineClient::answerLine()
{
    QFETCH(QString, code);
    QFETCH(QString, result);
    QFETCH(QString, answer);
    QFETCH(QByteArray, line);

    XConvert::sCommand command;
    command.code = code;
    command.result = result;
    // An empty answer leaves the document null, and the line then ends in an empty field.
    if (!answer.isEmpty())
        QVERIFY(command.answer.setContent(answer));
    QCOMPARE(XMonitoringThread::answerLine(command), line);
}

void TestEngineClient::fileQueue_data()
{
    QTest::addColumn<QList<FakeCore::Reply>>("replies");
    QTest::addColumn<int>("refuseAfter");
    QTest::addColumn<QStringList>("results");

    const FakeCore::Reply bad255{answer255(), {}, 0, false};
    const FakeCore::Reply closed{{}, {}, 0, false};

    // -1 means connections are never refused.
    QTest::newRow("all answered") << QList<FakeCore::Reply>{} << -1
                                  << QStringList{"0;Ошибок нет", "0;Ошибок нет", "0;Ошибок нет"};
    // Error 255 does not stop the queue; all three commands run.
    QTest::newRow("255 to every command goes on")
        << QList<FakeCore::Reply>{bad255, bad255, bad255} << -1
        << QStringList{"255;Нет связи с ККМ", "255;Нет связи с ККМ", "255;Нет связи с ККМ"};
    // The first connection is taken and then the core stops listening. The second command is
    // refused with kNoConnection and the queue stops, so the third is never sent and only two
    // lines are written.
    QTest::newRow("refused at the second command stops")
        << QList<FakeCore::Reply>{} << 1 << QStringList{"0;Ошибок нет", kNoConnection};
    // The second connection closes without an answer; that gives kBadAnswer and stops the queue.
    QTest::newRow("no answer to the second command stops")
        << QList<FakeCore::Reply>{FakeCore::Reply{FakeCore::okAnswer("OpenCheck"), {}, 0, false},
                                  closed}
        << -1 << QStringList{"0;Ошибок нет", kBadAnswer};
}

void TestEngineClient::fileQueue()
{
    QFETCH(QList<FakeCore::Reply>, replies);
    QFETCH(int, refuseAfter);
    QFETCH(QStringList, results);

    TestFolder folder;
    FakeCore core;
    for (const FakeCore::Reply &reply : replies)
        core.enqueue(reply);
    core.refuseAfter(refuseAfter);
    TestEngine engine;
    engine.setServer(QStringLiteral("127.0.0.1"), core.port(), 0);
    QSignalSpy done(&engine, &XMonitoringThread::sigCommandDone);

    // An answer left from an earlier task of the same name is replaced.
    const QString answerPath = folder.inChecks(QStringLiteral("1.txt.answer"));
    QFile old(answerPath);
    QVERIFY(old.open(QIODevice::WriteOnly));
    // Four old lines against at most three new ones: the line count check shows the file is
    // rewritten, not appended to.
    old.write("old answer\nold answer\nold answer\nold answer\n");
    old.close();

    engine.currentTask = QFileInfo(folder.inChecks(QStringLiteral("1.txt")));
    engine.queue = {queued("b", "OpenCheck"), queued("s", "Sale"), queued("t", "CloseCheck")};
    engine.slotRunQueue_FileAPI();

    // The queue is emptied even when the run stops early.
    QVERIFY(engine.queue.isEmpty());
    QCOMPARE(done.count(), results.size());
    const QList<QByteArray> lines = readLines(answerPath);
    QCOMPARE(lines.size(), results.size());
    const QStringList codes{"b", "s", "t"};
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines.at(i));
        // Everything before the last ';' is code;result; the part after it is the encoded answer.
        const int last = line.lastIndexOf(QLatin1Char(';'));
        QCOMPARE(line.left(last), codes.at(i) + QLatin1Char(';') + results.at(i));
        // The last field carries the very answer the core sent.
        const QByteArray decoded = QByteArray::fromBase64(
            lines.at(i).mid(lines.at(i).lastIndexOf(';') + 1), QByteArray::Base64UrlEncoding);
        QDomDocument sent;
        // The answer text from the signal is simplified and parsed again, then serialised with
        // indent 1; the line's encoded answer must match this byte for byte.
        sent.setContent(done.at(i).at(3).toString().simplified());
        QCOMPARE(decoded, sent.toByteArray(1));
    }
}

void TestEngineClient::emptyQueueWritesNothing()
{
    TestFolder folder;
    TestEngine engine;
    engine.setServer(QStringLiteral("127.0.0.1"), freeLocalPort(), 0);
    QSignalSpy done(&engine, &XMonitoringThread::sigCommandDone);

    engine.currentTask = QFileInfo(folder.inChecks(QStringLiteral("empty.txt")));
    // An empty queue sends nothing and leaves no answer file behind.
    engine.slotRunQueue_FileAPI();

    QCOMPARE(done.count(), 0);
    QVERIFY(!QFile::exists(folder.inChecks(QStringLiteral("empty.txt.answer"))));
}

void TestEngineClient::webQueue_data()
{
    QTest::addColumn<QList<FakeCore::Reply>>("replies");
    QTest::addColumn<int>("commands");
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("stopped");

    const FakeCore::Reply closed{{}, {}, 0, false};
    // Columns: commands queued, lines expected in the stored answer, and whether the stop message
    // is shown.
    QTest::newRow("all answered") << QList<FakeCore::Reply>{} << 2 << 2 << false;
    // The first command gets a closed connection, so the queue stops after one line and the
    // message is shown.
    QTest::newRow("no answer stops and tells")
        << QList<FakeCore::Reply>{closed} << 2 << 1 << true;
    // A task with no commands still leaves a stored answer, with no lines in it.
    QTest::newRow("empty task still answered") << QList<FakeCore::Reply>{} << 0 << 0 << false;
}

void TestEngineClient::webQueue()
{
    QFETCH(QList<FakeCore::Reply>, replies);
    QFETCH(int, commands);
    QFETCH(int, lines);
    QFETCH(bool, stopped);

    // The answer server is not there: the answer stays stored for a resend.
    TestFolder folder({{QStringLiteral("WebAPI/scriptAnswer"),
                        QStringLiteral("http://127.0.0.1:%1/answer").arg(freeLocalPort())},
                       {QStringLiteral("WebAPI/frId"), QStringLiteral("kkm1")}});
    FakeCore core;
    for (const FakeCore::Reply &reply : replies)
        core.enqueue(reply);
    TestEngine engine;
    engine.setServer(QStringLiteral("127.0.0.1"), core.port(), 0);
    QSignalSpy info(&engine, &XMonitoringThread::sigShowInfoMessage);

    // The package id appears in the stored query; after the run it is reset to -1.
    engine.webPackageId = 42;
    engine.currentTask = QFileInfo(folder.inChecks(QStringLiteral("web-task-1-id=42.txt")));
    for (int i = 0; i < commands; ++i)
        engine.queue << queued(QStringLiteral("p"), QStringLiteral("PrintTextLine"));
    engine.slotRunQueue_WebAPI();

    QCOMPARE(engine.webPackageId, qint64(-1));
    // A web task gets no .answer file next to it.
    QVERIFY(!QFile::exists(engine.currentTask.absoluteFilePath() + QStringLiteral(".answer")));
    QCOMPARE(info.count(), stopped ? 1 : 0);
    if (stopped)
        QCOMPARE(info.at(0).at(0).toString(),
                 QStringLiteral("Обнаружена системная ошибка на кассе. Требуется перезапуск "
                                "устройства. Проверьте соединение кассы с компьютером"));

    QFile stored(folder.inChecks(QStringLiteral("current.answer")));
    QVERIFY(stored.open(QIODevice::ReadOnly));
    // The stored answer is the query, then "[", then a body beginning "*BREAK*]data=".
    const QList<QByteArray> parts = stored.readAll().split('[');
    QCOMPARE(parts.first(), QByteArray("?kkm_id=kkm1&package_id=42"));
    const QByteArray body = parts.last();
    QVERIFY(body.startsWith("*BREAK*]data="));
    // mid(13) skips "*BREAK*]data=": 7 characters, plus 1 for "]", plus 5 for "data=".
    const QByteArray answer =
        QByteArray::fromBase64(body.mid(13), QByteArray::Base64UrlEncoding);
    // One newline per line, and each line begins with the code "p;".
    QCOMPARE(answer.count('\n'), lines);
    QCOMPARE(answer.count("p;"), lines);
}

void TestEngineClient::answerFileNotWritten()
{
    TestFolder folder;
    FakeCore core;
    TestEngine engine;
    engine.setServer(QStringLiteral("127.0.0.1"), core.port(), 0);
    // A folder where the answer file should go.
    QVERIFY(QDir().mkpath(folder.inChecks(QStringLiteral("1.txt.answer"))));

    // The warning must be logged, or the test fails.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Не могу записать файл .*1\\.txt\\.answer")));
    engine.currentTask = QFileInfo(folder.inChecks(QStringLiteral("1.txt")));
    engine.queue = {queued("g", "CancelCheck")};
    engine.slotRunQueue_FileAPI();

    // The command still went to the core even though its answer could not be written.
    QCOMPARE(core.commands(), QStringList{"CancelCheck"});
}

void TestEngineClient::hungCoreBoundary_data()
{
    QTest::addColumn<int>("silentSecs");
    QTest::addColumn<bool>("restartAllowed");
    QTest::addColumn<bool>("useKkm");
    QTest::addColumn<bool>("fires");

    // 90 s of silence does not trigger the watch and 91 s does: the window is crossed only past 90
    // whole seconds.
    QTest::newRow("90 s is not yet hung") << 90 << true << true << false;
    QTest::newRow("91 s is hung") << 91 << true << true << true;
    QTest::newRow("restart not allowed") << 500 << false << true << false;
    QTest::newRow("register not used") << 500 << true << false << false;
}

void TestEngineClient::hungCoreBoundary()
{
    QFETCH(int, silentSecs);
    QFETCH(bool, restartAllowed);
    QFETCH(bool, useKkm);
    QFETCH(bool, fires);

    TestFolder folder({{QStringLiteral("Connect/isUseKkm"), useKkm}});
    TestEngine engine;
    // Freezing the clock means now() cannot move between setting lastGoodAnswerTime and the check.
    engine.freezeClock();
    engine.isCoreAutoRestart = restartAllowed;
    QSignalSpy restart(&engine, &XMonitoringThread::sigQBrenmorNotResponse);
    QSignalSpy info(&engine, &XMonitoringThread::sigShowInfoMessage);

    engine.lastGoodAnswerTime = engine.now().addSecs(-silentSecs);
    engine.checkQBrenmorState();

    QCOMPARE(restart.count(), fires ? 1 : 0);
    QCOMPARE(info.count(), fires ? 1 : 0);
    if (fires)
        QCOMPARE(info.at(0).at(0).toString(),
                 QStringLiteral("Кассовое ядро перезапущено, т.к. нет ответа от ККМ более 90 "
                                "секунд. Проверьте качество подключения ККМ к ПК!"));
}

void TestEngineClient::hungCoreFedByExchange_data()
{
    QTest::addColumn<FakeCore::Reply>("reply");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<bool>("fires");

    // With refused set, the engine is pointed at a free port and the core is never reached.
    // Otherwise the core closes at once with nothing sent.
    const FakeCore::Reply none{{}, {}, 0, false};
    QTest::newRow("refused connection") << none << true << true;
    QTest::newRow("empty answer") << none << false << true;
    QTest::newRow("not well-formed")
        << FakeCore::Reply{"<ControlProtocol", {}, 0, false} << false << true;
    // Error 255 triggers the watch; error 0 and an answer without an error element do not.
    QTest::newRow("error 255") << FakeCore::Reply{answer255(), {}, 0, false} << false << true;
    QTest::newRow("error 0")
        << FakeCore::Reply{FakeCore::okAnswer("Beep"), {}, 0, false} << false << false;
    QTest::newRow("no error element")
        << FakeCore::Reply{"<ControlProtocol messageType=\"answer\"><Beep/></ControlProtocol>", {},
                           0, false}
        << false << false;
}

void TestEngineClient::hungCoreFedByExchange()
{
    QFETCH(FakeCore::Reply, reply);
    QFETCH(bool, refused);
    QFETCH(bool, fires);

    TestFolder folder;
    FakeCore core;
    core.enqueue(reply);
    TestEngine engine;
    engine.setServer(QStringLiteral("127.0.0.1"), refused ? freeLocalPort() : core.port(), 0);
    engine.freezeClock();
    QSignalSpy restart(&engine, &XMonitoringThread::sigQBrenmorNotResponse);

    // Set 200 s back, well past 90, so any failing answer fires at once.
    engine.lastGoodAnswerTime = engine.now().addSecs(-200);
    engine.slotSendCommand(request(QStringLiteral("Beep")));

    QCOMPARE(restart.count(), fires ? 1 : 0);
    // Whatever happened, the 90 s window starts again now.
    QCOMPARE(engine.lastGoodAnswerTime, engine.now());
}

void TestEngineClient::hungCoreFiresOncePerWindow()
{
    TestFolder folder;
    FakeCore core;
    for (int i = 0; i < 4; ++i)
        core.enqueue({answer255(), {}, 0, false});
    TestEngine engine;
    engine.setServer(QStringLiteral("127.0.0.1"), core.port(), 0);
    engine.freezeClock();
    QSignalSpy restart(&engine, &XMonitoringThread::sigQBrenmorNotResponse);

    engine.lastGoodAnswerTime = engine.now().addSecs(-200);
    // The first 255 fires and restarts the window at now, so the second 255 in the same window
    // does not fire.
    engine.slotSendCommand(request(QStringLiteral("Beep")));
    engine.slotSendCommand(request(QStringLiteral("Beep")));
    QCOMPARE(restart.count(), 1);

    // 90 s after the restart is not yet past the window; 91 s is, so the fourth 255 fires again.
    engine.clockShiftSecs = 90;
    engine.slotSendCommand(request(QStringLiteral("Beep")));
    QCOMPARE(restart.count(), 1);

    engine.clockShiftSecs = 91;
    engine.slotSendCommand(request(QStringLiteral("Beep")));
    QCOMPARE(restart.count(), 2);
}

// One answer seen by all its readers in one run: the answer line carries the
// id as written, only 255 or an unreadable answer feeds the hung-core watch,
// and the register values take any code but 0 as a failed command (a
// missing or non-numeric id reads as 0).
void TestEngineClient::errorIdOutcome_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("resultText");
    QTest::addColumn<bool>("watchFires");
    QTest::addColumn<QString>("register193"); // in "kkmInfo.ini"; empty when not written

    // Wraps the error element given, followed by money register 193 with value 500.
    const auto withError = [](const char *error) {
        return QByteArray("<ControlProtocol messageType=\"answer\">") + error
            + "<getMoneyReg idReg=\"193\" Value=\"500\"/></ControlProtocol>";
    };
    // With the id missing the line reads ";t". The values read the id as 0, so the register is
    // written as 500.
    QTest::newRow("id missing") << withError("<error text=\"t\"/>") << ";t" << false << "500";
    QTest::newRow("no error element") << withError("") << ";" << false << "500";
    QTest::newRow("id 0") << withError("<error id=\"0\" text=\"t\"/>") << "0;t" << false << "500";
    QTest::newRow("id positive") << withError("<error id=\"1\" text=\"t\"/>") << "1;t" << false
                                 << "";
    QTest::newRow("id 255") << withError("<error id=\"255\" text=\"t\"/>") << "255;t" << true
                            << "";
    // 256 is not 255, so the watch stays quiet; the values see a failed command and write nothing.
    QTest::newRow("id past 8 bits") << withError("<error id=\"256\" text=\"t\"/>") << "256;t"
                                    << false << "";
    QTest::newRow("id negative") << withError("<error id=\"-3822\" text=\"t\"/>") << "-3822;t"
                                 << false << "";
    // Past the 32-bit range the values once read it as 0, a success.
    QTest::newRow("id past 32 bits") << withError("<error id=\"4294967296\" text=\"t\"/>")
                                     << "4294967296;t" << false << "";
    // "abc" is carried into the line as written, while the values read it as 0, so the register is
    // written.
    QTest::newRow("id not a number") << withError("<error id=\"abc\" text=\"t\"/>") << "abc;t"
                                     << false << "500";
    // Only the first error element counts, whatever stands before it.
    QTest::newRow("comment before the error")
        << withError("<!-- c --><error id=\"5\" text=\"t\"/>") << "5;t" << false << "";
    QTest::newRow("text before the error")
        << withError("x<error id=\"5\" text=\"t\"/>") << "5;t" << false << "";
    QTest::newRow("second error element")
        << withError("<error id=\"5\" text=\"t\"/><error id=\"0\" text=\"u\"/>") << "5;t"
        << false << "";
    // Unreadable: the values take it as no answer and write the file afresh.
    QTest::newRow("not XML") << QByteArray("<ControlProtocol><error id=\"0\"") << kBadAnswer
                             << true << "0";
}

void TestEngineClient::errorIdOutcome()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, resultText);
    QFETCH(bool, watchFires);
    QFETCH(QString, register193);

    TestFolder folder({{QStringLiteral("Connect/isUseKkm"), true}});
    FakeCore core;
    core.enqueue({answer, {}, 0, false});
    TestEngine engine;
    engine.setServer(QStringLiteral("127.0.0.1"), core.port(), 0);
    engine.isCoreAutoRestart = true;
    engine.freezeClock();
    // Set 200 s back, so an answer that feeds the watch fires it on this one command.
    engine.lastGoodAnswerTime = engine.now().addSecs(-200);
    QSignalSpy restart(&engine, &XMonitoringThread::sigQBrenmorNotResponse);
    QSignalSpy done(&engine, &XMonitoringThread::sigCommandDone);

    engine.currentTask = QFileInfo(folder.inChecks(QStringLiteral("1.txt")));
    engine.queue = {queued(QStringLiteral("m"), QStringLiteral("getMoneyReg"))};
    engine.slotRunQueue_FileAPI();

    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(3).toString(), QString::fromUtf8(answer));
    const QList<QByteArray> lines = readLines(folder.inChecks(QStringLiteral("1.txt.answer")));
    QCOMPARE(lines.size(), 1);
    const QString line = QString::fromUtf8(lines.first());
    QCOMPARE(line.left(line.lastIndexOf(QLatin1Char(';'))), QStringLiteral("m;") + resultText);
    QDomDocument document;
    // The expected answer field is the simplified answer parsed and serialised with indent 1.
    if (!document.setContent(QString::fromUtf8(answer).simplified()))
        document = QDomDocument(); // the line of an unreadable answer has no document
    QCOMPARE(QByteArray::fromBase64(lines.first().mid(lines.first().lastIndexOf(';') + 1),
                                    QByteArray::Base64UrlEncoding),
             document.toByteArray(1));
    QCOMPARE(restart.count(), watchFires ? 1 : 0);
    const QSettings values(folder.inChecks(QStringLiteral("kkmInfo.ini")), QSettings::IniFormat);
    // The register is read from this key; a value that was never written reads as an empty string.
    QCOMPARE(values.value(QStringLiteral("kkm_registers/section_1_sale")).toString(), register193);
}

void TestEngineClient::hostileAnswer_data()
{
    // The shape has error 0 with text "Ок", then HostileXml's nesting placeholder, then Beep.
    HostileXml::addRows({QStringLiteral("<ControlProtocol messageType=\"answer\"><error id=\"0\" "
                                        "text=\"Ок\"/>%1<Beep/></ControlProtocol>"),
                         1, QXmlGuard::kMaxDepth});
}

// Whatever an answer hides its nesting behind, the engine's thread never
// parses it: the command has failed as with any unreadable answer, and the
// next task's answer reads as usual.
void TestEngineClient::hostileAnswer()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, refused);

    TestFolder folder({{QStringLiteral("Connect/isUseKkm"), true}});
    FakeCore core;
    // Only the first connection gets the row's input; the second task gets the default answer of
    // error 0.
    core.enqueue({input, {}, 0, false});
    // The engine is made and both tasks run inside onSmallStack.
    onSmallStack([&folder, &core] {
        TestEngine engine;
        engine.setServer(QStringLiteral("127.0.0.1"), core.port(), 0);
        for (const char *name : {"1.txt", "2.txt"}) {
            engine.currentTask = QFileInfo(folder.inChecks(QLatin1String(name)));
            engine.queue = {queued(QStringLiteral("m"), QStringLiteral("Beep"))};
            engine.slotRunQueue_FileAPI();
        }
        return true;
    });

    // Gives the line without its last field if the file has exactly one line, and an empty string
    // otherwise.
    const auto result = [&folder](const char *name) {
        const QList<QByteArray> lines = readLines(folder.inChecks(QLatin1String(name)));
        const QString line = QString::fromUtf8(lines.value(0));
        return lines.size() == 1 ? line.left(line.lastIndexOf(QLatin1Char(';'))) : QString();
    };
    // A refused answer reads as kBadAnswer; one at the limit reads as "0;Ок".
    QCOMPARE(result("1.txt.answer"), QStringLiteral("m;") + (refused ? kBadAnswer : QStringLiteral("0;Ок")));
    QCOMPARE(result("2.txt.answer"), QStringLiteral("m;0;Ошибок нет"));
}

QTEST_GUILESS_MAIN(TestEngineClient)
#include "tst_engineclient.moc"
