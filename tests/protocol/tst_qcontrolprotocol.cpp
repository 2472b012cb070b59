#include <QtTest>

#include "qcontrolprotocol.h"

class tst_QControlProtocol : public QObject
{
    Q_OBJECT

private:
    static QDomDocument parse(const QString &text)
    {
        QDomDocument document;
        document.setContent(text);
        return document;
    }

private slots:
    void answerRoundTrip()
    {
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
        QCOMPARE(text.count('\n'), 4);
        QVERIFY(text.startsWith("<ControlProtocol "));
        QVERIFY(text.contains("\n <Beep/>\n"));
        QVERIFY(text.endsWith("</ControlProtocol>\n"));
    }

    void errorCode_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("code");
        QTest::newRow("success") << "0" << 0;
        QTest::newRow("largest") << "255" << 255;
        QTest::newRow("past 8 bits is no success") << "256" << 255;
        QTest::newRow("negative driver code") << "-16" << 255;
        QTest::newRow("not a number") << "abc" << 0;
        QTest::newRow("missing") << "" << 0;
    }

    void errorCode()
    {
        QFETCH(QString, id);
        QFETCH(int, code);
        const QString text = QString("<ControlProtocol><error id=\"%1\" text=\"t\"/></ControlProtocol>").arg(id);
        const ControlAnswer read = QControlProtocol::parseAnswer(parse(text));
        QCOMPARE(int(read.errorId), code);
        QVERIFY(read.command.isEmpty());
    }

    void parseStopsAtFirstNonElement()
    {
        const ControlAnswer read = QControlProtocol::parseAnswer(
            parse("<ControlProtocol><!--c--><error id=\"5\" text=\"t\"/><X a=\"1\"/></ControlProtocol>"));
        QCOMPARE(read.errorId, quint8(0));
        QVERIFY(read.command.isEmpty());
        QVERIFY(read.attributes.isEmpty());
    }

    void laterCommandElementWins()
    {
        const ControlAnswer read = QControlProtocol::parseAnswer(parse(
            "<ControlProtocol><error id=\"0\" text=\"\"/><A a=\"1\" b=\"2\"/><B b=\"3\"/></ControlProtocol>"));
        QCOMPARE(read.command, QString("B"));
        const QControlProtocol::Attributes expected{{"a", "1"}, {"b", "3"}};
        QCOMPARE(read.attributes, expected);
    }
};

QTEST_APPLESS_MAIN(tst_QControlProtocol)
#include "tst_qcontrolprotocol.moc"
