// How the history shows a stored request and answer: the rich text of both
// cells, and texts from a task or a core that must stay text.
#include "hostilexml.h"
#include "qrequestelement.h"
#include "qxmlguard.h"
#include "smallstack.h"
#include "xanswerdelegate.h"
#include "xrequestdelegate.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

namespace {

// Padding the expected cells carry, because the formatter pads fields to a fixed width.
QString spaces(int count)
{
    return QString(count, QLatin1Char(' '));
}

QString request(const QString &command)
{
    return QRequestElement::wrap(command);
}

QString answer(const QString &body)
{
    // Wraps a body in the answer root that formatAnswerHtml expects.
    return QStringLiteral("<ControlProtocol messageType=\"answer\">%1</ControlProtocol>").arg(body);
}

// The form of a cell that succeeded: a bold green head, then the rest unstyled.
QString green(const QString &head, const QString &rest)
{
    return QStringLiteral("<b><font color=\"green\">") + head + QStringLiteral("</font></b>") + rest;
}

// The form of a failed or unreadable cell: a bold red head and nothing after it.
QString red(const QString &head)
{
    return QStringLiteral("<b><font color=\"red\">") + head + QStringLiteral("</font></b>");
}

// Whether the rich text draws anything but text: a picture or a link.
bool drawsOnlyText(const QTextDocument &document)
{
    // Walks every fragment of every block and stops at the first one whose character format is an
    // image or an anchor.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isImageFormat() || format.isAnchor())
                return false;
        }
    return true;
}

} // namespace

class TstHistoryFormat : public QObject
{
    Q_OBJECT
private slots:
    void requestHtml_data();
    void requestHtml();
    void answerHtml_data();
    void answerHtml();
    void hostileTextStaysText_data();
    void hostileTextStaysText();
    void nestedRequest_data();
    void nestedRequest();
    void nestedAnswer_data();
    void nestedAnswer();
};

// Rows of raw stored request text and the exact rich text its cell must show.
void TstHistoryFormat::requestHtml_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("html");

    // Empty text and text that is not well-formed XML both give the same red line.
    const QString noAnswer = red(QStringLiteral("Нет ответа от сервера"));
    QTest::newRow("empty") << QString() << noAnswer;
    QTest::newRow("not XML") << QStringLiteral("<ControlProtocol>") << noAnswer;

    QTest::newRow("text line")
        << request(QStringLiteral("<PrintTextLine Text=\"Привет\"/>"))
        << green(QStringLiteral("PrintTextLine"), QStringLiteral("<br>Печать текста:   Привет"));
    // Amount is divided by 1000 and Price by 100: 500 shows as 0.5 and 990 as 9.9. The name is
    // padded to 50 characters ("Молоко" is 6, plus 44 spaces), and each number is padded to 10
    // ("0.5" plus 7 spaces).
    QTest::newRow("sale")
        << request(QStringLiteral("<Sale Text=\"Молоко\" Amount=\"500\" Price=\"990\" Group=\"1\"/>"))
        << green(QStringLiteral("Sale"), QStringLiteral("<br>Продажа:          Молоко") + spaces(44)
                     + QStringLiteral("<br>количество 0.5") + spaces(7) + QStringLiteral(" х цена 9.9")
                     + spaces(7) + QStringLiteral(" "));
    // Sixty characters of text are cut to 50. Amount 123456789000 / 1000 = 123456789 shows as
    // "1.23457e+08", which at 11 characters is wider than the 10-character field and gets no
    // padding. Price 4550 / 100 = 45.5 gets 6 spaces.
    QTest::newRow("sale, long text cut, numbers wider than the padding")
        << request(QStringLiteral("<Sale Text=\"%1\" Amount=\"123456789000\" Price=\"4550\"/>")
                       .arg(QString(60, QChar(0x0416))))
        << green(QStringLiteral("Sale"), QStringLiteral("<br>Продажа:          ") + QString(50, QChar(0x0416))
                     + QStringLiteral("<br>количество 1.23457e+08 х цена 45.5") + spaces(6)
                     + QStringLiteral(" "));
    // An empty name becomes 50 spaces, Amount "x" reads as 0, and the missing Price reads as 0;
    // each "0" gets 9 spaces.
    QTest::newRow("sale without numbers")
        << request(QStringLiteral("<Sale Text=\"\" Amount=\"x\"/>"))
        << green(QStringLiteral("Sale"), QStringLiteral("<br>Продажа:          ") + spaces(50)
                     + QStringLiteral("<br>количество 0") + spaces(9) + QStringLiteral(" х цена 0")
                     + spaces(9) + QStringLiteral(" "));
    // Sums are divided by 100: 250 shows as 2.5. With no text, the 7 spaces before the text and
    // the 3 after it run together as 10 spaces.
    QTest::newRow("close")
        << request(QStringLiteral("<CloseCheck Text=\"\" SummaCash=\"250\" Summa2=\"0\" Summa3=\"0\" Summa4=\"0\"/>"))
        << green(QStringLiteral("CloseCheck"),
                 QStringLiteral("<br>Закрыть чек:          нал=2.5 бн=0 карта=0 тарой=0"));
    // Worked sums: Summa2 20050 gives 200.5, Summa3 3 gives 0.03, and Summa4 4000000000 / 100 =
    // 40000000 shows in short form as 4e+07.
    QTest::newRow("close, every kind")
        << request(QStringLiteral("<CloseCheck Text=\"Спасибо\" SummaCash=\"100\" Summa2=\"20050\" "
                                  "Summa3=\"3\" Summa4=\"4000000000\"/>"))
        << green(QStringLiteral("CloseCheck"), QStringLiteral("<br>Закрыть чек:       Спасибо   "
                                                              "нал=1 бн=200.5 карта=0.03 тарой=4e+07"));
    // Summa is divided by 100: 10000 shows as 100.
    QTest::newRow("cash in") << request(QStringLiteral("<CashIn Summa=\"10000\"/>"))
                             << green(QStringLiteral("CashIn"),
                                      QStringLiteral("<br>Внесение денег в кассу  <br>100"));
    // 12345 / 100 gives 123.45, with the trailing digits kept.
    QTest::newRow("cash out") << request(QStringLiteral("<CashOut Summa=\"12345\"/>"))
                              << green(QStringLiteral("CashOut"),
                                       QStringLiteral("<br>Изъятие денег из кассы (инкассация)  <br>123.45"));
    // The register number is shown as it stands; text that is not a number shows as 0 in the next
    // row.
    QTest::newRow("money register") << request(QStringLiteral("<getMoneyReg idReg=\"193\"/>"))
                                    << green(QStringLiteral("getMoneyReg"),
                                             QStringLiteral("<br>Денежный регистр № 193"));
    QTest::newRow("money register, no number")
        << request(QStringLiteral("<getMoneyReg idReg=\"x\"/>"))
        << green(QStringLiteral("getMoneyReg"), QStringLiteral("<br>Денежный регистр № 0"));

    // Pairs of a command name and the fixed description its cell shows; the attribute a="1" is not
    // read.
    const QStringList fixed{
        "XReport", "Отчет без гашения", "ZReport", "Отчет с гашением",
        "GetNotClearedSumma", "Необнуляемая сумма на начало смены",
        "getDeviceStatus", "Запрос состояния ККМ", "ContinuePrint", "Продолжение печати",
        "OpenSession", "Открыть смену", "OpenSessionFN", "Открыть смену ФН",
        "SetTLV", "Передать TLV структуру", "GetFiskalMarkById", "Запрос фиск. признака (ФП)"};
    // Steps by two: fixed.at(i) is the name and fixed.at(i + 1) its description.
    for (int i = 0; i < fixed.size(); i += 2)
        QTest::newRow(qPrintable(fixed.at(i)))
            << request(QStringLiteral("<%1 a=\"1\"/>").arg(fixed.at(i)))
            << green(fixed.at(i), QStringLiteral("<br>") + fixed.at(i + 1));

    // Names without a description keep the green name and an empty line; "sale" is here because
    // the match is case-sensitive and only "Sale" is known.
    for (const char *unknown : {"Buy", "ReturnSale", "CancelCheck", "sale"})
        QTest::newRow(unknown) << request(QStringLiteral("<%1 Text=\"a\"/>").arg(QLatin1String(unknown)))
                               << green(QLatin1String(unknown), QStringLiteral("<br>"));
    // With no command element, the head is empty but still green.
    QTest::newRow("no command") << request(QString()) << green(QString(), QStringLiteral("<br>"));
    // Any root is accepted. Its first child element is the command, so the text before it and the
    // XReport after it are ignored.
    QTest::newRow("any root, first element")
        << QStringLiteral("<R>text<ZReport/><XReport/></R>")
        << green(QStringLiteral("ZReport"), QStringLiteral("<br>Отчет с гашением"));
}

void TstHistoryFormat::requestHtml()
{
    QFETCH(QString, text);
    QFETCH(QString, html);
    // The comparison is exact, so any change of spacing or markup in the formatter fails these
    // rows.
    QCOMPARE(XRequestDelegate::formatRequestHtml(text), html);
}

void TstHistoryFormat::answerHtml_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("html");

    // Empty text and text that is not XML both give the red "no connection" line.
    const QString noConnection = red(QStringLiteral("Нет связи с сервером"));
    QTest::newRow("empty") << QString() << noConnection;
    QTest::newRow("not XML") << QStringLiteral("Connection refused") << noConnection;

    // On success, the head is "(id) -- text" and the extra line follows a "<br />".
    QTest::newRow("sale check numbers")
        << answer(QStringLiteral("<error id=\"0\" text=\"Ошибок нет\"/><GetNumSaleCheck session=\"12\" value=\"345\"/>"))
        << green(QStringLiteral("(0) -- Ошибок нет"), QStringLiteral("<br />Чек продажи: смена: 12 чек: 345 "));
    // The missing space in "чек:2", next to "чек: 345" above, is checked exactly as the formatter
    // writes it.
    QTest::newRow("return sale check numbers")
        << answer(QStringLiteral("<error id=\"0\" text=\"\"/><GetNumReturnSaleCheck session=\"1\" value=\"2\"/>"))
        << green(QStringLiteral("(0) -- "), QStringLiteral("<br />Чек возврата продажи: смена: 1 чек:2 "));
    // A check number with no value attribute leaves "чек: " empty.
    QTest::newRow("buy check numbers")
        << answer(QStringLiteral("<error id=\"0\" text=\"\"/><GetNumBuyCheck session=\"3\"/>"))
        << green(QStringLiteral("(0) -- "), QStringLiteral("<br />Чек покупки: смена: 3 чек: "));
    QTest::newRow("return buy check numbers")
        << answer(QStringLiteral("<error id=\"0\" text=\"\"/><GetNumReturnBuyCheck session=\"5\" value=\"6\"/>"))
        << green(QStringLiteral("(0) -- "), QStringLiteral("<br />Чек возврата покупки: смена: 5 чек:6 "));
    // The fiscal mark line is shown instead of the check numbers, although it comes after them.
    QTest::newRow("fiscal mark first")
        << answer(QStringLiteral("<error id=\"0\" text=\"ok\"/><GetNumSaleCheck session=\"1\" value=\"2\"/>"
                                 "<GetFiskalMarkById fiskalDocId=\"17\" fiskalMark=\"3951234567\"/>"))
        << green(QStringLiteral("(0) -- ok"), QStringLiteral("<br />ФД № 17, ФП # 3951234567"));
    // An answer with no known extra element shows "--" on its second line.
    QTest::newRow("no extras") << answer(QStringLiteral("<error id=\"0\" text=\"Ошибок нет\"/><Sale/>"))
                               << green(QStringLiteral("(0) -- Ошибок нет"), QStringLiteral("<br />--"));
    // A nonzero id turns the cell red, and the check numbers after it are dropped.
    QTest::newRow("device error, extras not shown")
        << answer(QStringLiteral("<error id=\"255\" text=\"Нет связи\"/><GetNumSaleCheck session=\"1\" value=\"2\"/>"))
        << red(QStringLiteral("(255) -- Нет связи"));
    QTest::newRow("core's own error") << answer(QStringLiteral("<error id=\"2\" text=\"Ошибка разбора\"/>"))
                                      << red(QStringLiteral("(2) -- Ошибка разбора"));
    // Without an error element, the id and text come out empty and the cell stays green.
    QTest::newRow("no error element")
        << answer(QStringLiteral("<GetFiskalMarkById fiskalDocId=\"5\"/>"))
        << green(QStringLiteral("() -- "), QStringLiteral("<br />ФД № 5, ФП # "));
    // The id is echoed as written, "00" and not "0", and still counts as success.
    QTest::newRow("id as written") << answer(QStringLiteral("<error id=\"00\" text=\"a\"/>"))
                                   << green(QStringLiteral("(00) -- a"), QStringLiteral("<br />--"));
    QTest::newRow("id that is no number counts as 0")
        << answer(QStringLiteral("<error id=\"x\" text=\"a\"/>"))
        << green(QStringLiteral("(x) -- a"), QStringLiteral("<br />--"));
    // Negative codes count as failures.
    QTest::newRow("negative driver code")
        << answer(QStringLiteral("<error id=\"-16\" text=\"a\"/>")) << red(QStringLiteral("(-16) -- a"));
    // 4294967296 is 2^32, which would read as 0 if it were cut to 32 bits; it must stay red.
    QTest::newRow("code past 32 bits is no success")
        << answer(QStringLiteral("<error id=\"4294967296\" text=\"a\"/>"))
        << red(QStringLiteral("(4294967296) -- a"));
    // Only the first error element counts, whatever stands before it.
    QTest::newRow("comment before the error")
        << answer(QStringLiteral("<!-- c --><error id=\"5\" text=\"Сбой\"/><GetNumSaleCheck session=\"1\" value=\"2\"/>"))
        << red(QStringLiteral("(5) -- Сбой"));
    // Text before the error element does not move it from first place.
    QTest::newRow("text before the error")
        << answer(QStringLiteral("x<error id=\"5\" text=\"Сбой\"/><GetNumSaleCheck session=\"1\" value=\"2\"/>"))
        << red(QStringLiteral("(5) -- Сбой"));
    // A later error element with id 0 does not override the first one.
    QTest::newRow("second error element")
        << answer(QStringLiteral("<error id=\"5\" text=\"Сбой\"/><error id=\"0\" text=\"Ок\"/>"))
        << red(QStringLiteral("(5) -- Сбой"));
    // Raw text without the answer() wrapper: whitespace around elements is ignored, and the
    // newlines inside the text attribute end up as one space.
    QTest::newRow("spread over lines")
        << QStringLiteral("\n  <ControlProtocol>\r\n\t<error id=\"1\"\n text=\"Нет\n\n бумаги\"/>\n</ControlProtocol>\n")
        << red(QStringLiteral("(1) -- Нет бумаги"));
}

void TstHistoryFormat::answerHtml()
{
    QFETCH(QString, text);
    QFETCH(QString, html);
    QCOMPARE(XAnswerDelegate::formatAnswerHtml(text), html);
}

// isRequest chooses which formatter runs, and literal is what a reader must see as plain
// characters.
void TstHistoryFormat::hostileTextStaysText_data()
{
    QTest::addColumn<bool>("isRequest");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("literal");
    QTest::addColumn<QString>("html");

    // The Text decodes to a 25-character img tag; it is padded with 25 spaces to 50, counting
    // decoded characters and not the escaped ones. Amount 1000 and Price 100 both show as 1.
    QTest::newRow("picture in a sale text")
        << true << request(QStringLiteral("<Sale Text=\"&lt;img src=&quot;file:///x.png&quot;&gt;\" Amount=\"1000\" Price=\"100\"/>"))
        << QStringLiteral("<img src=\"file:///x.png\">")
        << green(QStringLiteral("Sale"), QStringLiteral("<br>Продажа:          &lt;img src=&quot;file:///x.png&quot;&gt;")
                     + spaces(25) + QStringLiteral("<br>количество 1") + spaces(9)
                     + QStringLiteral(" х цена 1") + spaces(9) + QStringLiteral(" "));
    // The tag, the ampersand and the double quotes are escaped; the single quotes are left alone
    // and stay harmless inside escaped text.
    QTest::newRow("link in a text line")
        << true << request(QStringLiteral("<PrintTextLine Text=\"&lt;a href='http://x'&gt;Tom &amp; &quot;Jerry&quot;&lt;/a&gt;\"/>"))
        << QStringLiteral("<a href='http://x'>Tom & \"Jerry\"</a>")
        << green(QStringLiteral("PrintTextLine"),
                 QStringLiteral("<br>Печать текста:   &lt;a href='http://x'&gt;Tom &amp; &quot;Jerry&quot;&lt;/a&gt;"));
    // The attribute decodes to the entity text "&lt;b&gt;", which is escaped again so the cell
    // shows those characters rather than bold.
    QTest::newRow("entity in a closing text")
        << true << request(QStringLiteral("<CloseCheck Text=\"&amp;lt;b&amp;gt;\"/>"))
        << QStringLiteral("&lt;b&gt;")
        << green(QStringLiteral("CloseCheck"),
                 QStringLiteral("<br>Закрыть чек:       &amp;lt;b&amp;gt;   нал=0 бн=0 карта=0 тарой=0"));
    QTest::newRow("picture in a core's error text")
        << false << answer(QStringLiteral("<error id=\"3\" text=\"&lt;img src=x&gt;\"/>"))
        << QStringLiteral("<img src=x>") << red(QStringLiteral("(3) -- &lt;img src=x&gt;"));
    // Both fiscal attributes are escaped, the quotes around 1 included.
    QTest::newRow("link in a fiscal mark")
        << false << answer(QStringLiteral("<error id=\"0\" text=\"&amp;\"/><GetFiskalMarkById fiskalDocId=\"&quot;1&quot;\" fiskalMark=\"&lt;a href=x&gt;y&lt;/a&gt;\"/>"))
        << QStringLiteral("ФД № \"1\", ФП # <a href=x>y</a>")
        << green(QStringLiteral("(0) -- &amp;"),
                 QStringLiteral("<br />ФД № &quot;1&quot;, ФП # &lt;a href=x&gt;y&lt;/a&gt;"));
}

void TstHistoryFormat::hostileTextStaysText()
{
    QFETCH(bool, isRequest);
    QFETCH(QString, text);
    QFETCH(QString, literal);
    QFETCH(QString, html);

    // The formatted HTML is compared exactly, then it is rendered to check what a user actually
    // sees.
    const QString formatted = isRequest ? XRequestDelegate::formatRequestHtml(text)
                                        : XAnswerDelegate::formatAnswerHtml(text);
    QCOMPARE(formatted, html);
    QTextDocument document;
    document.setHtml(formatted);
    // On failure, the message prints the rendered plain text.
    QVERIFY2(document.toPlainText().contains(literal), qPrintable(document.toPlainText()));
    // A rendered image or link would fail here even when the literal characters are present too.
    QVERIFY(drawsOnlyText(document));
}

// Stored texts are read like any text from outside: whatever a text hides
// its nesting behind, the parser never gets it, and the cell says so.
void TstHistoryFormat::nestedRequest_data()
{
    HostileXml::addRows({request(QStringLiteral("<XReport/>%1")), 1, QXmlGuard::kMaxDepth});
}

void TstHistoryFormat::nestedRequest()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, refused);
    // input and refused come from the HostileXml rows; a refused input must end as the same red
    // line as unreadable text, and an accepted one as the plain XReport cell.
    const QString html =
        onSmallStack([&input] { return XRequestDelegate::formatRequestHtml(QString::fromUtf8(input)); });
    QCOMPARE(html, refused ? red(QStringLiteral("Нет ответа от сервера"))
                           : green(QStringLiteral("XReport"), QStringLiteral("<br>Отчет без гашения")));
}

void TstHistoryFormat::nestedAnswer_data()
{
    HostileXml::addRows({answer(QStringLiteral("<error id=\"0\" text=\"Ок\"/>%1")), 1, QXmlGuard::kMaxDepth});
}

void TstHistoryFormat::nestedAnswer()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, refused);
    // Accepted answers keep the success head; refused ones show the red "no connection" line.
    const QString html =
        onSmallStack([&input] { return XAnswerDelegate::formatAnswerHtml(QString::fromUtf8(input)); });
    QCOMPARE(html, refused ? red(QStringLiteral("Нет связи с сервером"))
                           : green(QStringLiteral("(0) -- Ок"), QStringLiteral("<br />--")));
}

QTEST_MAIN(TstHistoryFormat)
#include "tst_historyformat.moc"
