#include "corefixture.h"

#include <QDeadlineTimer>
#include <QSslSocket>
#include <QtTest>

namespace {

// Texts of known length: 25 Cyrillic letters, then 25 Latin ones.
const QString text50 = QString(25, QChar(0x0416)) + QString(25, QLatin1Char('z'));
const QString text38 = QString(25, QChar(0x0416)) + QString(13, QLatin1Char('z'));
const QString text20 = QString(20, QChar(0x0416));
const QString text45 = QString(45, QLatin1Char('q'));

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

QByteArray tst_CoreServer::send(const QByteArray &request)
{
    CoreExchange how;
    how.pieces = {request};
    return exchange(core.port(), how);
}

void tst_CoreServer::arguments_data()
{
    QTest::addColumn<QString>("element");
    QTest::addColumn<QString>("call");

    const struct {
        const char *tag;
        QString element;
        QString call;
    } rows[] = {
        {"status", "<getDeviceStatus/>", "getDeviceStatus"},
        {"beep", "<Beep/>", "beep"},
        {"money register", "<getMoneyReg idReg=\"241\"/>", "getMoneyReg;registerNumber=241"},
        {"operation register default", "<getOperReg/>", "getOperReg;registerNumber=0"},
        {"cut default", "<CutCheck/>", "cutCheck;fullCut=1"},
        {"cut partial", "<CutCheck isFullCut=\"0\"/>", "cutCheck;fullCut=0"},
        {"cut false is full", "<CutCheck isFullCut=\"false\"/>", "cutCheck;fullCut=1"},
        {"cut empty is full", "<CutCheck isFullCut=\"\"/>", "cutCheck;fullCut=1"},
        {"feed default", "<FeedDocument/>", "feedDocument;lines=1;docType=0"},
        {"feed 200", "<FeedDocument Positions=\"200\"/>", "feedDocument;lines=-56;docType=0"},
        {"feed 300 control", "<FeedDocument Positions=\"300\" DocumentType=\"docControl\"/>",
         "feedDocument;lines=44;docType=1"},
        {"feed list", "<FeedDocument DocumentType=\"docList\"/>", "feedDocument;lines=1;docType=2"},
        {"feed DocList", "<FeedDocument DocumentType=\"DocList\"/>", "feedDocument;lines=1;docType=0"},
        {"feed doclist", "<FeedDocument DocumentType=\"doclist\"/>", "feedDocument;lines=1;docType=0"},
        {"x report", "<XReport/>", "xReport"},
        {"z report", "<ZReport/>", "zReport"},
        {"sections", "<SectionsReport/>", "sectionsReport"},
        {"not cleared", "<GetNotClearedSumma/>", "getNotClearedSumma"},
        {"sale", "<Sale Text=\"Хлеб\" Amount=\"1500\" Price=\"4990\" Group=\"2\" Tax1=\"0\" Tax2=\"1\"/>",
         "sale;text=Хлеб;quantity=1500;price=4990;group=2;tax1=0;tax2=1;tax3=0;tax4=0"},
        {"sale defaults", "<Sale/>", "sale;text=;quantity=0;price=0;group=1;tax1=1;tax2=0;tax3=0;tax4=0"},
        // Amounts are 64-bit: the device judges what fits its field.
        {"buy past 32 bits, negative", "<Buy Amount=\"2147483648\" Price=\"-5\"/>",
         "buy;text=;quantity=2147483648;price=-5;group=1;tax1=1;tax2=0;tax3=0;tax4=0"},
        {"return sale blanks, sign", "<ReturnSale Amount=\" 125 \" Price=\" 7 \" Tax4=\"+3\"/>",
         "returnSale;text=;quantity=125;price=7;group=1;tax1=1;tax2=0;tax3=0;tax4=3"},
        {"group past its field", "<Sale Amount=\"1\" Price=\"1\" Group=\"2147483648\" Tax1=\"1.5\"/>",
         "sale;text=;quantity=1;price=1;group=0;tax1=0;tax2=0;tax3=0;tax4=0"},
        {"return buy long text whole", QString("<ReturnBuy Text=\"%1\" Group=\"200\"/>").arg(text50),
         QString("returnBuy;text=%1;quantity=0;price=0;group=-56;tax1=1;tax2=0;tax3=0;tax4=0").arg(text50)},
        {"cash in", "<CashIn Summa=\"100000\"/>", "cashIn;sum=100000"},
        {"cash out 64 bits", "<CashOut Summa=\"9223372036854775807\"/>", "cashOut;sum=9223372036854775807"},
        {"chancel", "<ChancelCheck/>", "cancelCheck"},
        {"cancel", "<CancelCheck/>", "cancelCheck"},
        {"close", QString("<CloseCheck Text=\"%1\" SummaCash=\"5000\" Discount=\"65535\" Summa2=\"1\" "
                          "Summa3=\"2\" Summa4=\"3\" Tax1=\"3\"/>").arg(text50),
         QString("closeCheck;cash=5000;text=%1;discount=-1;sum2=1;sum3=2;sum4=3;tax1=3;tax2=0;tax3=0;tax4=0")
                 .arg(text38)},
        {"close discount 65536", "<CloseCheck Discount=\"65536\"/>",
         "closeCheck;cash=0;text=;discount=0;sum2=0;sum3=0;sum4=0;tax1=0;tax2=0;tax3=0;tax4=0"},
        {"subtotal", "<SubTotal/>", "subTotal"},
        {"continue", "<ContinuePrint/>", "continuePrint"},
        {"line cut", QString("<PrintTextLine Text=\"%1\" DocumentType=\"docControl\"/>").arg(text50),
         QString("printTextLine;text=%1;docType=1").arg(text38)},
        {"long line whole", QString("<PrintTextLineLong Text=\"%1\" DocumentType=\"docList\"/>").arg(text50),
         QString("printTextLineLong;text=%1;docType=2").arg(text50)},
        {"repeat", "<RepeatDocument/>", "repeatDocument"},
        {"discount padded", "<DiscountCheck Summa=\"150\" Text=\"abc\" Tax2=\"1\"/>",
         QString("discountCheck;sum=150;text=abc%1;tax1=0;tax2=1;tax3=0;tax4=0").arg(QString(37, ' '))},
        {"discount long kept", QString("<DiscountCheck Text=\"%1\"/>").arg(text45),
         QString("discountCheck;sum=0;text=%1;tax1=0;tax2=0;tax3=0;tax4=0").arg(text45)},
        {"print image default", "<PrintImage/>", "printImage;firstLine=1;lastLine=2"},
        {"print image wraps", "<PrintImage StartLine=\"257\" EndLine=\"300\"/>",
         "printImage;firstLine=1;lastLine=44"},
        {"cash box", "<OpenCashBox BoxId=\"1\"/>", "openCashBox;drawer=1"},
        {"font line", QString("<PrintTextLineFont Text=\"%1\" FontId=\"258\"/>").arg(text50),
         QString("printTextLineFont;text=%1;docType=0;font=2").arg(text38)},
        {"bold line", QString("<PrintTextLineBold Text=\"%1\"/>").arg(text50),
         QString("printTextLineBold;text=%1;docType=0").arg(text20)},
        {"open session", "<OpenSession/>", "openSession"},
        {"open session fn", "<OpenSessionFN/>", "openSessionFN"},
        {"tlv", "<SetTLV type=\"1008\" len=\"65536\" data=\"Хa\"/>", "setTLV;tag=1008;length=0;value=d0a561"},
        {"tlv defaults", "<SetTLV/>", "setTLV;tag=0;length=0;value="},
        {"start correction", "<StartDoCorrectionCheck/>", "startDoCorrectionCheck"},
        {"correction default", "<CorrectionCheck/>", "correctionCheck;sum=0;kind=0"},
        {"correction capitals", "<CorrectionCheck type=\"DOCRETOUT\" summa=\"1000\"/>",
         "correctionCheck;sum=1000;kind=3"},
        {"correction docOut", "<CorrectionCheck type=\"docOut\"/>", "correctionCheck;sum=0;kind=2"},
        {"open check default", "<OpenCheck/>", "openCheck;cashierName=;kind=4"},
        {"open check lower case", QString("<OpenCheck type=\"returnbuy\" operator=\"%1\"/>").arg(text50),
         QString("openCheck;cashierName=%1;kind=7").arg(text50)},
        {"open check Buy", "<OpenCheck type=\"Buy\"/>", "openCheck;cashierName=;kind=6"},
        {"last fd", "<GetLastFdId/>", "getLastFdId"},
        {"fiscal mark", "<GetFiskalMarkById doc_id=\"-1\"/>", "getFiskalMarkById;documentNumber=-1"},
        {"num sale", "<GetNumSaleCheck/>", "getNumSaleCheck"},
        {"num return sale", "<GetNumReturnSaleCheck/>", "getNumReturnSaleCheck"},
        {"num buy", "<GetNumBuyCheck/>", "getNumBuyCheck"},
        {"num return buy", "<GetNumReturnBuyCheck/>", "getNumReturnBuyCheck"},
        {"clishe", "<PrintClishe/>", "printClishe"},
        {"reklama", "<PrintReklama/>", "printReklama"},
        {"escaped text", "<Sale Text=\"a &amp; b &lt;c&gt;\"/>",
         "sale;text=a & b <c>;quantity=0;price=0;group=1;tax1=1;tax2=0;tax3=0;tax4=0"},
        {"nbsp text", "<PrintTextLine Text=\"a&nbsp;b\"/>", "printTextLine;text=a b;docType=0"},
        {"second command ignored", "<Beep/><XReport/>", "beep"},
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
    QCOMPARE(newLines(before, core.traceLines()), QStringList{call});

    const ControlAnswer parsedAnswer = readAnswer(answer);
    QCOMPARE(parsedAnswer.errorId, quint8(0));
    QCOMPARE(parsedAnswer.command, call.section(QLatin1Char(';'), 0, 0));
}

void tst_CoreServer::refused_data()
{
    QTest::addColumn<QByteArray>("request");

    QTest::newRow("not XML") << QByteArray("garbage");
    QTest::newRow("unclosed element") << requestText("<Beep>");
    QTest::newRow("bare ampersand") << requestText("<Sale Text=\"a & b\"/>");
    QTest::newRow("capital Request")
            << QByteArray("<ControlProtocol messageType=\"Request\"><Beep/></ControlProtocol>");
    QTest::newRow("no messageType") << QByteArray("<ControlProtocol><Beep/></ControlProtocol>");
    QTest::newRow("no command") << QByteArray("<ControlProtocol messageType=\"request\"/>");
    QTest::newRow("lower-case beep") << requestText("<beep/>");
    QTest::newRow("comment first") << requestText("<!-- x --><Beep/>");
    QTest::newRow("unknown correction kind") << requestText("<CorrectionCheck type=\"docFoo\"/>");
    QTest::newRow("unknown receipt kind") << requestText("<OpenCheck type=\"Gift\"/>");
    QTest::newRow("empty picture") << requestText("<LoadImage/>");
    QTest::newRow("not a picture") << requestText("<LoadImage Image=\"bm90IGEgcGljdHVyZQ==\"/>");
}

void tst_CoreServer::refused()
{
    QFETCH(QByteArray, request);

    const QStringList before = core.traceLines();
    const QByteArray answer = send(request);
    QVERIFY2(isNotCorrectMessageAnswer(answer), answer.constData());
    QCOMPARE(core.traceLines(), before);
}

void tst_CoreServer::pieces_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    // false: the pieces follow each other quickly and make one request;
    // true: the rest is sent only after the core answered the first piece.
    QTest::addColumn<bool>("restAfterAnswer");
    QTest::addColumn<QString>("call");

    const QByteArray sale = requestText("<Sale Text=\"Хлеб\" Amount=\"1000\" Price=\"2500\"/>");
    const QString saleCall = "sale;text=Хлеб;quantity=1000;price=2500;group=1;tax1=1;tax2=0;tax3=0;tax4=0";
    // "Х" is two bytes in UTF-8: cut between them.
    const int insideLetter = sale.indexOf("Хлеб") + 1;

    QTest::newRow("three quick pieces, one cut inside a letter")
            << QList<QByteArray>{sale.left(10), sale.mid(10, insideLetter - 10), sale.mid(insideLetter)}
            << false << saleCall;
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
    QVERIFY2(quickExchange(core, how, &answer, &calls), "the machine never sent the pieces quickly");
    QCOMPARE(calls, QStringList{call});
    QCOMPARE(readAnswer(answer).errorId, quint8(0));
}

void tst_CoreServer::logLines_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("served") << requestText("<Beep/>")
            << QStringList{"|Входящее подключение. \n", "|Подключение клиента IP: \"127.0.0.1\"\n",
                           "|Get task finished\n",
                           "|XML >  \"<ControlProtocol messageType=\\\"request\\\"><Beep/></ControlProtocol>\"\n",
                           "|Отключение клиента IP: \"127.0.0.1\"\n"};
    QTest::newRow("malformed") << QByteArray("<Beep")
            << QStringList{"|Get task finished\n", "|XML >  \"<Beep\"\n",
                           "|Ошибка в команде в ККМ. \"Parse error at line 1, column "};
    QTest::newRow("refused header") << QByteArray("<ControlProtocol><Beep/></ControlProtocol>")
            << QStringList{"|Некорректный заголовок сообщения\n", "|Отключение клиента IP:"};
}

void tst_CoreServer::logLines()
{
    QFETCH(QByteArray, request);
    QFETCH(QStringList, lines);

    const int start = core.output().size();
    send(request);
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
    QVERIFY2(answer.contains("a &amp; b &lt;c> &quot;d&quot;"), answer.constData());
    const ControlAnswer parsedAnswer = readAnswer(answer);
    QCOMPARE(parsedAnswer.attributes.value("text"), QStringLiteral("a & b <c> \"d\""));
}

void tst_CoreServer::passwordMaskedInLog()
{
    send(requestText("<Beep UserPassword=\"Zq7\"/>"));
    send(requestText("<Beep UserPassword=\"Zq8\">"));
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
    QCOMPARE(readAnswer(send(requestText("<Beep/>"))).command,
             QStringLiteral("beep"));
}

void tst_CoreServer::twoClientsAtOnce()
{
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
    QDeadlineTimer deadline(15000);
    while ((first.state() == QAbstractSocket::ConnectedState
            || second.state() == QAbstractSocket::ConnectedState) && !deadline.hasExpired()) {
        first.waitForReadyRead(20);
        second.waitForReadyRead(20);
        firstAnswer += first.readAll();
        secondAnswer += second.readAll();
    }
    QCOMPARE(readAnswer(firstAnswer).command, QStringLiteral("xReport"));
    QCOMPARE(readAnswer(secondAnswer).command, QStringLiteral("beep"));
}

QTEST_GUILESS_MAIN(tst_CoreServer)

#include "tst_coreserver.moc"
