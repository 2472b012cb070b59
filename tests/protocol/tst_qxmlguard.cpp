// The one way in for XML from outside: what it refuses, and that what it
// takes comes out as the DOM parser alone builds it.
#include "hostilexml.h"
#include "qxmlguard.h"
#include "smallstack.h"

#include <QDomDocument>
#include <QTextCodec>
#include <QtTest>

namespace {

QByteArray encoded(const char *codec, const QString &text)
{
    return QTextCodec::codecForName(codec)->fromUnicode(text);
}

} // namespace

class tst_QXmlGuard : public QObject
{
    Q_OBJECT

private slots:
    void refusal_data();
    void refusal();
    void documentType_data();
    void documentType();
    void sameDocumentAsTheParser_data();
    void sameDocumentAsTheParser();
};

void tst_QXmlGuard::refusal_data()
{
    HostileXml::addRows({QStringLiteral("<r><s>%1</s></r>"), 2, 5});
}

// The text as it came and the bytes as they came: the parser never gets
// either when it nests past the limit, whatever it hides that behind.
void tst_QXmlGuard::refusal()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, refused);
    const auto results = onSmallStack([&input] {
        QDomDocument fromText;
        QDomDocument fromBytes;
        const bool textTaken = QXmlGuard::setContent(&fromText, QString::fromUtf8(input), 5).acceptable();
        const bool bytesTaken = QXmlGuard::setContent(&fromBytes, input, 5).acceptable();
        return std::make_pair(textTaken && !fromText.isNull(), bytesTaken && !fromBytes.isNull());
    });
    QCOMPARE(results.first, !refused);
    QCOMPARE(results.second, !refused);
}

void tst_QXmlGuard::documentType_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("refused");

    QTest::newRow("declared entity")
        << QStringLiteral("<!DOCTYPE r [<!ENTITY e \"ж<i>и</i>\">]><r>&e;</r>") << true;
    QTest::newRow("name only") << QStringLiteral("<!DOCTYPE r><r/>") << true;
    QTest::newRow("behind the declaration, comments, instructions and white space")
        << QStringLiteral("\xFEFF<?xml version=\"1.0\"?>\r\n<!-- a -->\t<?p d?>\n<!DOCTYPE r><r/>")
        << true;
    QTest::newRow("in small letters") << QStringLiteral("<!doctype r><r/>") << true;
    QTest::newRow("in a comment") << QStringLiteral("<!-- <!DOCTYPE r> --><r/>") << false;
    QTest::newRow("in a section of text") << QStringLiteral("<r><![CDATA[<!DOCTYPE r>]]></r>") << false;
    // Each a name of its own: none of them ends the look-over early.
    QString attributes;
    for (int i = 0; i < 60000; ++i)
        attributes += QStringLiteral("<!ATTLIST r a%1 CDATA \"v\">").arg(i);
    QTest::newRow("60,000 attribute declarations")
        << QStringLiteral("<!DOCTYPE r [%1]><r/>").arg(attributes) << true;
}

// No declared document type reaches either parser, wherever it stands in the
// prolog; the same words elsewhere are only text.
void tst_QXmlGuard::documentType()
{
    QFETCH(QString, text);
    QFETCH(bool, refused);
    QDomDocument document;
    const QXmlGuard::Result result = QXmlGuard::setContent(&document, text);
    QCOMPARE(result.acceptable(), !refused);
    QCOMPARE(document.isNull(), refused);
    QCOMPARE(QXmlGuard::setContent(&document, text.toUtf8()).acceptable(), !refused);
}

void tst_QXmlGuard::sameDocumentAsTheParser_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("taken");

    const QString answer = QStringLiteral(
        "<ControlProtocol messageType=\"answer\">\n <error id=\"0\" text=\"Ошибок нет\"/>\n"
        " <getDeviceStatus isOnline=\"1\" modeFR=\"2\"/>\n</ControlProtocol>\n");
    QTest::newRow("answer as the core writes it") << answer.toUtf8() << true;
    QTest::newRow("white space, text and CDATA")
        << QByteArray("<r>\n  <a> x </a>  <![CDATA[ <b>&amp; ]]>\r\n\t<c/>  y\r\n</r>") << true;
    QTest::newRow("references in text and attributes")
        << QByteArray("<r t=\"a&amp;b&#10;&#x416;&quot;\" u='&apos;'>&lt;&gt;&#1078; &#x1F600;</r>") << true;
    QTest::newRow("comment and processing instruction")
        << QByteArray("<?xml version=\"1.0\"?><!--a--><r><?p d?><!-- b --></r><!--c-->") << true;
    QTest::newRow("UTF-8 with a byte-order mark") << "\xEF\xBB\xBF" + answer.toUtf8() << true;
    QTest::newRow("UTF-16 without a byte-order mark") << encoded("UTF-16LE", answer) << true;
    QTest::newRow("UTF-16 big-endian without a byte-order mark")
        << encoded("UTF-16BE", answer) << true;
    QTest::newRow("windows-1251 by its declaration")
        << encoded("windows-1251",
                   QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>") + answer)
        << true;
    // The parser takes neither: a byte-order mark of UTF-16 stays in its text.
    QTest::newRow("UTF-16 with a byte-order mark")
        << encoded("UTF-16LE", QChar(0xFEFF) + answer) << false;
    QTest::newRow("not XML") << QByteArray("Connection refused") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

// Bytes are decoded as the parser decodes them, and what the guard takes
// the parser builds exactly as it would on its own.
void tst_QXmlGuard::sameDocumentAsTheParser()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, taken);

    QDomDocument alone;
    QCOMPARE(alone.setContent(input), taken);
    QDomDocument guarded;
    QCOMPARE(QXmlGuard::setContent(&guarded, input).acceptable(), taken);
    QCOMPARE(guarded.toString(-1), alone.toString(-1));
    QCOMPARE(guarded.toString(1), alone.toString(1));

    const QString text = QString::fromUtf8(input);
    QDomDocument aloneFromText;
    const bool textTaken = aloneFromText.setContent(text);
    QDomDocument guardedFromText;
    QCOMPARE(QXmlGuard::setContent(&guardedFromText, text).acceptable(), textTaken);
    QCOMPARE(guardedFromText.toString(-1), aloneFromText.toString(-1));
}

QTEST_GUILESS_MAIN(tst_QXmlGuard)
#include "tst_qxmlguard.moc"
