#include "qkkmcontrolprotocol.h"
#include "qrequestelement.h"

#include <QtTest>

using Params = QMap<QString, QString>;

namespace {

const char refusedHeaderLine[] = "Некорректный заголовок сообщения";

QDomDocument document(const QString &text)
{
    QDomDocument result;
    if (!result.setContent(text))
        qFatal("test fixture is not well-formed: %s", qPrintable(text));
    return result;
}

QDomDocument request(const QString &body)
{
    return document(QRequestElement::wrap(body));
}

Params withPassword(Params params, const QString &password = QStringLiteral("58"))
{
    params.insert(QStringLiteral("UserPassword"), password);
    return params;
}

bool isKnownCode(int type)
{
    return type >= 0 && type <= 43;
}

} // namespace

class tst_QKkmControlProtocol : public QObject
{
    Q_OBJECT

private slots:
    void commandDefaults_data();
    void commandDefaults();
    void attributeValues_data();
    void attributeValues();
    void refusedHeader_data();
    void refusedHeader();
    void unrecognisedCommand_data();
    void unrecognisedCommand();
    void onlyFirstChildCounts();
    void userPassword();
    void errorAnswer_data();
    void errorAnswer();
    void maskedForLog_data();
    void maskedForLog();
};

void tst_QKkmControlProtocol::commandDefaults_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("code");
    QTest::addColumn<Params>("defaults");

    const Params none;
    const Params item = {{"Text", ""}, {"Amount", "0"}, {"Price", "0"}, {"Group", "1"},
                         {"Tax1", "1"}, {"Tax2", "0"}, {"Tax3", "0"}, {"Tax4", "0"}};
    const Params textLine = {{"Text", ""}, {"DocumentType", "docCheck"}};
    const struct {
        const char *name;
        int code;
        Params defaults;
    } rows[] = {
        {"getDeviceStatus", 0, none},
        {"Beep", 1, none},
        {"getMoneyReg", 2, {{"idReg", "0"}}},
        {"getOperReg", 3, {{"idReg", "0"}}},
        {"CutCheck", 4, {{"isFullCut", "1"}}},
        {"FeedDocument", 5, {{"Positions", "1"}, {"DocumentType", "docCheck"}}},
        {"XReport", 6, none},
        {"ZReport", 7, none},
        {"SectionsReport", 8, none},
        {"GetNotClearedSumma", 9, none},
        {"Sale", 10, item},
        {"Buy", 11, item},
        {"ReturnSale", 12, item},
        {"ReturnBuy", 13, item},
        {"CashIn", 14, {{"Summa", "0"}}},
        {"CashOut", 15, {{"Summa", "0"}}},
        {"ChancelCheck", 16, none},
        {"CancelCheck", 16, none},
        {"CloseCheck", 17, {{"Text", ""}, {"SummaCash", "0"}, {"Discount", "0"},
                            {"Summa2", "0"}, {"Summa3", "0"}, {"Summa4", "0"},
                            {"Tax1", "0"}, {"Tax2", "0"}, {"Tax3", "0"}, {"Tax4", "0"}}},
        {"SubTotal", 18, none},
        {"ContinuePrint", 19, none},
        {"PrintTextLine", 20, textLine},
        {"PrintTextLineLong", 21, textLine},
        {"RepeatDocument", 22, none},
        {"DiscountCheck", 23, {{"Summa", "0"}, {"Text", ""}, {"Tax1", "0"}, {"Tax2", "0"},
                               {"Tax3", "0"}, {"Tax4", "0"}}},
        {"LoadImage", 25, {{"Image", ""}}},
        {"PrintImage", 26, {{"StartLine", "1"}, {"EndLine", "2"}}},
        {"OpenCashBox", 27, {{"BoxId", "0"}}},
        {"PrintTextLineFont", 28, {{"Text", ""}, {"DocumentType", "docCheck"}, {"FontId", "0"}}},
        {"PrintTextLineBold", 29, textLine},
        {"OpenSession", 30, none},
        {"OpenSessionFN", 31, none},
        {"SetTLV", 32, {{"type", ""}, {"len", "0"}, {"data", ""}}},
        {"StartDoCorrectionCheck", 33, none},
        {"CorrectionCheck", 34, {{"type", "docIn"}, {"summa", "0"}}},
        {"OpenCheck", 35, {{"type", "Sale"}, {"operator", ""}}},
        {"GetLastFdId", 36, none},
        {"GetFiskalMarkById", 37, {{"doc_id", "0"}}},
        {"GetNumSaleCheck", 38, none},
        {"GetNumReturnSaleCheck", 39, none},
        {"GetNumBuyCheck", 40, none},
        {"GetNumReturnBuyCheck", 41, none},
        {"PrintClishe", 42, none},
        {"PrintReklama", 43, none},
    };
    for (const auto &row : rows)
        QTest::newRow(row.name) << QString::fromLatin1(row.name) << row.code << row.defaults;
}

void tst_QKkmControlProtocol::commandDefaults()
{
    QFETCH(QString, name);
    QFETCH(int, code);
    QFETCH(Params, defaults);

    const KkmCommand command = QKkmControlProtocol().parseRequest(
                request(QStringLiteral("<%1/>").arg(name)));
    QVERIFY(command.valid);
    QCOMPARE(command.type, code);
    QCOMPARE(command.params, withPassword(defaults));
}

void tst_QKkmControlProtocol::attributeValues_data()
{
    QTest::addColumn<QString>("element");
    QTest::addColumn<Params>("expected");

    QTest::newRow("values taken as text, unchecked")
            << "<Sale Text=\"Хлеб &amp; соль\" Amount=\"12.5\" Price=\"-3\" Group=\"x\"/>"
            << Params{{"Text", "Хлеб & соль"}, {"Amount", "12.5"}, {"Price", "-3"},
                      {"Group", "x"}, {"Tax1", "1"}, {"Tax2", "0"}, {"Tax3", "0"}, {"Tax4", "0"}};
    QTest::newRow("present but empty is not the default")
            << "<CutCheck isFullCut=\"\"/>" << Params{{"isFullCut", ""}};
    QTest::newRow("names are case-sensitive, strays dropped")
            << "<CashIn summa=\"100\" Extra=\"1\"/>" << Params{{"Summa", "0"}};
    QTest::newRow("lower-case text leaves Text at its default")
            << "<PrintTextLine text=\"abc\" DocumentType=\"docList\"/>"
            << Params{{"Text", ""}, {"DocumentType", "docList"}};
}

void tst_QKkmControlProtocol::attributeValues()
{
    QFETCH(QString, element);
    QFETCH(Params, expected);

    const KkmCommand command = QKkmControlProtocol().parseRequest(request(element));
    QVERIFY(command.valid);
    QCOMPARE(command.params, withPassword(expected));
}

void tst_QKkmControlProtocol::refusedHeader_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("capital Request") << "<ControlProtocol messageType=\"Request\"><Beep/></ControlProtocol>";
    QTest::newRow("no messageType") << "<ControlProtocol><Beep/></ControlProtocol>";
    QTest::newRow("answer") << "<ControlProtocol messageType=\"answer\"><Beep/></ControlProtocol>";
    QTest::newRow("other root") << "<controlProtocol messageType=\"request\"><Beep/></controlProtocol>";
    QTest::newRow("no child") << "<ControlProtocol messageType=\"request\"/>";
}

void tst_QKkmControlProtocol::refusedHeader()
{
    QFETCH(QString, text);

    QTest::ignoreMessage(QtCriticalMsg, refusedHeaderLine);
    const KkmCommand command = QKkmControlProtocol().parseRequest(document(text));
    QVERIFY(!command.valid);
    QVERIFY(command.params.isEmpty());
    QVERIFY(!isKnownCode(command.type));
}

void tst_QKkmControlProtocol::unrecognisedCommand_data()
{
    QTest::addColumn<QString>("body");

    QTest::newRow("lower-case beep") << "<beep/>";
    QTest::newRow("misspelt") << "<ZReprt/>";
    QTest::newRow("upper-case GetDeviceStatus") << "<GetDeviceStatus/>";
    QTest::newRow("comment first") << "<!-- x --><Beep/>";
    QTest::newRow("text first") << "junk<Beep/>";
}

void tst_QKkmControlProtocol::unrecognisedCommand()
{
    QFETCH(QString, body);

    const KkmCommand command = QKkmControlProtocol().parseRequest(request(body));
    QVERIFY(command.valid);
    QVERIFY(!isKnownCode(command.type));
    QCOMPARE(command.params, withPassword({}));
}

void tst_QKkmControlProtocol::onlyFirstChildCounts()
{
    const KkmCommand command = QKkmControlProtocol().parseRequest(
                request(QStringLiteral("\n <Beep/>\n <XReport/>\n")));
    QVERIFY(command.valid);
    QCOMPARE(command.type, 1);
}

void tst_QKkmControlProtocol::userPassword()
{
    const QKkmControlProtocol configured(QStringLiteral("31"));
    QCOMPARE(configured.parseRequest(request(QStringLiteral("<XReport/>"))).params,
             withPassword({}, QStringLiteral("31")));
    QCOMPARE(configured.parseRequest(request(QStringLiteral("<XReport UserPassword=\"30\"/>")))
             .params, withPassword({}, QStringLiteral("30")));
    // Even an unrecognised command carries it.
    QCOMPARE(configured.parseRequest(request(QStringLiteral("<xreport UserPassword=\"\"/>")))
             .params, withPassword({}, QString()));
}

void tst_QKkmControlProtocol::errorAnswer_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");

    QTest::newRow("0") << 0 << "No errors.";
    QTest::newRow("1") << 1 << "Data not getted. Time is out.";
    QTest::newRow("2") << 2 << "Not correct message. Ignore.";
    QTest::newRow("3") << 3 << "Server is busy. Retry in next time.";
    QTest::newRow("no text") << 7 << "";
}

void tst_QKkmControlProtocol::errorAnswer()
{
    QFETCH(int, code);
    QFETCH(QString, text);

    const QDomDocument answer = QKkmControlProtocol().errorAnswer(code);
    const QDomElement root = answer.documentElement();
    QCOMPARE(root.tagName(), QStringLiteral("ControlProtocol"));
    QVERIFY(!root.hasAttributes());
    QCOMPARE(root.childNodes().count(), 1);
    const QDomElement error = root.firstChildElement();
    QCOMPARE(error.tagName(), QStringLiteral("error"));
    QCOMPARE(error.attribute("id"), QString::number(code));
    QCOMPARE(error.attribute("text", "missing"), text);
}

void tst_QKkmControlProtocol::maskedForLog_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("masked");

    QTest::newRow("double quotes")
            << "<XReport UserPassword=\"30\"/>" << "<XReport UserPassword=\"***\"/>";
    QTest::newRow("single quotes, blanks")
            << "<Beep UserPassword = '1\"2' Text=\"a\"/>" << "<Beep UserPassword = \"***\" Text=\"a\"/>";
    QTest::newRow("empty value") << "<Beep UserPassword=\"\"/>" << "<Beep UserPassword=\"***\"/>";
    QTest::newRow("no password") << "<Sale Text=\"Password=1\"/>" << "<Sale Text=\"Password=1\"/>";
    QTest::newRow("not well-formed") << "<Beep UserPassword=\"12\"" << "<Beep UserPassword=\"***\"";
    QTest::newRow("cut off inside the value") << "<Beep UserPassword=\"1" << "<Beep UserPassword=\"***\"";
    QTest::newRow("unquoted") << "<Beep UserPassword=12/>" << "<Beep UserPassword=\"***\"/>";
    QTest::newRow("two requests' worth")
            << "<a UserPassword=\"1\"/><b UserPassword='2'/>"
            << "<a UserPassword=\"***\"/><b UserPassword=\"***\"/>";
}

void tst_QKkmControlProtocol::maskedForLog()
{
    QFETCH(QString, text);
    QFETCH(QString, masked);

    QCOMPARE(QKkmControlProtocol::maskedForLog(text), masked);
}

QTEST_APPLESS_MAIN(tst_QKkmControlProtocol)

#include "tst_qkkmcontrolprotocol.moc"
