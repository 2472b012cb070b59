/*
 * Drives requests through a live core connected to an emulated register and checks three things
 * for each one: the frames recorded on the wire, the decoded answer, and the lines the register
 * printed. One ShtrihCore is shared by every slot, so emulator state such as the money register,
 * the session and the document numbers carries over from one slot to the next. Most slots drain
 * the recorded frames with takeCommands before a request, so the comparison that follows sees only
 * that request's frames. The table-driven operations slot covers single commands, and the other
 * slots walk through multi-step flows and check the numbers that build up along the way.
 */
#include <QBuffer>
#include <QImage>
#include <QJsonObject>
#include <QTextCodec>
#include <QtTest>

#include "shtrihcore.h"
#include "hexbytes.h"

// Requests through the real core to the plug-in on the emulated register:
// the frames on the wire, the answer and what the register printed.
class TestShtrihOperations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void operations_data();
    void operations();
    void deviceStatus();
    void receipt();
    void cashOperations();
    void fiscalDocuments();
    void longText_data();
    void longText();
    void picture();

private:
    // Shared by all slots and started once in initTestCase; it gives access to the emulator, the
    // recorded frames and the printed paper.
    ShtrihCore m_register;
};

namespace {
using Attributes = QControlProtocol::Attributes;

// A register text: Windows-1251, padded with blanks to its field.
QByteArray text(const QString &value, int width = 40)
{
    // Windows-1251 stores each Cyrillic letter in one byte, so the padding counts characters. A
    // value already at or over width comes back unchanged, not cut down.
    QByteArray bytes = QTextCodec::codecForName("Windows-1251")->fromUnicode(value);
    if (bytes.size() < width)
        bytes.append(QByteArray(width - bytes.size(), ' '));
    return bytes;
}

QString frame(const char *code, const QByteArray &data = {})
{
    // Builds the expected frame text the same way the core's recording does, so expected and
    // recorded frames compare as plain strings.
    return ShtrihCore::frame(code, data);
}

// Parses "name=value;name=value" into request or answer attributes. A value may contain '='
// because only the first one splits, but it cannot contain ';'. A pair with no '=' gets the whole
// pair as both key and value, because left(-1) and mid(0) each return the full string.
Attributes attributes(const QString &pairs)
{
    Attributes result;
    for (const QString &pair : pairs.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const int equals = pair.indexOf(QLatin1Char('='));
        result.insert(pair.left(equals), pair.mid(equals + 1));
    }
    return result;
}

// Checks that an answer came back with the given element name, code and text. It then checks only
// the listed attributes, so any extra attributes in the answer are ignored.
void verifyAnswer(const ShtrihCore::Reply &reply, const QString &command, int errorId,
                  const QString &errorText, const Attributes &expected = {})
{
    // An empty raw reply means the core never answered, and the later comparisons would only
    // produce confusing mismatches.
    QVERIFY2(!reply.raw.isEmpty(), "no answer");
    QCOMPARE(reply.answer.command, command);
    QCOMPARE(int(reply.answer.errorId), errorId);
    QCOMPARE(reply.answer.errorText, errorText);
    // A missing attribute is looked up as "<absent>", so it fails the comparison instead of
    // matching an expected empty value.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(reply.answer.attributes.value(it.key(), QStringLiteral("<absent>")), it.value());
}
} // namespace

// The emulator has to be up first, because the core is pointed at the emulator's port opened for
// 115200 baud.
void TestShtrihOperations::initTestCase()
{
    QVERIFY(m_register.startEmulator());
    QVERIFY(m_register.startCore(m_register.portAt(115200)));
    // Discards the frames the core sent while starting, so the first row compares only its own
    // frames.
    m_register.takeCommands();
}

void TestShtrihOperations::operations_data()
{
    // Each row runs emulator setup lines, sends one request, then compares the answer and the
    // exact list of frames sent. An empty frame list means nothing may reach the wire.
    QTest::addColumn<QString>("setUp");      // emulator commands, ';'-separated
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("arguments");  // request attributes, "name=value;..."
    QTest::addColumn<QStringList>("frames");
    QTest::addColumn<QString>("answerName");
    QTest::addColumn<int>("errorId");
    QTest::addColumn<QString>("errorText");
    QTest::addColumn<QString>("answerAttributes");

    const QString ok = QStringLiteral("Ошибок нет");
    QTest::newRow("beep") << "" << "Beep" << "" << QStringList{frame("13")}
                          << "Beep" << 0 << ok << "";
    // The register number goes out as one byte: 241 is f1 here, and 144 is 90 in the next row.
    QTest::newRow("money register")
            << "set money 241 123456" << "getMoneyReg" << "idReg=241"
            << QStringList{frame("1a", hexBytes("f1"))} << "getMoneyReg" << 0 << ok
            << "Value=123456;idReg=241";
    QTest::newRow("operational register")
            << "set oper 144 7" << "getOperReg" << "idReg=144"
            << QStringList{frame("1b", hexBytes("90"))} << "getOperReg" << 0 << ok
            << "Value=7;idReg=144";
    QTest::newRow("not cleared sum")
            << "set notcleared 987654321" << "GetNotClearedSumma" << ""
            << QStringList{frame("62", hexBytes("00"))} << "GetNotClearedSumma" << 0 << ok
            << "Value=987654321";
    // The session is closed: no receipts counted, the next session's number.
    QTest::newRow("sale receipts") << "set oper 144 7" << "GetNumSaleCheck" << ""
            << QStringList{frame("1b", hexBytes("90"))} << "GetNumSaleCheck" << 0 << ok
            << "value=0;session=12";
    // With no setup and no expected attributes, these rows check only the name, code, text and
    // which operational register each counter reads.
    QTest::newRow("return sale receipts") << "" << "GetNumReturnSaleCheck" << ""
            << QStringList{frame("1b", hexBytes("92"))} << "GetNumReturnSaleCheck" << 0 << ok << "";
    QTest::newRow("buy receipts") << "" << "GetNumBuyCheck" << ""
            << QStringList{frame("1b", hexBytes("91"))} << "GetNumBuyCheck" << 0 << ok << "";
    QTest::newRow("return buy receipts") << "" << "GetNumReturnBuyCheck" << ""
            << QStringList{frame("1b", hexBytes("93"))} << "GetNumReturnBuyCheck" << 0 << ok << "";
    // isFullCut selects the single data byte: 1 sends 01 and 0 sends 00.
    QTest::newRow("full cut") << "" << "CutCheck" << "isFullCut=1"
            << QStringList{frame("25", hexBytes("01"))} << "CutCheck" << 0 << ok << "";
    QTest::newRow("partial cut") << "" << "CutCheck" << "isFullCut=0"
            << QStringList{frame("25", hexBytes("00"))} << "CutCheck" << 0 << ok << "";
    QTest::newRow("feed receipt tape") << "" << "FeedDocument" << "Positions=3"
            << QStringList{frame("29", hexBytes("0203"))} << "FeedDocument" << 0 << ok << "";
    QTest::newRow("feed negative count on control tape")
            << "" << "FeedDocument" << "Positions=200;DocumentType=docControl"
            << QStringList{frame("29", hexBytes("0101"))} << "FeedDocument" << 0 << ok << "";
    QTest::newRow("cash drawer") << "" << "OpenCashBox" << "BoxId=1"
            << QStringList{frame("28", hexBytes("01"))} << "OpenCashBox" << 0 << ok << "";
    // The leading data byte is the only difference from the slip row below, where
    // DocumentType=docList changes it from 02 to 04.
    QTest::newRow("text line") << "" << "PrintTextLine" << "Text=Привет, мир"
            << QStringList{frame("17", hexBytes("02") + text("Привет, мир"))}
            << "PrintTextLine" << 0 << ok << "";
    QTest::newRow("text line on a slip") << "" << "PrintTextLine" << "Text=x;DocumentType=docList"
            << QStringList{frame("17", hexBytes("04") + text("x"))} << "PrintTextLine" << 0 << ok << "";
    // Bold lines use a 20-byte text field instead of the 40-byte default.
    QTest::newRow("bold line") << "" << "PrintTextLineBold" << "Text=Жирно"
            << QStringList{frame("12", hexBytes("02") + text("Жирно", 20))}
            << "PrintTextLineBold" << 0 << ok << "";
    // Two frames in this order: the beep goes out before the font line itself.
    QTest::newRow("font line beeps first") << "" << "PrintTextLineFont" << "Text=Шрифт;FontId=3"
            << QStringList{frame("13"), frame("2f", hexBytes("0203") + text("Шрифт"))}
            << "PrintTextLineFont" << 0 << ok << "";
    QTest::newRow("header") << "" << "PrintClishe" << "" << QStringList{frame("52")}
                            << "PrintClishe" << 0 << ok << "";
    QTest::newRow("footer") << "" << "PrintReklama" << "" << QStringList{frame("54")}
                            << "PrintReklama" << 0 << ok << "";
    QTest::newRow("repeat") << "" << "RepeatDocument" << "" << QStringList{frame("8c")}
                            << "RepeatDocument" << 0 << ok << "";
    QTest::newRow("continue") << "" << "ContinuePrint" << "" << QStringList{frame("b0")}
                              << "ContinuePrint" << 0 << ok << "";
    QTest::newRow("print picture") << "" << "PrintImage" << "StartLine=1;EndLine=5"
            << QStringList{frame("c1", hexBytes("0105"))} << "PrintImage" << 0 << ok << "";
    // Type 1008 and length 5 go out as two little-endian 16-bit values (f0 03, 05 00), followed by
    // the data bytes as they are.
    QTest::newRow("TLV") << "" << "SetTLV" << "type=1008;len=5;data=a@b.c"
            << QStringList{frame("ff0c", hexBytes("f0030500") + "a@b.c")}
            << "SetTLV" << 0 << ok << "";
    // The cashier's name is padded to 64 bytes, wider than the usual 40.
    QTest::newRow("open receipt with cashier")
            << "" << "OpenCheck" << "type=Sale;operator=Иванов И."
            << QStringList{frame("1e", hexBytes("021e0002") + text("Иванов И.", 64))}
            << "OpenCheck" << 0 << "Команда не поддерживается" << "";
    // A cashier made only of blanks sends no frame at all, yet the answer still arrives with the
    // same code and text as the row above.
    QTest::newRow("open receipt, blank cashier") << "" << "OpenCheck" << "operator=   "
            << QStringList{} << "OpenCheck" << 0 << "Команда не поддерживается" << "";
    // The last document number takes two frames: a status request first, then ff01, whose answer
    // gives id=500.
    QTest::newRow("last fiscal document") << "" << "GetLastFdId" << ""
            << QStringList{frame("11"), frame("ff01")}
            << "GetLastFdId" << 0 << ok << "id=500";
    // doc_id=0 stands for the last document. The same two lookup frames run first, then ff0a
    // carries 500 as four little-endian bytes (f4 01 00 00).
    QTest::newRow("fiscal mark of the last document") << "" << "GetFiskalMarkById" << "doc_id=0"
            << QStringList{frame("11"), frame("ff01"),
                           frame("ff0a", hexBytes("f4010000"))}
            << "GetFiskalMarkById" << 0 << ok << "fiskalMark=72998381;fiskalDocId=500";
    // An explicit number skips the lookup: 77 goes out directly as 4d 00 00 00.
    QTest::newRow("fiscal mark by number") << "" << "GetFiskalMarkById" << "doc_id=77"
            << QStringList{frame("ff0a", hexBytes("4d000000"))}
            << "GetFiskalMarkById" << 0 << ok << "fiskalMark=2528103030;fiskalDocId=77";
    // An unknown number returns code 5 with a zero mark, and the requested number is still echoed
    // back as fiskalDocId.
    QTest::newRow("fiscal mark of an unknown document") << "" << "GetFiskalMarkById"
            << "doc_id=9999"
            << QStringList{frame("ff0a", hexBytes("0f270000"))}
            << "GetFiskalMarkById" << 5 << "Нет запрошенных данных"
            << "fiskalMark=0;fiskalDocId=9999";

    // Device errors come back as the register's code and text.
    QTest::newRow("device error on a sale line") << "error 80 78 1" << "Sale"
            << "Text=Хлеб;Amount=1000;Price=2500"
            << QStringList{frame("80", hexBytes("e803000000c409000000") + hexBytes("0101000000") + text("Хлеб"))}
            << "Sale" << 78 << "Смена превысила 24 часа" << "";
    // Two-byte command codes report device errors the same way as one-byte ones.
    QTest::newRow("device error of an extended command") << "error ff0c 2 1" << "SetTLV"
            << "type=1;len=1;data=x"
            << QStringList{frame("ff0c", hexBytes("01000100") + "x")}
            << "SetTLV" << 2 << "Отсутствует ФП 1" << "";
    // A failed register read still answers with Value=0 and echoes the requested register number.
    QTest::newRow("device error on a register read") << "error 1a 80 1" << "getMoneyReg"
            << "idReg=241" << QStringList{frame("1a", hexBytes("f1"))} << "getMoneyReg" << 80
            << "Идет печать предыдущей команды" << "Value=0;idReg=241";
    // A failed counter read expects no attributes to be checked, unlike the register read above.
    QTest::newRow("device error on a receipt counter") << "error 1b 80 1" << "GetNumSaleCheck"
            << "" << QStringList{frame("1b", hexBytes("90"))} << "GetNumSaleCheck" << 80
            << "Идет печать предыдущей команды" << "";

    // What the frame cannot carry is refused before anything is sent.
    QTest::newRow("text too long for a frame") << "" << "Sale"
            << "Text=" + QString(300, QLatin1Char('x')) + ";Amount=1000;Price=100"
            << QStringList{} << "Sale" << 51 << "Некорректные параметры в команде" << "";
    // A negative sum is rejected by the plug-in with code 51, and the empty frame list proves the
    // register never sees it.
    QTest::newRow("negative cash amount") << "" << "CashIn" << "Summa=-5"
            << QStringList{} << "CashIn" << 51 << "Некорректные параметры в команде" << "";
}

// Runs one table row: emulator setup, drain, request, then the answer and frame checks.
void TestShtrihOperations::operations()
{
    QFETCH(QString, setUp);
    QFETCH(QString, command);
    QFETCH(QString, arguments);
    QFETCH(QStringList, frames);
    QFETCH(QString, answerName);
    QFETCH(int, errorId);
    QFETCH(QString, errorText);
    QFETCH(QString, answerAttributes);

    // Each setup line must be accepted by the emulator with "OK". The drain afterwards removes
    // anything the previous row or the setup left in the record.
    for (const QString &line : setUp.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        QCOMPARE(m_register.emulator().command(line), QStringLiteral("OK"));
    m_register.takeCommands();

    const ShtrihCore::Reply reply = m_register.request(command, attributes(arguments));
    verifyAnswer(reply, answerName, errorId, errorText, attributes(answerAttributes));
    // Frames are taken only after the answer, so the list holds every frame the request caused,
    // including status lookups made before the main command.
    QCOMPARE(m_register.takeCommands(), frames);
}

// Asks for the full status and checks a sample of the attributes, the attribute count, the decoded
// HTML message and the single frame sent.
void TestShtrihOperations::deviceStatus()
{
    m_register.takeCommands();
    const ShtrihCore::Reply reply = m_register.request(QStringLiteral("getDeviceStatus"));
    verifyAnswer(reply, QStringLiteral("getDeviceStatus"), 0, QStringLiteral("Ошибок нет"),
                 attributes(QStringLiteral("isOnline=1;deviceErrorCode=0;modeFR=4;subModeFR=0;"
                                           "serialNumber=4294967295;inn=771234567890;"
                                           "numberLastClousedSession=11;versionSoftFR=A.2;"
                                           "buildSoftFR=117;isRollCheckTapePresent=1;"
                                           "isCapOpen=0;isBufferNotEmpty=0")));
    // Only about a dozen attributes are compared above. The size check pins the total at 41, the
    // same count the state parser tests expect from a full status answer.
    QCOMPARE(reply.answer.attributes.size(), 41);
    // statusMessageHTML is carried as Base64 of UTF-8 HTML and has to be decoded before its text
    // can be searched.
    const QString html = QString::fromUtf8(QByteArray::fromBase64(
            reply.answer.attributes.value(QStringLiteral("statusMessageHTML")).toLatin1()));
    QVERIFY2(html.contains(QStringLiteral("Заводской номер <b>4294967295</b>, ИНН <b>771234567890</b>")),
             qPrintable(html));
    QVERIFY(html.contains(QStringLiteral("<font color='blue'>Закрытая смена.</font>")));
    QCOMPARE(m_register.takeCommands(), QStringList{frame("11")});
}

// One receipt from first line to closing: lines, a wrong kind of line, the
// subtotal, a discount and the close with its change, then the counters.
void TestShtrihOperations::receipt()
{
    // Clearing the paper, the money register and operational register 144 makes every number
    // checked in this slot independent of earlier slots.
    m_register.emulator().command(QStringLiteral("reset paper"));
    m_register.emulator().command(QStringLiteral("set money 241 0"));
    m_register.emulator().command(QStringLiteral("set oper 144 0"));
    m_register.takeCommands();

    verifyAnswer(m_register.request(QStringLiteral("Sale"),
                                    attributes(QStringLiteral("Text=Молоко;Amount=1500;Price=4999;Group=1;Tax1=1"))),
                 QStringLiteral("Sale"), 0, QStringLiteral("Ошибок нет"));
    // Amount 1500 goes out as dc 05 00 00 00 and price 4999 as 87 13 00 00 00, both little-endian,
    // followed by further bytes and the padded name.
    QCOMPARE(m_register.takeCommands(),
             QStringList{frame("80", hexBytes("dc0500000087130000000101000000") + text("Молоко"))});

    // A purchase line does not belong into a sale receipt.
    verifyAnswer(m_register.request(QStringLiteral("Buy"),
                                    attributes(QStringLiteral("Text=Тара;Amount=1000;Price=100"))),
                 QStringLiteral("Buy"), 115, QStringLiteral("Команда не поддерживается в данном режиме"));

    // This second line is accepted even though the Buy line before it was refused, so the refusal
    // leaves the open receipt usable.
    verifyAnswer(m_register.request(QStringLiteral("Sale"),
                                    attributes(QStringLiteral("Text=Хлеб;Amount=2000;Price=2500"))),
                 QStringLiteral("Sale"), 0, QStringLiteral("Ошибок нет"));
    // The subtotal is 1.500 × 49.99 = 74.98 plus 2.000 × 25.00 = 50.00, which gives 12498 in
    // kopecks.
    verifyAnswer(m_register.request(QStringLiteral("SubTotal")), QStringLiteral("SubTotal"), 0,
                 QStringLiteral("Ошибок нет"), {{QStringLiteral("Money"), QStringLiteral("12498")}});
    // Taking 498 off makes the total 12000, which the money register reads after the close.
    verifyAnswer(m_register.request(QStringLiteral("DiscountCheck"),
                                    attributes(QStringLiteral("Summa=498;Text=Скидка"))),
                 QStringLiteral("DiscountCheck"), 0, QStringLiteral("Ошибок нет"));
    // Drops the frames from the second line, the subtotal and the discount, so the check below
    // sees only the close.
    m_register.takeCommands();

    // Paying 15000 in cash against a total of 12000 leaves change of 3000, which is returned as
    // Money.
    const ShtrihCore::Reply closed = m_register.request(
            QStringLiteral("CloseCheck"), attributes(QStringLiteral("SummaCash=15000;Text=Спасибо")));
    verifyAnswer(closed, QStringLiteral("CloseCheck"), 0, QStringLiteral("Ошибок нет"),
                 {{QStringLiteral("Money"), QStringLiteral("3000")}});
    // The cash sum 15000 goes out as 98 3a 00 00 00, and every other field is zero apart from the
    // padded text.
    QCOMPARE(m_register.takeCommands(),
             QStringList{frame("85", hexBytes("983a000000") + QByteArray(15, '\0') + hexBytes("0000")
                                             + hexBytes("00000000") + text("Спасибо"))});
    // The register's own pause after closing, then the plug-in's.
    QVERIFY2(closed.elapsedMs >= 8000, qPrintable(QString::number(closed.elapsedMs)));

    // The first four printed lines are compared in order. The total is searched for anywhere,
    // because its position among the later lines is not fixed.
    const QStringList paper = m_register.paper();
    QCOMPARE(paper.mid(0, 4), (QStringList{QStringLiteral("ПРОДАЖА"),
                                           QStringLiteral("Молоко 1.500 x 49.99 = 74.98"),
                                           QStringLiteral("Хлеб 2.000 x 25.00 = 50.00"),
                                           QStringLiteral("СКИДКА 4.98 Скидка")}));
    QVERIFY(paper.contains(QStringLiteral("ИТОГ 120.00")));

    // The session is open now; the status refresh lets the counter show it.
    m_register.request(QStringLiteral("getDeviceStatus"));
    // One sale receipt is now counted in session 12.
    verifyAnswer(m_register.request(QStringLiteral("GetNumSaleCheck")),
                 QStringLiteral("GetNumSaleCheck"), 0, QStringLiteral("Ошибок нет"),
                 {{QStringLiteral("value"), QStringLiteral("1")},
                  {QStringLiteral("session"), QStringLiteral("12")}});
    // Money register 241 went from 0 to the receipt total of 12000.
    verifyAnswer(m_register.request(QStringLiteral("getMoneyReg"), {{QStringLiteral("idReg"), QStringLiteral("241")}}),
                 QStringLiteral("getMoneyReg"), 0, QStringLiteral("Ошибок нет"),
                 {{QStringLiteral("Value"), QStringLiteral("12000")}});

    // Cancelling with no receipt open is the register's error; the answer
    // keeps its historic element name.
    verifyAnswer(m_register.request(QStringLiteral("CancelCheck")), QStringLiteral("ChancelCheck"),
                 115, QStringLiteral("Команда не поддерживается в данном режиме"));
}

// Starts the drawer at 5000. Depositing 10000 makes 15000, withdrawing 15000 empties it, and a
// further withdrawal of 1 must fail.
void TestShtrihOperations::cashOperations()
{
    m_register.emulator().command(QStringLiteral("set money 241 5000"));
    m_register.takeCommands();
    const ShtrihCore::Reply in = m_register.request(QStringLiteral("CashIn"),
                                                    {{QStringLiteral("Summa"), QStringLiteral("10000")}});
    verifyAnswer(in, QStringLiteral("CashIn"), 0, QStringLiteral("Ошибок нет"));
    // The document number in the answer must match the emulator's own docNumber. The withdrawal
    // that follows must then get the next number.
    const int docNum = in.answer.attributes.value(QStringLiteral("DocNum")).toInt();
    QCOMPARE(docNum, m_register.emulator().json(QStringLiteral("state")).object()
                             .value(QStringLiteral("docNumber")).toInt());
    // The sum 10000 goes out as 10 27 00 00 00.
    QCOMPARE(m_register.takeCommands(), QStringList{frame("50", hexBytes("1027000000"))});

    verifyAnswer(m_register.request(QStringLiteral("CashOut"), {{QStringLiteral("Summa"), QStringLiteral("15000")}}),
                 QStringLiteral("CashOut"), 0, QStringLiteral("Ошибок нет"),
                 {{QStringLiteral("DocNum"), QString::number(docNum + 1)}});
    // More than the drawer holds: the register refuses, the number reads 0.
    verifyAnswer(m_register.request(QStringLiteral("CashOut"), {{QStringLiteral("Summa"), QStringLiteral("1")}}),
                 QStringLiteral("CashOut"), 70, QStringLiteral("Не хватает наличности в кассе"),
                 {{QStringLiteral("DocNum"), QStringLiteral("0")}});
}

// Reads lastFd and lastClosedSession from the emulator before opening, so the expected numbers do
// not depend on what earlier slots did.
void TestShtrihOperations::fiscalDocuments()
{
    m_register.emulator().command(QStringLiteral("set session closed"));
    m_register.emulator().command(QStringLiteral("reset paper"));
    const QJsonObject before = m_register.emulator().json(QStringLiteral("state")).object();
    const int lastFd = before.value(QStringLiteral("lastFd")).toInt();

    // Opening a fiscal session creates one fiscal document, so numberFD is lastFd + 1 and the new
    // session is lastClosedSession + 1.
    const ShtrihCore::Reply session = m_register.request(QStringLiteral("OpenSessionFN"));
    verifyAnswer(session, QStringLiteral("OpenSessionFN"), 0, QStringLiteral("Ошибок нет"),
                 {{QStringLiteral("newSessionFNId"),
                   QString::number(before.value(QStringLiteral("lastClosedSession")).toInt() + 1)},
                  {QStringLiteral("numberFD"), QString::number(lastFd + 1)}});
    QVERIFY(session.answer.attributes.value(QStringLiteral("fiskalMark")).toLongLong() > 0);
    // A second open attempt is refused with code 21 and reports session 0.
    verifyAnswer(m_register.request(QStringLiteral("OpenSessionFN")), QStringLiteral("OpenSessionFN"),
                 21, QStringLiteral("Смена уже открыта"),
                 {{QStringLiteral("newSessionFNId"), QStringLiteral("0")}});

    m_register.takeCommands();
    verifyAnswer(m_register.request(QStringLiteral("StartDoCorrectionCheck")),
                 QStringLiteral("StartDoCorrectionCheck"), 0, QStringLiteral("Ошибок нет"));
    // The correction receipt is the next fiscal document, lastFd + 2, after the session-opening
    // one.
    const ShtrihCore::Reply correction = m_register.request(
            QStringLiteral("CorrectionCheck"), attributes(QStringLiteral("type=DOCRETOUT;summa=70000")));
    verifyAnswer(correction, QStringLiteral("CorrectionCheck"), 0, QStringLiteral("Ошибок нет"),
                 {{QStringLiteral("numberFD"), QString::number(lastFd + 2)}});
    QVERIFY(correction.answer.attributes.value(QStringLiteral("checkNumber")).toInt() > 0);
    // The start command sends ff35 with no data. The receipt itself sends 70000 as 70 11 01 00 00,
    // followed by one more byte.
    QCOMPARE(m_register.takeCommands(),
             (QStringList{frame("ff35"),
                          frame("ff36", hexBytes("7011010000") + hexBytes("04"))}));

    // The mark of the correction receipt is found under its number.
    verifyAnswer(m_register.request(QStringLiteral("GetFiskalMarkById"),
                                    {{QStringLiteral("doc_id"), QString::number(lastFd + 2)}}),
                 QStringLiteral("GetFiskalMarkById"), 0, QStringLiteral("Ошибок нет"),
                 {{QStringLiteral("fiskalMark"), correction.answer.attributes.value(QStringLiteral("fiskalMark"))},
                  {QStringLiteral("fiskalDocId"), QString::number(lastFd + 2)}});
}

// Each row clears the paper, optionally adds an emulator setup line, sends PrintTextLineLong and
// compares the whole paper with the expected lines.
void TestShtrihOperations::longText_data()
{
    QTest::addColumn<QString>("setUp");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("printed");
    QTest::addColumn<int>("errorId");

    // Two markers in a row produce an empty middle line, so splitting keeps empty parts.
    QTest::newRow("three parts, the middle one empty")
            << "" << "А#kkm_br##kkm_br#Б" << QStringList{"А", "", "Б"} << 0;
    QTest::newRow("marker is case-sensitive")
            << "" << "А#KKM_BR#Б" << QStringList{"А#KKM_BR#Б"} << 0;
    // An empty text still prints one empty line rather than nothing.
    QTest::newRow("empty text is one empty line") << "" << "" << QStringList{""} << 0;
    // A line that failed is reported even when the lines after it printed.
    QTest::newRow("failed first line is reported")
            << "error 17 107 1" << "раз#kkm_br#два" << QStringList{"два"} << 107;
}

// The frames are not checked here; only the answer code and the resulting paper are.
void TestShtrihOperations::longText()
{
    QFETCH(QString, setUp);
    QFETCH(QString, text);
    QFETCH(QStringList, printed);
    QFETCH(int, errorId);

    m_register.emulator().command(QStringLiteral("reset paper"));
    if (!setUp.isEmpty())
        QCOMPARE(m_register.emulator().command(setUp), QStringLiteral("OK"));
    // The text is passed directly as an attribute value instead of through attributes(), so
    // markers and any ';' inside it reach the plug-in unchanged.
    const ShtrihCore::Reply reply = m_register.request(QStringLiteral("PrintTextLineLong"),
                                                       {{QStringLiteral("Text"), text}});
    QCOMPARE(reply.answer.command, QStringLiteral("PrintTextLineLong"));
    QCOMPARE(int(reply.answer.errorId), errorId);
    QCOMPARE(m_register.paper(), printed);
}

// Loads a small PNG and checks that each pixel row goes to the register as its own c0 frame.
void TestShtrihOperations::picture()
{
    // A 16 x 3 picture: the first row black, the others white.
    QImage image(16, 3, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int x = 0; x < 16; ++x)
        image.setPixel(x, 0, qRgb(0, 0, 0));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // Encodes the picture as PNG into memory, and the request carries it as Base64.
    QVERIFY(image.save(&buffer, "PNG"));

    m_register.takeCommands();
    const ShtrihCore::Reply reply = m_register.request(
            QStringLiteral("LoadImage"), {{QStringLiteral("Image"), QString::fromLatin1(png.toBase64())}});
    // The answer comes back under the element name LoadImageLine, not the name of the request.
    verifyAnswer(reply, QStringLiteral("LoadImageLine"), 0, QStringLiteral("Ошибок нет"));
    // Sixteen black pixels set sixteen bits, which gives ff ff, and 38 zero bytes pad each row to
    // 40. Each frame starts with its row index, 00 to 02.
    const QByteArray blackRow = hexBytes("ffff") + QByteArray(38, '\0');
    const QByteArray whiteRow(40, '\0');
    QCOMPARE(m_register.takeCommands(),
             (QStringList{frame("c0", hexBytes("00") + blackRow), frame("c0", hexBytes("01") + whiteRow),
                          frame("c0", hexBytes("02") + whiteRow)}));
}

// Runs the test without a GUI application.
QTEST_GUILESS_MAIN(TestShtrihOperations)
#include "tst_shtrihoperations.moc"
