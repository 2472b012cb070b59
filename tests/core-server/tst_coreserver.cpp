/*
 * Checks a running recording core end to end over its control port. It covers how request text
 * reaches the plug-in, which requests are refused without any plug-in call, and how requests split
 * over several TCP pieces are joined. It also covers what is logged, how answers are escaped, and
 * how the server copes with clients that vanish or arrive together. The core is started once and
 * shared, so each comparison is made against a snapshot of the trace or output taken just before
 * the request.
 */
#include "corefixture.h"

#include <QDeadlineTimer>
#include <QSslSocket>
#include <QtTest>

namespace {

// Trace lists only grow, so the lines past the earlier snapshot's length are the ones added by the
// request in between.
QStringList newLines(const QStringList &before, const QStringList &after)
{
    return after.mid(before.size());
}

} // namespace

class tst_CoreServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void arguments_data();
    void arguments();
    void refused_data();
    void refused();
    void pieces_data();
    void pieces();
    void logLines_data();
    void logLines();
    void answerSentAsWritten();
    void passwordMaskedInLog();
    void clientGoesAway();
    void twoClientsAtOnce();

private:
    QByteArray send(const QByteArray &request);

    RecordingCore core;
};

void tst_CoreServer::initTestCase()
{
    QVERIFY2(core.start(), qPrintable(core.output()));
}

// Sends one request in one piece and returns the raw answer bytes.
QByteArray tst_CoreServer::send(const QByteArray &request)
{
    CoreExchange how;
    how.pieces = {request};
    return exchange(core.port(), how);
}

void tst_CoreServer::arguments_data()
{
    // The call string lists every argument the plug-in received, defaults included: the sale row
    // gives no Tax3 or Tax4 and expects tax3=0 and tax4=0.
    QTest::addColumn<QString>("element");
    QTest::addColumn<QString>("call");

    // What each command calls is tested on the executor in-process; these
    // take the whole way through the connection: text decoded once, and
    // the older text form's entities.
    const struct {
        const char *tag;
        QString element;
        QString call;
    } rows[] = {
        {"sale", "<Sale Text=\"Хлеб\" Amount=\"1500\" Price=\"4990\" Group=\"2\" Tax1=\"0\" Tax2=\"1\"/>",
         "sale;text=Хлеб;quantity=1500;price=4990;group=2;tax1=0;tax2=1;tax3=0;tax4=0"},
        {"nbsp text", "<PrintTextLine Text=\"a&nbsp;b\"/>", "printTextLine;text=a b;docType=0"},
    };
    for (const auto &row : rows)
        QTest::newRow(row.tag) << row.element << row.call;
}

void tst_CoreServer::arguments()
{
    QFETCH(QString, element);
    QFETCH(QString, call);

    const QStringList before = core.traceLines();
    const QByteArray answer = send(requestText(element));
    // Exactly one new trace line must appear; a second call, or none, fails the row.
    QCOMPARE(newLines(before, core.traceLines()), QStringList{call});

    const ControlAnswer parsedAnswer = readAnswer(answer);
    QCOMPARE(parsedAnswer.errorId, quint8(0));
    // The answer names the command as the call's first field, for example "sale" from
    // "sale;text=...".
    QCOMPARE(parsedAnswer.command, call.section(QLatin1Char(';'), 0, 0));
}

void tst_CoreServer::refused_data()
{
    // Each row must get the not-correct-message answer with no plug-in call: broken XML, a bare
    // entity, a wrong or absent messageType value, or no command element.
    QTest::addColumn<QByteArray>("request");

    QTest::newRow("not XML") << QByteArray("garbage");
    QTest::newRow("unclosed element") << requestText("<Beep>");
    QTest::newRow("bare ampersand") << requestText("<Sale Text=\"a & b\"/>");
    // Only the case differs from the header that requestText produces, as the logged request in
    // logLines_data shows, so the value is compared with case.
    QTest::newRow("capital Request")
            << QByteArray("<ControlProtocol messageType=\"Request\"><Beep/></ControlProtocol>");
    QTest::newRow("no messageType") << QByteArray("<ControlProtocol><Beep/></ControlProtocol>");
    QTest::newRow("no command") << QByteArray("<ControlProtocol messageType=\"request\"/>");
}

void tst_CoreServer::refused()
{
    QFETCH(QByteArray, request);

    const QStringList before = core.traceLines();
    const QByteArray answer = send(request);
    QVERIFY2(isNotCorrectMessageAnswer(answer), answer.constData());
    // Comparing the whole trace, not only its length, also catches a call that was replaced by
    // another.
    QCOMPARE(core.traceLines(), before);
}

void tst_CoreServer::pieces_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    // false: the pieces follow each other quickly and make one request;
    // true: the rest is sent only after the core answered the first piece.
    QTest::addColumn<bool>("restAfterAnswer");
    QTest::addColumn<QString>("call");

    // Group, Tax1 and the rest are absent here, so saleCall carries the defaults group=1 and
    // tax1=1.
    const QByteArray sale = requestText("<Sale Text=\"Хлеб\" Amount=\"1000\" Price=\"2500\"/>");
    const QString saleCall = "sale;text=Хлеб;quantity=1000;price=2500;group=1;tax1=1;tax2=0;tax3=0;tax4=0";
    // "Х" is two bytes in UTF-8: cut between them.
    const int insideLetter = sale.indexOf("Хлеб") + 1;

    // The cut points are bytes 0..9, then from 10 up to the middle of the first letter, then the
    // rest.
    QTest::newRow("three quick pieces, one cut inside a letter")
            << QList<QByteArray>{sale.left(10), sale.mid(10, insideLetter - 10), sale.mid(insideLetter)}
            << false << saleCall;
    // The explicit length of 6 keeps the NUL, where a plain C string would end.
    QTest::newRow("NUL and junk after the request")
            << QList<QByteArray>{sale + QByteArray("\0<junk", 6)} << false << saleCall;
    // Answered without the core waiting for anything more.
    QTest::newRow("blank first piece ends the request")
            << QList<QByteArray>{"\r\n", sale} << true << QString();
    // Answered once 100 ms passed without data: the second piece is too late.
    QTest::newRow("second piece after the pause is lost")
            << QList<QByteArray>{sale.left(30), sale.mid(30)} << true << QString();
}

void tst_CoreServer::pieces()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(bool, restAfterAnswer);
    QFETCH(QString, call);

    CoreExchange how;
    how.pieces = pieces;
    // In these rows the first piece alone is answered as refused and the trace stays unchanged, so
    // whatever follows is never served.
    if (restAfterAnswer) {
        how.restAfterAnswer = true;
        const QStringList before = core.traceLines();
        const QByteArray answer = exchange(core.port(), how);
        QVERIFY2(isNotCorrectMessageAnswer(answer), answer.constData());
        QCOMPARE(core.traceLines(), before);
        return;
    }
    QByteArray answer;
    QStringList calls;
    // The calls come from quickExchange itself, not from a trace snapshot, and must be exactly the
    // one sale.
    QVERIFY2(quickExchange(core, how, &answer, &calls), "the machine never sent the pieces quickly");
    QCOMPARE(calls, QStringList{call});
    QCOMPARE(readAnswer(answer).errorId, quint8(0));
}

void tst_CoreServer::logLines_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QStringList>("lines");

    // The expected lines must appear in this order; each is matched as a substring, so a row's
    // last line may be only a prefix, as with the parse error.
    QTest::newRow("served") << requestText("<Beep/>")
            << QStringList{"|Входящее подключение. \n", "|Подключение клиента IP: \"127.0.0.1\"\n",
                           "|Get task finished\n",
                           "|XML >  \"<ControlProtocol messageType=\\\"request\\\"><Beep/></ControlProtocol>\"\n",
                           "|Отключение клиента IP: \"127.0.0.1\"\n"};
    // The request is logged before it is parsed, so even a malformed one appears quoted after "XML
    // >".
    QTest::newRow("malformed") << QByteArray("<Beep")
            << QStringList{"|Get task finished\n", "|XML >  \"<Beep\"\n",
                           "|Ошибка в команде в ККМ. \"Parse error at line 1, column "};
    // A refused header still ends with the client's disconnect line.
    QTest::newRow("refused header") << QByteArray("<ControlProtocol><Beep/></ControlProtocol>")
            << QStringList{"|Некорректный заголовок сообщения\n", "|Отключение клиента IP:"};
}

void tst_CoreServer::logLines()
{
    QFETCH(QByteArray, request);
    QFETCH(QStringList, lines);

    const int start = core.output().size();
    send(request);
    // Waits for the last expected line and prints all new output on timeout.
    QTRY_VERIFY2_WITH_TIMEOUT(core.output().mid(start).contains(lines.last()),
                              qPrintable(core.output().mid(start)), coreOutputWaitMs);
    QCOMPARE(missingInOrder(core.output().mid(start), lines), QString());
}

void tst_CoreServer::answerSentAsWritten()
{
    // The plug-in's answer echoes the text: its "&", "<" and quote must stay
    // escaped on the wire so that the client reads the same text back.
    const QByteArray answer = send(requestText(
            "<PrintTextLine Text=\"a &amp; b &lt;c&gt; &quot;d&quot;\"/>"));
    // On the wire, &, < and the quotes stay as entities while > is written bare; both forms are
    // valid XML and parse back to the text that was sent.
    QVERIFY2(answer.contains("a &amp; b &lt;c> &quot;d&quot;"), answer.constData());
    const ControlAnswer parsedAnswer = readAnswer(answer);
    QCOMPARE(parsedAnswer.attributes.value("text"), QStringLiteral("a & b <c> \"d\""));
}

void tst_CoreServer::passwordMaskedInLog()
{
    // The first request is well formed; the second leaves its element open and is refused, yet
    // both are logged with the password masked.
    send(requestText("<Beep UserPassword=\"Zq7\"/>"));
    send(requestText("<Beep UserPassword=\"Zq8\">"));
    // The masked form sits inside the logged quoted string, hence the escaped quotes; waiting on
    // the later request first means the earlier one is already written.
    QTRY_VERIFY_WITH_TIMEOUT(core.output().contains("<Beep UserPassword=\\\"***\\\">"),
                             coreOutputWaitMs);
    QVERIFY(core.output().contains("<Beep UserPassword=\\\"***\\\"/>"));
    QVERIFY(!core.output().contains("Zq7"));
    QVERIFY(!core.output().contains("Zq8"));
}

void tst_CoreServer::clientGoesAway()
{
    const QStringList before = core.traceLines();
    {
        // The block destroys the socket right after the abort, so by the time the core answers it
        // has no client.
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), core.port());
        QVERIFY(socket.waitForConnected(5000));
        socket.write(requestText("<ZReport/>"));
        QVERIFY(socket.waitForBytesWritten(5000));
        socket.abort();
    }
    // The operation still runs (the register may have printed); the answer is lost.
    QTRY_COMPARE_WITH_TIMEOUT(newLines(before, core.traceLines()), QStringList{"zReport"},
                              coreOutputWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(core.output().contains("Не могу записать ответ. Клиент отвалился..."),
                             coreOutputWaitMs);
    // A new request still gets its own answer, so the failed write did not stop the server.
    QCOMPARE(readAnswer(send(requestText("<Beep/>"))).command,
             QStringLiteral("beep"));
}

void tst_CoreServer::twoClientsAtOnce()
{
    // Both connections are open and both requests are written before either answer is read, so the
    // core has two clients at once.
    QTcpSocket first;
    QTcpSocket second;
    first.connectToHost(QStringLiteral("127.0.0.1"), core.port());
    second.connectToHost(QStringLiteral("127.0.0.1"), core.port());
    QVERIFY(first.waitForConnected(5000));
    QVERIFY(second.waitForConnected(5000));
    first.write(requestText("<XReport/>"));
    second.write(requestText("<Beep/>"));
    QVERIFY(first.waitForBytesWritten(5000));
    QVERIFY(second.waitForBytesWritten(5000));

    QByteArray firstAnswer;
    QByteArray secondAnswer;
    // The loop ends when the core has closed both connections, or after 15 s; short waits on each
    // socket in turn keep one slow answer from blocking the other.
    QDeadlineTimer deadline(15000);
    while ((first.state() == QAbstractSocket::ConnectedState
            || second.state() == QAbstractSocket::ConnectedState) && !deadline.hasExpired()) {
        first.waitForReadyRead(20);
        second.waitForReadyRead(20);
        firstAnswer += first.readAll();
        secondAnswer += second.readAll();
    }
    // Each answer must name its own command, which shows the answers were not swapped between
    // clients.
    QCOMPARE(readAnswer(firstAnswer).command, QStringLiteral("xReport"));
    QCOMPARE(readAnswer(secondAnswer).command, QStringLiteral("beep"));
}

QTEST_GUILESS_MAIN(tst_CoreServer)

#include "tst_coreserver.moc"
