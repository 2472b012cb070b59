/*
 * Checks that QKkmExecutor turns each parsed ControlProtocol request into the right calls on a KKM
 * plug-in and returns that plug-in's answer. The plug-in is a recording build loaded from
 * NORDEL_RECORDING_PLUGIN, which writes each call as a line in a trace file named by an
 * environment variable. takeCalls reads and deletes that file after each run, so every request is
 * judged only on its own calls. Table rows pair a request with its expected call lines; an empty
 * list means the request is refused with the not-correct-message answer and reaches no plug-in
 * call. Further tests pin the command table's size, a picture cut short by a refused row, the
 * picture log lines, and running with no plug-in.
 */
#include "kkmplugin.h"
#include "qcontrolprotocol.h"
#include "qkkmcommandtable.h"
#include "qkkmcontrolprotocol.h"
#include "qkkmexecutor.h"
#include "testhome.h"

#include <QBuffer>
#include <QImage>
#include <QPluginLoader>
#include <QSet>
#include <QtTest>

namespace {

// The variable holding the trace file path. initTestCase sets it and takeCalls reads it back.
const char traceVariable[] = "NORDEL_RECORDING_TRACE";

// Texts of known length: 25 Cyrillic letters, then 25 Latin ones.
const QString text50 = QString(25, QChar(0x0416)) + QString(25, QLatin1Char('z'));
// The first 38 characters of text50, expected wherever a command cuts its text to 38.
const QString text38 = QString(25, QChar(0x0416)) + QString(13, QLatin1Char('z'));
// The first 20 characters of text50, expected where the bold line cuts its text.
const QString text20 = QString(20, QChar(0x0416));
// Longer than the 40 characters that discount texts are padded to, so it shows that a long
// discount text is kept whole.
const QString text45 = QString(45, QLatin1Char('q'));

QString requestText(const QString &commandElement)
{
    return QStringLiteral("<ControlProtocol messageType=\"request\">%1</ControlProtocol>")
            .arg(commandElement);
}

// Encodes the picture in the given image format as base64 inside a LoadImage request.
QString pictureRequest(const QImage &picture, const char *format = "PNG")
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, format);
    // Line breaks, as mail-style encoders put them, are skipped.
    QByteArray base64 = bytes.toBase64();
    // A break goes in after every 76 characters. Each insert adds two bytes, so the next spot lies
    // 78 further on, at 76, 154, 232 and so on.
    for (int i = 76; i < base64.size(); i += 78)
        base64.insert(i, "\r\n");
    // The breaks are written as character references because an XML parser normalises a literal CR
    // LF in an attribute to spaces. &#13;&#10; reach the decoder as real line breaks.
    return requestText(QStringLiteral("<LoadImage Image=\"%1\"/>")
                       .arg(QString::fromLatin1(base64).replace("\r\n", "&#13;&#10;")));
}

QImage filled(int width, int height, QRgb colour)
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(colour);
    return picture;
}

QString imageRow(int number, const QByteArray &dots)
{
    // Dots of one printed row as lowercase hex, together with the row number the call carries.
    return QStringLiteral("loadImageLine;lineNumber=%1;dots=%2")
            .arg(number).arg(QString::fromLatin1(dots.toHex()));
}

QStringList imageRows(int count, const QByteArray &dots)
{
    QStringList result;
    // Row numbers wrap at 256, so row 256 is numbered 0 again, as the 300-row picture case
    // expects.
    for (int y = 0; y < count; ++y)
        result << imageRow(y & 0xFF, dots);
    return result;
}

// Dots 0..13: black, grey 127, grey 128, white, then black at dot 9 only.
QImage thresholdRow()
{
    // The expected bits (see thresholdDots) mark dots 0 and 1 as black, because grey 127 still
    // prints and grey 128 does not, and dot 9 as black.
    QImage picture = filled(14, 1, qRgb(255, 255, 255));
    picture.setPixel(0, 0, qRgb(0, 0, 0));
    picture.setPixel(1, 0, qRgb(127, 127, 127));
    picture.setPixel(2, 0, qRgb(128, 128, 128));
    picture.setPixel(9, 0, qRgb(0, 0, 0));
    return picture;
}

// One table row: the QTest row name, the full request text and the expected call lines.
struct Case
{
    const char *tag;
    QString request;
    // The plug-in calls as the recording plug-in writes them; none: the
    // request is refused with error answer 2.
    QStringList calls;
};

// The expected lines show how attributes are converted. A missing attribute takes its default. A
// number that does not parse becomes 0 for registers, groups, taxes and feed lengths, but refuses
// the whole request for amounts, prices and sums. Integers are cut to the device field's width:
// Positions 200, read as a signed byte, becomes -56, and 300 becomes 44.
QVector<Case> commandCases()
{
    // An empty list marks a refused request: the error answer comes back and no plug-in call is
    // made.
    const QStringList refused;
    // Builds a one-line expectation; each accepted command here makes a single call. Sixteen-bit
    // fields wrap the same way as byte fields: Discount 65535 reads back as -1, 65536 as 0, and
    // SetTLV len 65536 as 0. The TLV value is the UTF-8 bytes of data in hex.
    const auto call = [](const QString &line) { return QStringList{line}; };
    // The rows pin down further rules. For feeds, DocumentType must be spelt exactly, so DocList
    // gives 0, while correction and check kinds ignore case and refuse unknown names. Texts are
    // cut to 38 characters for plain, font and closing lines and to 20 for bold lines; they are
    // kept whole for long lines, sales and cashier names, and padded with spaces to 40 for
    // discounts. Only the first command element counts, and a leading comment or a lower-case name
    // is refused.
    return {
        {"status", requestText("<getDeviceStatus/>"), call("getDeviceStatus")},
        {"beep", requestText("<Beep/>"), call("beep")},
        {"money register", requestText("<getMoneyReg idReg=\"241\"/>"),
         call("getMoneyReg;registerNumber=241")},
        {"money register negative", requestText("<getMoneyReg idReg=\"-1\"/>"),
         call("getMoneyReg;registerNumber=-1")},
        {"money register past 32 bits", requestText("<getMoneyReg idReg=\"2147483648\"/>"),
         call("getMoneyReg;registerNumber=0")},
        {"operation register default", requestText("<getOperReg/>"),
         call("getOperReg;registerNumber=0")},
        {"cut default", requestText("<CutCheck/>"), call("cutCheck;fullCut=1")},
        {"cut partial", requestText("<CutCheck isFullCut=\"0\"/>"), call("cutCheck;fullCut=0")},
        {"cut false is full", requestText("<CutCheck isFullCut=\"false\"/>"), call("cutCheck;fullCut=1")},
        {"cut empty is full", requestText("<CutCheck isFullCut=\"\"/>"), call("cutCheck;fullCut=1")},
        {"feed default", requestText("<FeedDocument/>"), call("feedDocument;lines=1;docType=0")},
        {"feed 200", requestText("<FeedDocument Positions=\"200\"/>"),
         call("feedDocument;lines=-56;docType=0")},
        {"feed 300 control", requestText("<FeedDocument Positions=\"300\" DocumentType=\"docControl\"/>"),
         call("feedDocument;lines=44;docType=1")},
        {"feed list", requestText("<FeedDocument DocumentType=\"docList\"/>"),
         call("feedDocument;lines=1;docType=2")},
        {"feed DocList", requestText("<FeedDocument DocumentType=\"DocList\"/>"),
         call("feedDocument;lines=1;docType=0")},
        {"feed doclist", requestText("<FeedDocument DocumentType=\"doclist\"/>"),
         call("feedDocument;lines=1;docType=0")},
        {"feed not a number", requestText("<FeedDocument Positions=\"x\"/>"),
         call("feedDocument;lines=0;docType=0")},
        {"x report", requestText("<XReport/>"), call("xReport")},
        {"z report", requestText("<ZReport/>"), call("zReport")},
        {"sections", requestText("<SectionsReport/>"), call("sectionsReport")},
        {"not cleared", requestText("<GetNotClearedSumma/>"), call("getNotClearedSumma")},
        {"sale", requestText("<Sale Text=\"Хлеб\" Amount=\"1500\" Price=\"4990\" Group=\"2\" Tax1=\"0\" Tax2=\"1\"/>"),
         call("sale;text=Хлеб;quantity=1500;price=4990;group=2;tax1=0;tax2=1;tax3=0;tax4=0")},
        {"sale defaults", requestText("<Sale/>"),
         call("sale;text=;quantity=0;price=0;group=1;tax1=1;tax2=0;tax3=0;tax4=0")},
        // Amounts are 64-bit: the device judges what fits its field.
        {"buy past 32 bits, negative", requestText("<Buy Amount=\"2147483648\" Price=\"-5\"/>"),
         call("buy;text=;quantity=2147483648;price=-5;group=1;tax1=1;tax2=0;tax3=0;tax4=0")},
        {"return sale blanks, sign", requestText("<ReturnSale Amount=\" 125 \" Price=\" 7 \" Tax4=\"+3\"/>"),
         call("returnSale;text=;quantity=125;price=7;group=1;tax1=1;tax2=0;tax3=0;tax4=3")},
        {"group past its field", requestText("<Sale Amount=\"1\" Price=\"1\" Group=\"2147483648\" Tax1=\"1.5\"/>"),
         call("sale;text=;quantity=1;price=1;group=0;tax1=0;tax2=0;tax3=0;tax4=0")},
        {"return buy long text whole", requestText(QString("<ReturnBuy Text=\"%1\" Group=\"200\"/>").arg(text50)),
         call(QString("returnBuy;text=%1;quantity=0;price=0;group=-56;tax1=1;tax2=0;tax3=0;tax4=0").arg(text50))},
        {"sale fraction refused", requestText("<Sale Amount=\"12.5\" Price=\"100\"/>"), refused},
        {"sale empty price refused", requestText("<Sale Amount=\"1\" Price=\"\"/>"), refused},
        {"sale price not a number refused", requestText("<Sale Price=\"abc\"/>"), refused},
        {"cash in", requestText("<CashIn Summa=\"100000\"/>"), call("cashIn;sum=100000")},
        {"cash in default", requestText("<CashIn/>"), call("cashIn;sum=0")},
        {"cash out 64 bits", requestText("<CashOut Summa=\"9223372036854775807\"/>"),
         call("cashOut;sum=9223372036854775807")},
        {"cash out past 64 bits refused", requestText("<CashOut Summa=\"9223372036854775808\"/>"), refused},
        {"chancel", requestText("<ChancelCheck/>"), call("cancelCheck")},
        {"cancel", requestText("<CancelCheck/>"), call("cancelCheck")},
        {"close", requestText(QString("<CloseCheck Text=\"%1\" SummaCash=\"5000\" Discount=\"65535\" Summa2=\"1\" "
                                      "Summa3=\"2\" Summa4=\"3\" Tax1=\"3\"/>").arg(text50)),
         call(QString("closeCheck;cash=5000;text=%1;discount=-1;sum2=1;sum3=2;sum4=3;tax1=3;tax2=0;tax3=0;tax4=0")
              .arg(text38))},
        {"close defaults", requestText("<CloseCheck/>"),
         call("closeCheck;cash=0;text=;discount=0;sum2=0;sum3=0;sum4=0;tax1=0;tax2=0;tax3=0;tax4=0")},
        {"close discount 65536", requestText("<CloseCheck Discount=\"65536\"/>"),
         call("closeCheck;cash=0;text=;discount=0;sum2=0;sum3=0;sum4=0;tax1=0;tax2=0;tax3=0;tax4=0")},
        {"close second sum refused", requestText("<CloseCheck SummaCash=\"1\" Summa3=\"1e3\"/>"), refused},
        {"subtotal", requestText("<SubTotal/>"), call("subTotal")},
        {"continue", requestText("<ContinuePrint/>"), call("continuePrint")},
        {"line default", requestText("<PrintTextLine/>"), call("printTextLine;text=;docType=0")},
        {"line cut", requestText(QString("<PrintTextLine Text=\"%1\" DocumentType=\"docControl\"/>").arg(text50)),
         call(QString("printTextLine;text=%1;docType=1").arg(text38))},
        {"long line whole", requestText(QString("<PrintTextLineLong Text=\"%1\" DocumentType=\"docList\"/>").arg(text50)),
         call(QString("printTextLineLong;text=%1;docType=2").arg(text50))},
        {"repeat", requestText("<RepeatDocument/>"), call("repeatDocument")},
        {"discount defaults", requestText("<DiscountCheck/>"),
         call(QString("discountCheck;sum=0;text=%1;tax1=0;tax2=0;tax3=0;tax4=0").arg(QString(40, ' ')))},
        {"discount padded", requestText("<DiscountCheck Summa=\"150\" Text=\"abc\" Tax2=\"1\"/>"),
         call(QString("discountCheck;sum=150;text=abc%1;tax1=0;tax2=1;tax3=0;tax4=0").arg(QString(37, ' ')))},
        {"discount long kept", requestText(QString("<DiscountCheck Text=\"%1\"/>").arg(text45)),
         call(QString("discountCheck;sum=0;text=%1;tax1=0;tax2=0;tax3=0;tax4=0").arg(text45))},
        {"print image default", requestText("<PrintImage/>"), call("printImage;firstLine=1;lastLine=2")},
        {"print image wraps", requestText("<PrintImage StartLine=\"257\" EndLine=\"300\"/>"),
         call("printImage;firstLine=1;lastLine=44")},
        {"cash box", requestText("<OpenCashBox BoxId=\"1\"/>"), call("openCashBox;drawer=1")},
        {"cash box default", requestText("<OpenCashBox/>"), call("openCashBox;drawer=0")},
        {"font line default", requestText("<PrintTextLineFont/>"),
         call("printTextLineFont;text=;docType=0;font=0")},
        {"font line", requestText(QString("<PrintTextLineFont Text=\"%1\" FontId=\"258\"/>").arg(text50)),
         call(QString("printTextLineFont;text=%1;docType=0;font=2").arg(text38))},
        {"bold line", requestText(QString("<PrintTextLineBold Text=\"%1\"/>").arg(text50)),
         call(QString("printTextLineBold;text=%1;docType=0").arg(text20))},
        {"open session", requestText("<OpenSession/>"), call("openSession")},
        {"open session fn", requestText("<OpenSessionFN/>"), call("openSessionFN")},
        {"tlv", requestText("<SetTLV type=\"1008\" len=\"65536\" data=\"Хa\"/>"),
         call("setTLV;tag=1008;length=0;value=d0a561")},
        {"tlv defaults", requestText("<SetTLV/>"), call("setTLV;tag=0;length=0;value=")},
        {"start correction", requestText("<StartDoCorrectionCheck/>"), call("startDoCorrectionCheck")},
        {"correction default", requestText("<CorrectionCheck/>"), call("correctionCheck;sum=0;kind=0")},
        {"correction capitals", requestText("<CorrectionCheck type=\"DOCRETOUT\" summa=\"1000\"/>"),
         call("correctionCheck;sum=1000;kind=3")},
        {"correction docOut", requestText("<CorrectionCheck type=\"docOut\"/>"),
         call("correctionCheck;sum=0;kind=2")},
        {"correction unknown kind", requestText("<CorrectionCheck type=\"docFoo\"/>"), refused},
        {"correction empty kind", requestText("<CorrectionCheck type=\"\"/>"), refused},
        {"correction sum refused", requestText("<CorrectionCheck summa=\"x\"/>"), refused},
        {"open check default", requestText("<OpenCheck/>"), call("openCheck;cashierName=;kind=4")},
        {"open check lower case", requestText(QString("<OpenCheck type=\"returnbuy\" operator=\"%1\"/>").arg(text50)),
         call(QString("openCheck;cashierName=%1;kind=7").arg(text50))},
        {"open check Buy", requestText("<OpenCheck type=\"Buy\"/>"), call("openCheck;cashierName=;kind=6")},
        {"open check unknown kind", requestText("<OpenCheck type=\"Gift\"/>"), refused},
        {"last fd", requestText("<GetLastFdId/>"), call("getLastFdId")},
        {"fiscal mark", requestText("<GetFiskalMarkById doc_id=\"-1\"/>"),
         call("getFiskalMarkById;documentNumber=-1")},
        {"fiscal mark default", requestText("<GetFiskalMarkById/>"),
         call("getFiskalMarkById;documentNumber=0")},
        {"num sale", requestText("<GetNumSaleCheck/>"), call("getNumSaleCheck")},
        {"num return sale", requestText("<GetNumReturnSaleCheck/>"), call("getNumReturnSaleCheck")},
        {"num buy", requestText("<GetNumBuyCheck/>"), call("getNumBuyCheck")},
        {"num return buy", requestText("<GetNumReturnBuyCheck/>"), call("getNumReturnBuyCheck")},
        {"clishe", requestText("<PrintClishe/>"), call("printClishe")},
        {"reklama", requestText("<PrintReklama/>"), call("printReklama")},
        {"escaped text", requestText("<Sale Text=\"a &amp; b &lt;c&gt;\"/>"),
         call("sale;text=a & b <c>;quantity=0;price=0;group=1;tax1=1;tax2=0;tax3=0;tax4=0")},
        {"nbsp text", requestText("<PrintTextLine Text=\"a&nbsp;b\"/>"), call("printTextLine;text=a b;docType=0")},
        {"password does not reach the call", requestText("<Beep UserPassword=\"30\"/>"), call("beep")},
        {"second command ignored", requestText("<Beep/><XReport/>"), call("beep")},
        {"lower-case beep", requestText("<beep/>"), refused},
        {"comment first", requestText("<!-- x --><Beep/>"), refused},
        {"refused header", "<ControlProtocol messageType=\"Request\"><Beep/></ControlProtocol>", refused},
    };
}

// Each expected row is 40 bytes, or 320 dots, with dot n in byte n/8 at bit n%8 and a set bit for
// a dark dot: 100 black dots give twelve 0xff bytes, then 0x0f. A 640-wide picture comes out 320
// dots wide, with half of its 100 rows.
QVector<Case> pictureCases()
{
    const QByteArray allBlack(40, '\xff');
    QByteArray hundredDots(40, '\0');
    hundredDots.replace(0, 12, QByteArray(12, '\xff'));
    hundredDots[12] = '\x0f';
    QByteArray thresholdDots(40, '\0');
    // Dots 0 and 1 (black and grey 127) set bits 0 and 1 of byte 0; dot 9 sets bit 1 of byte 1.
    thresholdDots[0] = '\x03';
    thresholdDots[1] = '\x02';
    // 300 rows are accepted but 1025 are refused. An empty image attribute, or one that loads as
    // no picture, is refused as well.
    const QStringList refused;
    return {
        {"picture 640x100 black, halved", pictureRequest(filled(640, 100, qRgb(0, 0, 0))),
         imageRows(50, allBlack)},
        {"picture 100x1 black", pictureRequest(filled(100, 1, qRgb(0, 0, 0))),
         QStringList{imageRow(0, hundredDots)}},
        {"picture white", pictureRequest(filled(320, 2, qRgb(255, 255, 255))),
         imageRows(2, QByteArray(40, '\0'))},
        {"picture threshold at mid-grey", pictureRequest(thresholdRow()),
         QStringList{imageRow(0, thresholdDots)}},
        {"picture BMP", pictureRequest(filled(100, 1, qRgb(0, 0, 0)), "BMP"),
         QStringList{imageRow(0, hundredDots)}},
        {"picture of 300 rows wraps the row number", pictureRequest(filled(8, 300, qRgb(0, 0, 0))),
         imageRows(300, QByteArray(1, '\xff') + QByteArray(39, '\0'))},
        {"picture too many rows", pictureRequest(filled(8, 1025, qRgb(0, 0, 0))), refused},
        {"picture empty", requestText("<LoadImage/>"), refused},
        {"picture not a picture", requestText("<LoadImage Image=\"bm90IGEgcGljdHVyZQ==\"/>"), refused},
    };
}

// A request that is not well-formed XML stops the whole run with qFatal, because a broken table
// row is a mistake in the test, not a refusal to check.
QDomDocument readRequest(const QString &text)
{
    QDomDocument document;
    QString error;
    if (!QKkmControlProtocol::readRequestText(text, &document, &error))
        qFatal("test request is not a document: %s", qPrintable(error));
    return document;
}

// "method;name=value;..." as the recording plug-in writes a call.
ControlAnswer recordedAnswer(const QString &call)
{
    // The executor's answer must carry the text 'recorded' that the recording plug-in gives;
    // errorId keeps ControlAnswer's default.
    ControlAnswer answer;
    answer.errorText = QStringLiteral("recorded");
    const QStringList parts = call.split(QLatin1Char(';'));
    answer.command = parts.first();
    // section with index 1 keeps everything after the first '=', so a value holding '=' survives.
    // A value holding ';' would be split, and no row has one.
    for (const QString &part : parts.mid(1))
        answer.attributes.insert(part.section(QLatin1Char('='), 0, 0),
                                 part.section(QLatin1Char('='), 1));
    return answer;
}

QString refusalText()
{
    // The serialised not-correct-message error answer, which both refused requests and an unbound
    // executor return.
    return QKkmControlProtocol().errorAnswer(QKkmControlProtocol::NotCorrectMessage).toString();
}

} // namespace

class tst_QKkmExecutor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void requests_data();
    void requests();
    void everyCommandHasACase();
    void refusedRowEndsPicture();
    void pictureLogLines();
    void noPluginBound();

private:
    QDomDocument run(const QString &request, KkmPlugin *bound) const;
    void configure(const QString &connectionAttributes);
    QStringList takeCalls();

    TestHome m_home;
    // The path comes from the NORDEL_RECORDING_PLUGIN build define.
    QPluginLoader m_loader{QStringLiteral(NORDEL_RECORDING_PLUGIN)};
    KkmPlugin *m_plugin = nullptr;
};

void tst_QKkmExecutor::initTestCase()
{
    QVERIFY(m_home.isValid());
    // Set before the plug-in is loaded and before any run. takeCalls reads the same variable, so
    // the recorded calls land where the test looks.
    qputenv(traceVariable, m_home.path(QStringLiteral("calls.txt")).toLocal8Bit());
    m_plugin = qobject_cast<KkmPlugin *>(m_loader.instance());
    QVERIFY2(m_plugin, qPrintable(m_loader.errorString()));
}

void tst_QKkmExecutor::init()
{
    // Re-initialises the plug-in with no connection attributes before each test, so a failure
    // setting like the one refusedRowEndsPicture applies does not carry into later tests.
    configure(QString());
}

void tst_QKkmExecutor::configure(const QString &connectionAttributes)
{
    QDomDocument configuration;
    QVERIFY(configuration.setContent(QStringLiteral("<config><connection %1/></config>")
                                     .arg(connectionAttributes)));
    QVERIFY(m_plugin->init(configuration));
    // Empties the trace, so only the calls of the coming run are read back.
    takeCalls();
}

QStringList tst_QKkmExecutor::takeCalls()
{
    QFile file(qEnvironmentVariable(traceVariable));
    // With no file, the plug-in recorded nothing, which reads as no calls.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString calls = QString::fromUtf8(file.readAll());
    // Deleting the file after reading starts the next run from an empty trace.
    file.remove();
    // SkipEmptyParts drops the empty piece after the final newline.
    return calls.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QDomDocument tst_QKkmExecutor::run(const QString &request, KkmPlugin *bound) const
{
    // Turns the text into a KkmCommand and hands it to a new QKkmExecutor bound to the given
    // plug-in, which may be null.
    const KkmCommand command = QKkmControlProtocol().parseRequest(readRequest(request));
    return QKkmExecutor(bound).execute(command);
}

void tst_QKkmExecutor::requests_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QStringList>("calls");

    // Both tables feed one data-driven test, so command and picture rows are checked the same way.
    for (const Case &row : commandCases() + pictureCases())
        QTest::newRow(row.tag) << row.request << row.calls;
}

void tst_QKkmExecutor::requests()
{
    QFETCH(QString, request);
    QFETCH(QStringList, calls);

    // Only the wrong-case header row logs this critical message. ignoreMessage both silences it
    // and fails the row if the message never comes.
    if (request.contains(QLatin1String("messageType=\"Request\"")))
        QTest::ignoreMessage(QtCriticalMsg, "Некорректный заголовок сообщения");
    const QDomDocument answer = run(request, m_plugin);
    QCOMPARE(takeCalls(), calls);
    // For a refused row, besides having no calls, the answer must equal the not-correct-message
    // document.
    if (calls.isEmpty()) {
        QCOMPARE(answer.toString(), refusalText());
        return;
    }
    // The answer of the last call is the request's answer, as it came.
    const ControlAnswer expected = recordedAnswer(calls.last());
    const ControlAnswer got = QControlProtocol::parseAnswer(answer);
    // Comparing field by field makes a mismatch name the field that differs.
    QCOMPARE(got.errorId, expected.errorId);
    QCOMPARE(got.errorText, expected.errorText);
    QCOMPARE(got.command, expected.command);
    QCOMPARE(got.attributes, expected.attributes);
}

// A command added to the table without a case here would go untested.
void tst_QKkmExecutor::everyCommandHasACase()
{
    QSet<QString> covered;
    for (const Case &row : commandCases() + pictureCases()) {
        // Refused rows prove nothing about a command, so only rows with calls count as coverage.
        if (!row.calls.isEmpty())
            covered << QKkmControlProtocol().parseRequest(readRequest(row.request)).name;
    }
    const QStringList names = QKkmCommandTable::names();
    // The table's size is fixed here: a new command needs a row above and this count raised.
    QCOMPARE(names.size(), 44);
    for (const QString &name : names)
        QVERIFY2(covered.contains(name), qPrintable(name));
}

void tst_QKkmExecutor::refusedRowEndsPicture()
{
    // The recording plug-in is told to refuse image row 10. Row 10 is still called, the 29 rows
    // after it of the 40 are not, and the refusal (error 1, text 'refused') becomes the request's
    // answer.
    configure(QStringLiteral("recordingFailImageLine=\"10\""));
    const QDomDocument answer = run(pictureRequest(filled(320, 40, qRgb(0, 0, 0))), m_plugin);
    const QStringList calls = takeCalls();
    QCOMPARE(calls, imageRows(11, QByteArray(40, '\xff')));
    const ControlAnswer parsed = QControlProtocol::parseAnswer(answer);
    QCOMPARE(parsed.errorId, quint8(1));
    QCOMPARE(parsed.errorText, QStringLiteral("refused"));
}

void tst_QKkmExecutor::pictureLogLines()
{
    // ignoreMessage also fails the test if the message never comes, so these lines assert the log
    // of a 100-wide picture. The byte count is matched only by pattern.
    QTest::ignoreMessage(QtWarningMsg, "image width= 100");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Bytes from line= [0-9]+$")));
    QTest::ignoreMessage(QtWarningMsg, "line= 40");
    run(pictureRequest(filled(100, 1, qRgb(0, 0, 0))), m_plugin);
    // An image attribute that loads as no picture logs this warning.
    QTest::ignoreMessage(QtWarningMsg, "Can-t load image!");
    run(requestText(QStringLiteral("<LoadImage Image=\"AAAA\"/>")), m_plugin);
}

void tst_QKkmExecutor::noPluginBound()
{
    // With no plug-in bound, the executor refuses even a valid Beep.
    QCOMPARE(run(requestText(QStringLiteral("<Beep/>")), nullptr).toString(), refusalText());
}

QTEST_GUILESS_MAIN(tst_QKkmExecutor)

#include "tst_qkkmexecutor.moc"
