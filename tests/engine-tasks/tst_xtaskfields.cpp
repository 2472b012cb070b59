/*
 * Tests the parsers in XTaskFields that turn text fields into scaled integers and ints, and the
 * cleaner that makes free text safe to write as one field. Each test pairs a `_data` table with a
 * body that runs every row through one function. `decimal` is checked on both the returned units
 * and the `inRange` flag, so rows can tell malformed input (0, in range) apart from overflow (0,
 * out of range).
 */
#include <QtTest>

#include "xtaskfields.h"

// Expected values are worked out by hand from the decimal digits; the rows
// marked "binary" are the ones a floating-point conversion gets wrong.
class tst_XTaskFields : public QObject
{
    Q_OBJECT

private slots:
    void decimal_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("scale");
        QTest::addColumn<qint64>("units");
        QTest::addColumn<bool>("inRange");

        // Money has two decimal places and quantity three: "0.29" gives 29 units and "+1.5" gives
        // 1500.
        const int money = XTaskFields::moneyScale;
        const int quantity = XTaskFields::quantityScale;
        QTest::newRow("binary 0.29") << "0.29" << money << qint64(29) << true;
        QTest::newRow("binary 19.99") << "19.99" << money << qint64(1999) << true;
        QTest::newRow("binary quantity 1.005") << "1.005" << quantity << qint64(1005) << true;
        // Digits past the scale are cut off, not rounded. "10.505" keeps "10.50" and gives 1050,
        // and "-1.999" gives -199, toward zero.
        QTest::newRow("extra digit dropped") << "10.505" << money << qint64(1050) << true;
        QTest::newRow("negative toward zero") << "-1.999" << money << qint64(-199) << true;
        QTest::newRow("whole number") << "5" << money << qint64(500) << true;
        QTest::newRow("blanks and line end") << "  10.50 \n" << money << qint64(1050) << true;
        QTest::newRow("plus sign") << "+1.5" << quantity << qint64(1500) << true;
        QTest::newRow("no whole digits") << ".5" << money << qint64(50) << true;
        QTest::newRow("trailing point") << "7." << money << qint64(700) << true;
        QTest::newRow("below one kopeck") << "0.009" << money << qint64(0) << true;
        QTest::newRow("leading zeros") << "000000000000000012.3" << money << qint64(1230) << true;
        // Any malformed field reads as 0 but still counts as in range. Only a value too large for
        // the units sets `inRange` to false.
        QTest::newRow("comma is no number") << "1,5" << money << qint64(0) << true;
        QTest::newRow("exponent is no number") << "1e3" << money << qint64(0) << true;
        QTest::newRow("empty") << "" << money << qint64(0) << true;
        QTest::newRow("point alone") << "." << money << qint64(0) << true;
        QTest::newRow("sign alone") << "-" << money << qint64(0) << true;
        QTest::newRow("sign and fraction") << "-.5" << money << qint64(-50) << true;
        QTest::newRow("two points") << "1.2.3" << money << qint64(0) << true;
        QTest::newRow("digits of another script") << "\u0661.5" << money << qint64(0) << true;
        QTest::newRow("text") << "abc" << money << qint64(0) << true;
        QTest::newRow("inner blank") << "1 000" << money << qint64(0) << true;
        // The limit is the 32-bit int range of the units. 21474836.47 at scale 2 is 2147483647,
        // one kopeck more is out, and the negative side reaches -2147483648.
        QTest::newRow("largest kopecks") << "21474836.47" << money << qint64(2147483647) << true;
        QTest::newRow("one past largest") << "21474836.48" << money << qint64(0) << false;
        QTest::newRow("smallest kopecks") << "-21474836.48" << money << qint64(-2147483648LL) << true;
        QTest::newRow("huge") << "99999999999999999999" << quantity << qint64(0) << false;
    }

    void decimal()
    {
        QFETCH(QString, field);
        QFETCH(int, scale);
        QFETCH(qint64, units);
        QFETCH(bool, inRange);
        const XTaskFields::Scaled result = XTaskFields::decimal(field, scale);
        QCOMPARE(result.units, units);
        QCOMPARE(result.inRange, inRange);
    }

    void integer_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("value");
        // `integer` trims blanks, tabs, CR and LF at both ends and accepts one sign. Anything
        // else, including a value outside 32 bits, gives 0.
        QTest::newRow("plain") << "12" << 12;
        QTest::newRow("blanks and sign") << " -7 " << -7;
        QTest::newRow("plus sign") << "+3" << 3;
        QTest::newRow("line end alone") << "\n" << 0;
        QTest::newRow("decimal point") << "1.5" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("hex is no decimal") << "0x10" << 0;
        QTest::newRow("largest") << "2147483647" << 2147483647;
        QTest::newRow("past 32 bits") << "2147483648" << 0;
        QTest::newRow("smallest") << "-2147483648" << int(-2147483647 - 1);
        QTest::newRow("one below smallest") << "-2147483649" << 0;
        QTest::newRow("more digits than 64 bits hold") << "99999999999999999999999" << 0;
        QTest::newRow("leading zeros") << "-0000000000000000000042" << -42;
        QTest::newRow("sign alone") << "-" << 0;
        QTest::newRow("two signs") << "+-1" << 0;
        QTest::newRow("inner blank") << "1 2" << 0;
        QTest::newRow("tab and CR LF around") << "\t5\r\n" << 5;
        QTest::newRow("digits of another script") << "\u0663" << 0;
    }

    void integer()
    {
        QFETCH(QString, field);
        QFETCH(int, value);
        QCOMPARE(XTaskFields::integer(field), value);
    }

    void freeText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("written");
        // `freeText` keeps printable text as it is, turns ';' into ',', and turns each control
        // character into a blank.
        QTest::newRow("plain text stays") << "Молоко 3,2%" << "Молоко 3,2%";
        QTest::newRow("no extra field") << "Milk; 1 l" << "Milk, 1 l";
        // CR LF becomes two blanks rather than one, so the length is kept.
        QTest::newRow("no extra line") << "two\r\nlines\nz;" << "two  lines z,";
        // The reader ends a line at a NUL, and the request leaves the other
        // controls out.
        QTest::newRow("NUL") << QString::fromUtf16(u"Хлеб\u0000белый", 10) << "Хлеб белый";
        // The explicit length keeps the embedded control characters, which a literal cut at a NUL
        // would lose.
        QTest::newRow("other controls and DEL")
            << QString::fromUtf16(u"\u0001a\tb\u001B\u001F\u007F", 7) << " a b   ";
        QTest::newRow("past DEL stays") << "\u0080\u00A0\u2028" << "\u0080\u00A0\u2028";
    }

    void freeText()
    {
        QFETCH(QString, text);
        QFETCH(QString, written);
        QCOMPARE(XTaskFields::freeText(text), written);
        // Written as a field, the text reads back as exactly one field.
        QCOMPARE(QString("p;" + XTaskFields::freeText(text) + ";\n").split(';').size(), 3);
        // Each character is replaced by exactly one other, so the written text is as long as the
        // input.
        QCOMPARE(XTaskFields::freeText(text).size(), text.size());
    }
};

QTEST_GUILESS_MAIN(tst_XTaskFields)
#include "tst_xtaskfields.moc"
