#include "hostilexml.h"

#include <QTest>
#include <QTextCodec>

namespace HostileXml {

namespace {

QString nesting(int levels)
{
    return QStringLiteral("<a>").repeated(levels) + QStringLiteral("</a>").repeated(levels);
}

QByteArray utf16(const QString &text)
{
    return QTextCodec::codecForName("UTF-16LE")->fromUnicode(text);
}

// A document type declared before the root, after the XML declaration
// where the text has one.
QString withDocumentType(const QString &text, const QString &declaration)
{
    const int afterXmlDeclaration =
        text.startsWith(QLatin1String("<?xml")) ? text.indexOf(QLatin1String("?>")) + 2 : 0;
    return QString(text).insert(afterXmlDeclaration, declaration);
}

} // namespace

void addRows(const Shape &shape)
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("refused");

    const QString deep = shape.text.arg(nesting(kDeep));
    QTest::newRow("plain nesting") << deep.toUtf8() << true;
    QTest::newRow("nesting behind an undeclared entity")
        << shape.text.arg(QStringLiteral("&x;") + nesting(kDeep)).toUtf8() << true;
    QTest::newRow("nesting behind a control character")
        << shape.text.arg(QChar(0x01) + nesting(kDeep)).toUtf8() << true;
    QTest::newRow("nesting in UTF-16 with a byte-order mark") << utf16(QChar(0xFEFF) + deep) << true;
    // Told by its first bytes, "<" and a zero.
    QTest::newRow("nesting in UTF-16 without a byte-order mark") << utf16(deep) << true;
    const int room = shape.limit - shape.depthAt;
    QTest::newRow("at the limit") << shape.text.arg(nesting(room)).toUtf8() << false;
    QTest::newRow("one past the limit") << shape.text.arg(nesting(room + 1)).toUtf8() << true;
    // Shallow, but its declarations alone could hold a parser for minutes.
    QTest::newRow("document type declared")
        << withDocumentType(shape.text.arg(QString()),
                            QStringLiteral("<!DOCTYPE r [<!ENTITY e \"x\">]>")).toUtf8()
        << true;
}

} // namespace HostileXml
