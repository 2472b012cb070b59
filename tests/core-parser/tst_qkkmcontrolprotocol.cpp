/*
 * Tests QKkmControlProtocol on its own, with no core or connection: turning a request document
 * into a KkmCommand (valid flag, name, params), building error answers, masking passwords in log
 * text, and reading raw request text under the nesting guard. Each _data slot fills rows that
 * QtTest feeds one at a time to the slot of the same name. The helpers wrap a command element in a
 * full request and add the UserPassword entry that every accepted command is expected to carry.
 */
#include "hostilexml.h"
#include "qkkmcontrolprotocol.h"
#include "qrequestelement.h"
#include "qxmlguard.h"
#include "smallstack.h"

#include <QtTest>

using Params = QMap<QString, QString>;

namespace {

// The critical message refusedHeader expects; QTest::ignoreMessage fails the test when exactly
// this text is not logged.
const char refusedHeaderLine[] = "Некорректный заголовок сообщения";

// A fixture that does not parse ends the whole run, because an empty document would otherwise
// reach the parser and could pass as a refused request.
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

// A default-constructed QKkmControlProtocol supplies "58" when the request has none, as
// commandNames shows, so that is the default here.
Params withPassword(Params params, const QString &password = QStringLiteral("58"))
{
    params.insert(QStringLiteral("UserPassword"), password);
    return params;
}

} // namespace

class tst_QKkmControlProtocol : public QObject
{
    Q_OBJECT

private slots:
    void commandNames_data();
    void commandNames();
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
    void nestedRequest_data();
    void nestedRequest();
};

void tst_QKkmControlProtocol::commandNames_data()
{
    QTest::addColumn<QString>("name");

    // Every name must come back spelled exactly as sent; unrecognisedCommand shows that a change
    // of case or spelling gives an empty name instead.
    const char *const names[] = {
        "getDeviceStatus", "Beep", "getMoneyReg", "getOperReg", "CutCheck", "FeedDocument",
        "XReport", "ZReport", "SectionsReport", "GetNotClearedSumma", "Sale", "Buy",
        "ReturnSale", "ReturnBuy", "CashIn", "CashOut", "ChancelCheck", "CancelCheck",
        "CloseCheck", "SubTotal", "ContinuePrint", "PrintTextLine", "PrintTextLineLong",
        "RepeatDocument", "DiscountCheck", "LoadImage", "PrintImage", "OpenCashBox",
        "PrintTextLineFont", "PrintTextLineBold", "OpenSession", "OpenSessionFN", "SetTLV",
        "StartDoCorrectionCheck", "CorrectionCheck", "OpenCheck", "GetLastFdId",
        "GetFiskalMarkById", "GetNumSaleCheck", "GetNumReturnSaleCheck", "GetNumBuyCheck",
        "GetNumReturnBuyCheck", "PrintClishe", "PrintReklama"};
    for (const char *name : names)
        QTest::newRow(name) << QString::fromLatin1(name);
}

// Attributes left out stay out: the executor fills in their defaults.
void tst_QKkmControlProtocol::commandNames()
{
    QFETCH(QString, name);

    const KkmCommand command = QKkmControlProtocol().parseRequest(
                request(QStringLiteral("<%1/>").arg(name)));
    QVERIFY(command.valid);
    QCOMPARE(command.name, name);
    QCOMPARE(command.params, withPassword({}));
}

void tst_QKkmControlProtocol::attributeValues_data()
{
    QTest::addColumn<QString>("element");
    QTest::addColumn<Params>("expected");

    // The entity &amp; is replaced, but numbers are not checked: "12.5" and "-3" come through as
    // the same text.
    QTest::newRow("values taken as text, unchecked")
            << "<Sale Text=\"Хлеб &amp; соль\" Amount=\"12.5\" Price=\"-3\" Group=\"x\"/>"
            << Params{{"Text", "Хлеб & соль"}, {"Amount", "12.5"}, {"Price", "-3"},
                      {"Group", "x"}};
    // An attribute that is present but empty is kept as "", so the executor does not put its
    // default in its place.
    QTest::newRow("present but empty is not the default")
            << "<CutCheck isFullCut=\"\"/>" << Params{{"isFullCut", ""}};
    // "summa" is not "Summa", and "Extra" is no known attribute, so only the password is left.
    QTest::newRow("names are case-sensitive, strays dropped")
            << "<CashIn summa=\"100\" Extra=\"1\"/>" << Params{};
    QTest::newRow("lower-case text leaves Text at its default")
            << "<PrintTextLine text=\"abc\" DocumentType=\"docList\"/>"
            << Params{{"DocumentType", "docList"}};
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

    // Accepted only with the root named exactly ControlProtocol, messageType exactly "request" and
    // a child command; each row breaks one of these.
    QTest::newRow("capital Request") << "<ControlProtocol messageType=\"Request\"><Beep/></ControlProtocol>";
    QTest::newRow("no messageType") << "<ControlProtocol><Beep/></ControlProtocol>";
    QTest::newRow("answer") << "<ControlProtocol messageType=\"answer\"><Beep/></ControlProtocol>";
    QTest::newRow("other root") << "<controlProtocol messageType=\"request\"><Beep/></controlProtocol>";
    QTest::newRow("no child") << "<ControlProtocol messageType=\"request\"/>";
}

void tst_QKkmControlProtocol::refusedHeader()
{
    QFETCH(QString, text);

    // Must come before the call that logs the message.
    QTest::ignoreMessage(QtCriticalMsg, refusedHeaderLine);
    const KkmCommand command = QKkmControlProtocol().parseRequest(document(text));
    QVERIFY(!command.valid);
    // A refused header gives no params at all, not even the password that an unrecognised command
    // still gets.
    QVERIFY(command.params.isEmpty());
    QVERIFY(command.name.isEmpty());
}

void tst_QKkmControlProtocol::unrecognisedCommand_data()
{
    QTest::addColumn<QString>("body");

    QTest::newRow("lower-case beep") << "<beep/>";
    QTest::newRow("misspelt") << "<ZReprt/>";
    QTest::newRow("upper-case GetDeviceStatus") << "<GetDeviceStatus/>";
    // The command is the root's first child node, so a comment or text before <Beep/> makes it
    // unrecognised; whitespace does not, as onlyFirstChildCounts shows.
    QTest::newRow("comment first") << "<!-- x --><Beep/>";
    QTest::newRow("text first") << "junk<Beep/>";
}

void tst_QKkmControlProtocol::unrecognisedCommand()
{
    QFETCH(QString, body);

    const KkmCommand command = QKkmControlProtocol().parseRequest(request(body));
    // Unlike a refused header, an unrecognised command stays valid with an empty name and only the
    // password.
    QVERIFY(command.valid);
    QVERIFY(command.name.isEmpty());
    QCOMPARE(command.params, withPassword({}));
}

void tst_QKkmControlProtocol::onlyFirstChildCounts()
{
    const KkmCommand command = QKkmControlProtocol().parseRequest(
                request(QStringLiteral("\n <Beep/>\n <XReport/>\n")));
    // The XReport after it is ignored.
    QVERIFY(command.valid);
    QCOMPARE(command.name, QStringLiteral("Beep"));
}

void tst_QKkmControlProtocol::userPassword()
{
    // The configured password is used when the request has none, an attribute replaces it, and
    // even an empty attribute replaces it with an empty password.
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
    // Codes without a fixed text still get a text attribute, left empty; the "missing" default in
    // errorAnswer tells an absent attribute from an empty one.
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

    // Masking works on raw text rather than on XML, so every UserPassword value becomes "***" in
    // double quotes, whatever its quoting and even in malformed or cut-off text.
    QTest::newRow("double quotes")
            << "<XReport UserPassword=\"30\"/>" << "<XReport UserPassword=\"***\"/>";
    // The double quote inside the single-quoted value is part of the value, and the blanks around
    // "=" are kept.
    QTest::newRow("single quotes, blanks")
            << "<Beep UserPassword = '1\"2' Text=\"a\"/>" << "<Beep UserPassword = \"***\" Text=\"a\"/>";
    QTest::newRow("empty value") << "<Beep UserPassword=\"\"/>" << "<Beep UserPassword=\"***\"/>";
    // Only an attribute named UserPassword is masked, not the same words inside another value.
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

void tst_QKkmControlProtocol::nestedRequest_data()
{
    // The nested markup follows the Beep element, so an accepted row must still yield Beep as its
    // command and a refused row must yield none.
    HostileXml::addRows({QRequestElement::wrap(QStringLiteral("<Beep/>%1")), 1, QXmlGuard::kMaxDepth});
}

// Whatever a request hides its nesting behind, the parser never gets it:
// the request is refused with a parse error, and the next one is read.
void tst_QKkmControlProtocol::nestedRequest()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, refused);
    // QtTest's checks return from the function they are in, which inside the lambda would be the
    // lambda itself, so the results are carried out and checked afterwards.
    struct Reading
    {
        bool read;
        QString errorText;
        QString command;
        bool nextRead;
    };
    const Reading reading = onSmallStack([&input] {
        QDomDocument document;
        QString errorText;
        const bool read = QKkmControlProtocol::readRequestText(QString::fromUtf8(input), &document, &errorText);
        // After a refusal the document has no root, so this is an empty name, which compares equal
        // to QString().
        const QString command = document.documentElement().firstChildElement().tagName();
        QDomDocument next;
        QString nextError;
        // A plain Beep read right after, within the same onSmallStack call, must always succeed,
        // whatever happened to the hostile input.
        const bool nextRead = QKkmControlProtocol::readRequestText(QRequestElement(QStringLiteral("Beep")).toRequest(),
                                                                   &next, &nextError);
        return Reading{read, errorText, command, nextRead};
    });
    QCOMPARE(reading.read, !refused);
    QCOMPARE(reading.errorText.startsWith(QStringLiteral("Parse error at line ")), refused);
    QCOMPARE(reading.command, refused ? QString() : QStringLiteral("Beep"));
    QVERIFY(reading.nextRead);
}

QTEST_APPLESS_MAIN(tst_QKkmControlProtocol)

#include "tst_qkkmcontrolprotocol.moc"
