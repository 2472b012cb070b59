/*
 * Checks QControlProtocol and QRequestElement, which build and read the ControlProtocol XML
 * messages. Answers are built with answer(), written out as text and read back with parseAnswer
 * into a ControlAnswer: command, attributes, error id as a byte and as text, error text and
 * Outcome. Requests are built attribute by attribute, and wrap puts them inside the request root.
 * Each *_data table feeds the slot of the same name. The hostile-nesting cases parse inside
 * onSmallStack and compare only after it returns. The last cases pin down which error element and
 * which command element an answer is read from.
 */
#include <QtTest>

#include "hostilexml.h"
#include "qcontrolprotocol.h"
#include "qrequestelement.h"
#include "qxmlguard.h"
#include "smallstack.h"

#include <QXmlStreamWriter>

#include <limits>

using Outcome = ControlAnswer::Outcome;
// QTest::addColumn<Outcome> and QFETCH store the enum in a QVariant, which needs it registered as
// a metatype.
Q_DECLARE_METATYPE(Outcome)

class tst_QControlProtocol : public QObject
{
    Q_OBJECT

private:
    // The result of setContent is ignored: broken text leaves an empty document, and the tests
    // read from that.
    static QDomDocument parse(const QString &text)
    {
        QDomDocument document;
        document.setContent(text);
        return document;
    }

private slots:
    void answerRoundTrip()
    {
        // The Text value holds &, <, > and quotes, so the round trip shows that answer() escapes
        // them and parseAnswer restores them.
        const QControlProtocol::Attributes values{{"Summa", "12345"}, {"Text", "a&b<\"c\">"}};
        const QDomDocument built = QControlProtocol::answer("0", "Ошибок нет", "getMoneyReg", values);
        const ControlAnswer read = QControlProtocol::parseAnswer(parse(built.toString(1)));
        QCOMPARE(read.command, QString("getMoneyReg"));
        QCOMPARE(read.errorId, quint8(0));
        QCOMPARE(read.errorText, QString("Ошибок нет"));
        QCOMPARE(read.attributes, values);
        QCOMPARE(built.documentElement().attribute("messageType"), QString("answer"));
    }

    void requestHasCommandAsFirstChild()
    {
        const QDomDocument built = QControlProtocol::request("Sale", {{"Price", "100"}});
        const QDomElement root = built.documentElement();
        QCOMPARE(root.tagName(), QString("ControlProtocol"));
        QCOMPARE(root.attribute("messageType"), QString("request"));
        QCOMPARE(root.firstChildElement().tagName(), QString("Sale"));
        QCOMPARE(root.firstChildElement().attribute("Price"), QString("100"));
    }

    void emptyAnswerTextForm()
    {
        const QString text = QControlProtocol::answer("0", "ok", "Beep").toString(1);
        // With indent 1 there are four line ends: after the opening tag, after each of the two
        // child lines (one of them <Beep/>), and after the closing tag.
        QCOMPARE(text.count('\n'), 4);
        QVERIFY(text.startsWith("<ControlProtocol "));
        QVERIFY(text.contains("\n <Beep/>\n"));
        QVERIFY(text.endsWith("</ControlProtocol>\n"));
    }

    // The one reading of an "id" that every reader of answers shares.
    void errorId_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("code");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QString>("idText");
        // code is the id as a byte, but the outcome follows the id text: "255" alone means NoLink,
        // while "256" and "-16" also give 255 yet read as Failed.
        QTest::newRow("success") << "id=\"0\"" << 0 << Outcome::Done << "0";
        QTest::newRow("device error") << "id=\"78\"" << 78 << Outcome::Failed << "78";
        QTest::newRow("no link") << "id=\"255\"" << 255 << Outcome::NoLink << "255";
        QTest::newRow("past 8 bits is no success") << "id=\"256\"" << 255 << Outcome::Failed << "256";
        QTest::newRow("past 64 bits is no success")
            << "id=\"99999999999999999999\"" << 0 << Outcome::Done << "99999999999999999999";
        QTest::newRow("negative driver code") << "id=\"-16\"" << 255 << Outcome::Failed << "-16";
        // An id that is empty, missing or not a number reads as code 0 and Done, while errorIdText
        // keeps the raw text.
        QTest::newRow("not a number") << "id=\"abc\"" << 0 << Outcome::Done << "abc";
        QTest::newRow("empty") << "id=\"\"" << 0 << Outcome::Done << "";
        QTest::newRow("missing") << "" << 0 << Outcome::Done << "";
    }

    void errorId()
    {
        QFETCH(QString, error);
        QFETCH(int, code);
        QFETCH(Outcome, outcome);
        QFETCH(QString, idText);
        // The "missing" row leaves only the text attribute in the error element.
        const QString text = QString("<ControlProtocol><error %1 text=\"t\"/></ControlProtocol>").arg(error);
        const ControlAnswer read = QControlProtocol::parseAnswer(parse(text));
        QCOMPARE(int(read.errorId), code);
        QCOMPARE(read.outcome, outcome);
        QCOMPARE(read.errorIdText, idText);
        QCOMPARE(read.errorText, QString("t"));
        // No element follows the error element here, so no command is read.
        QVERIFY(read.command.isEmpty());
    }

    void answerText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QString>("command");
        QTest::newRow("answer") << "<ControlProtocol messageType=\"answer\"> <error id=\"255\" text=\"t\"/> <Beep/> </ControlProtocol>"
                                << true << "Beep";
        // The tag is never closed, so the text does not parse.
        QTest::newRow("broken") << "<ControlProtocol><error id=\"0\"" << false << "";
        QTest::newRow("empty") << "" << false << "";
        // The parser would descend once per level until the stack ran out:
        // a remote core, or a stored answer in the history, must not end
        // the supervisor.
        QTest::newRow("nested past any answer")
            << "<ControlProtocol messageType=\"answer\"><error id=\"0\" text=\"t\"/>"
                   + QString("<a>").repeated(200000) + QString("</a>").repeated(200000)
                   + "</ControlProtocol>"
            << false << "";
    }

    // An earlier answer's document stays as it was, however the next text
    // reads: its copies are still in use.
    void answerText()
    {
        QFETCH(QString, text);
        QFETCH(bool, readable);
        QFETCH(QString, command);
        QDomDocument document = QControlProtocol::answer("0", "ok", "Earlier");
        const QDomDocument earlier = document;
        ControlAnswer read;
        read.errorText = "left over";

        // This overload reports whether the text was readable. On refusal it leaves document null
        // and read at its defaults.
        QCOMPARE(QControlProtocol::parseAnswer(text, &document, &read), readable);
        QCOMPARE(read.command, command);
        QCOMPARE(document.isNull(), !readable);
        QCOMPARE(read.errorText, QString(readable ? "t" : ""));
        QCOMPARE(read.outcome, readable ? Outcome::NoLink : Outcome::Done);
        QCOMPARE(earlier.documentElement().lastChildElement().tagName(), QString("Earlier"));
    }

    // Whatever a text hides its nesting behind, the DOM parser never gets
    // it: the answer is unreadable, and the next one reads as usual.
    void hostileAnswer_data()
    {
        // %1 in the template is where each row puts its nested content.
        HostileXml::addRows({"<ControlProtocol messageType=\"answer\"><error id=\"0\" text=\"Ок\"/>"
                             "%1</ControlProtocol>",
                             1, QXmlGuard::kMaxDepth});
    }

    void hostileAnswer()
    {
        QFETCH(QByteArray, input);
        QFETCH(bool, refused);
        // The results are gathered in a plain struct because QCOMPARE and QVERIFY expand to a bare
        // return, which a lambda returning Reading cannot hold. All checks therefore run after
        // onSmallStack returns.
        struct Reading
        {
            bool readable;
            bool documentNull;
            QString errorText;
            bool nextReadable;
        };
        const Reading reading = onSmallStack([&input] {
            QDomDocument document;
            ControlAnswer read;
            const bool readable = QControlProtocol::parseAnswer(QString::fromUtf8(input), &document, &read);
            QDomDocument next;
            ControlAnswer nextRead;
            // A well-formed answer parsed right after a refused one must still read, with Beep as
            // its command.
            const bool nextReadable = QControlProtocol::parseAnswer(
                QControlProtocol::answer("0", "ok", "Beep").toString(1), &next, &nextRead);
            return Reading{readable, document.isNull(), read.errorText,
                           nextReadable && nextRead.command == "Beep"};
        });
        QCOMPARE(reading.readable, !refused);
        QCOMPARE(reading.documentNull, refused);
        QCOMPARE(reading.errorText, QString(refused ? "" : "Ок"));
        QVERIFY(reading.nextReadable);
    }

    // Attributes stay in the order they were added, and a value comes back
    // whole, whatever markup or line end it holds.
    void requestText_data()
    {
        QTest::addColumn<QString>("element");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QControlProtocol::Attributes>("values");

        // Each row stores both the bare element text and the wrapped request of the same
        // QRequestElement.
        const auto row = [](const char *tag, const QRequestElement &element, const QString &text,
                            const QControlProtocol::Attributes &values) {
            QTest::newRow(tag) << element.toString() << element.toRequest() << text << values;
        };
        row("order as added",
            QRequestElement("Sale").attribute("Text", "Молоко").attribute("Price", 1050)
                .attribute("Amount", -1500),
            "<Sale Text=\"Молоко\" Price=\"1050\" Amount=\"-1500\"/>",
            {{"Text", "Молоко"}, {"Price", "1050"}, {"Amount", "-1500"}});
        row("markup", QRequestElement("P").attribute("Text", "a\"b<c>d&e"),
            "<P Text=\"a&quot;b&lt;c&gt;d&amp;e\"/>", {{"Text", "a\"b<c>d&e"}});
        // Literal CR, LF and tab in an attribute would turn into spaces under XML attribute-value
        // normalisation, so they are written as character references to come back unchanged.
        row("line ends and tab", QRequestElement("P").attribute("Text", "1\r\n2\t3"),
            "<P Text=\"1&#13;&#10;2&#9;3\"/>", {{"Text", "1\r\n2\t3"}});
        // Text that already looks like a reference is escaped again: "&amp;" becomes "&amp;amp;",
        // and reading yields "&amp;" as written.
        row("references stay text", QRequestElement("P").attribute("Text", "&amp;&#10;"),
            "<P Text=\"&amp;amp;&amp;#10;\"/>", {{"Text", "&amp;&#10;"}});
        row("no attributes", QRequestElement("XReport"), "<XReport/>", {});
        // Built from a map, the attributes come out in key order, Amount before Text, not in the
        // order they were written in the initializer.
        row("map in name order", QRequestElement("Sale", {{"Text", "x"}, {"Amount", "1"}}),
            "<Sale Amount=\"1\" Text=\"x\"/>", {{"Text", "x"}, {"Amount", "1"}});
    }

    void requestText()
    {
        QFETCH(QString, element);
        QFETCH(QString, request);
        QFETCH(QString, text);
        QFETCH(QControlProtocol::Attributes, values);
        QCOMPARE(element, text);
        // wrap adds no declaration, indentation or line ends around the element.
        QCOMPARE(request, "<ControlProtocol messageType=\"request\">" + text + "</ControlProtocol>");
        QCOMPARE(QRequestElement::wrap(text), request);

        const QDomElement read = parse(request).documentElement().firstChildElement();
        QControlProtocol::Attributes readValues;
        const QDomNamedNodeMap attributes = read.attributes();
        for (int i = 0; i < attributes.count(); ++i)
            readValues.insert(attributes.item(i).nodeName(), attributes.item(i).nodeValue());
        QCOMPARE(readValues, values);
    }

    // A line without a command still goes to the core, which refuses it.
    void requestWithoutCommandIsTheRootAlone()
    {
        QCOMPARE(QRequestElement::wrap(QString()),
                 QString("<ControlProtocol messageType=\"request\"></ControlProtocol>"));
    }

    // Every character of the basic plane, between two others, escaped as
    // the XML stream writer escapes it.
    void requestElementEscapesAsTheStreamWriter()
    {
        // All 65536 code units are tried, lone surrogate halves included. Each sits between 'a'
        // and 'z', so escaping is checked away from the ends of the value.
        for (uint code = 0; code <= 0xFFFF; ++code) {
            const QString value = QLatin1Char('a') + QChar(ushort(code)) + QLatin1Char('z');
            QString written;
            QXmlStreamWriter writer(&written);
            writer.writeEmptyElement(QStringLiteral("E"));
            writer.writeAttribute(QStringLiteral("first"), value);
            writer.writeAttribute(QStringLiteral("second"), QStringLiteral("1"));
            writer.writeEndDocument();
            written.chop(1); // the line end after the document
            const QString built = QRequestElement(QStringLiteral("E"))
                                      .attribute(QStringLiteral("first"), value)
                                      .attribute(QStringLiteral("second"), 1)
                                      .toString();
            // Stops at the first mismatch and names it as four hex digits, e.g. U+000d for
            // carriage return.
            if (built != written)
                QFAIL(qPrintable(QStringLiteral("U+%1: %2 instead of %3")
                                     .arg(code, 4, 16, QLatin1Char('0')).arg(built, written)));
        }
    }

    // Numbers are written digit by digit; the lowest one has no positive
    // counterpart to start from.
    void requestNumbers_data()
    {
        QTest::addColumn<qint64>("value");
        QTest::newRow("zero") << qint64(0);
        QTest::newRow("one digit") << qint64(7);
        QTest::newRow("negative") << qint64(-1500);
        QTest::newRow("32-bit lowest") << qint64(std::numeric_limits<qint32>::min());
        QTest::newRow("64-bit highest") << std::numeric_limits<qint64>::max();
        // -9223372036854775808 cannot be negated within qint64, so writing digits from its
        // positive counterpart would overflow; QString::number gives the expected text.
        QTest::newRow("64-bit lowest") << std::numeric_limits<qint64>::min();
    }

    void requestNumbers()
    {
        QFETCH(qint64, value);
        QRequestElement element(QStringLiteral("Sale"));
        element.attribute(QStringLiteral("Price"), value).attribute(QStringLiteral("Tax1"), qint64(0));
        const QString expected = "<Sale Price=\"" + QString::number(value) + "\" Tax1=\"0\"/>";
        QCOMPARE(element.toString(), expected);
        QCOMPARE(element.toRequest(), QRequestElement::wrap(expected));
        // Handing the text over gives the same request as copying it.
        QCOMPARE(element.takeRequest(), QRequestElement::wrap(expected));
    }

    // Only the first "error" element tells the outcome; comments, text and
    // other elements before it, and a second one after it, do not.
    void firstErrorElementCounts_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("idText");
        QTest::addColumn<QString>("errorText");
        QTest::newRow("comment first") << "<!--c--><error id=\"5\" text=\"t\"/><X a=\"1\"/>" << "5" << "t";
        QTest::newRow("text first") << "ok<error id=\"5\" text=\"t\"/><X a=\"1\"/>" << "5" << "t";
        QTest::newRow("command first") << "<X a=\"1\"/><error id=\"5\" text=\"t\"/>" << "5" << "t";
        QTest::newRow("second error element")
            << "<error id=\"5\" text=\"t\"/><error id=\"0\" text=\"u\"/><X a=\"1\"/>" << "5" << "t";
        QTest::newRow("second error element a success")
            << "<error id=\"0\" text=\"t\"/><X a=\"1\"/><error id=\"5\" text=\"u\"/>" << "0" << "t";
    }

    void firstErrorElementCounts()
    {
        QFETCH(QString, body);
        QFETCH(QString, idText);
        QFETCH(QString, errorText);
        const ControlAnswer read = QControlProtocol::parseAnswer(
            parse("<ControlProtocol messageType=\"answer\">" + body + "</ControlProtocol>"));
        QCOMPARE(read.errorIdText, idText);
        QCOMPARE(read.errorText, errorText);
        // A first error id of "0" means Done; any other id, here 5, means Failed.
        QCOMPARE(read.outcome, idText == "0" ? Outcome::Done : Outcome::Failed);
        // The command is read from an element other than error, even when that element comes
        // before the error element ("command first").
        QCOMPARE(read.command, QString("X"));
        QCOMPARE(read.attributes, (QControlProtocol::Attributes{{"a", "1"}}));
    }

    void laterCommandElementWins()
    {
        const ControlAnswer read = QControlProtocol::parseAnswer(parse(
            "<ControlProtocol><error id=\"0\" text=\"\"/><A a=\"1\" b=\"2\"/><B b=\"3\"/></ControlProtocol>"));
        // The last command element names the command, and attributes from all of them are merged.
        // A's a=1 stays, and B's b=3 replaces A's b=2.
        QCOMPARE(read.command, QString("B"));
        const QControlProtocol::Attributes expected{{"a", "1"}, {"b", "3"}};
        QCOMPARE(read.attributes, expected);
    }
};

// No QApplication is made: DOM and string building need no event loop.
QTEST_APPLESS_MAIN(tst_QControlProtocol)
#include "tst_qcontrolprotocol.moc"
