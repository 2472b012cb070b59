/*
 * Checks the byte frames that QShtrihCommands builds for the register, along with its checksum and
 * its masked hex logging. Each builder returns a complete frame, or an empty array when a sum is
 * out of range or the frame would exceed 255 content bytes. frames compares hex text, so a
 * mismatch shows byte by byte. A password set with setPassword changes only the frames of operator
 * commands.
 */
#include <QTextCodec>
#include <QtTest>

#include "hexbytes.h"
#include "qshtrihcommands.h"

// Expected frames are written out byte by byte from the register's frame
// layout: STX, LEN, command, password 58 (3A 00 00 00) unless noted, data,
// XOR checksum of LEN through the last data byte.
namespace {

QByteArray cp1251(const QString &text)
{
    // Texts go to the register in Windows-1251, one byte per Cyrillic letter, so "Молоко" becomes
    // six bytes.
    return QTextCodec::codecForName("Windows-1251")->fromUnicode(text);
}

QByteArray spaces(int count)
{
    // Text fields in the expected frames are filled with spaces to their fixed width. For example,
    // six text bytes plus 34 spaces make the 40 bytes of a sale text.
    return QByteArray(count, ' ');
}

} // namespace

class TestQShtrihCommands : public QObject
{
    Q_OBJECT

private slots:
    void frames_data();
    void frames();
    void refusals_data();
    void refusals();
    void longestFrames();
    void crc_data();
    void crc();
    void maskedHex();
};

void TestQShtrihCommands::frames_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("expected");

    const QShtrihCommands c;
    QShtrihCommands changed;
    // A builder with password 30, for the rows that compare operator and administrator frames.
    changed.setPassword(30);

    QTest::newRow("beep") << c.beep() << hexBytes("02 05 13 3A 00 00 00 2C");
    QTest::newRow("status") << c.getState() << hexBytes("02 05 11 3A 00 00 00 2E");
    QTest::newRow("sale: 1.500 x 49.99, section 1, tax 1")
        << c.sale(1500, 4999, 1, 1, 0, 0, 0, cp1251("Молоко"))
        << hexBytes("02 3C 80 3A 00 00 00 DC 05 00 00 00 87 13 00 00 00 01 01 00 00 00 CC EE EB EE EA EE")
               + spaces(34) + hexBytes("E8");
    // A text longer than the 40-byte field goes out whole and only lengthens the frame.
    QTest::newRow("sale: 45-byte text is not cut")
        << c.sale(1000, 100, 1, 0, 0, 0, 0, QByteArray(45, 'X'))
        << hexBytes("02 41 80 3A 00 00 00 E8 03 00 00 00 64 00 00 00 00 01 00 00 00 00")
               + QByteArray(45, 'X') + hexBytes("2D");
    QTest::newRow("close: four sums, discount -1, taxes")
        << c.closeCheck(cp1251("Спасибо"), -1, 10000, 2000, 0, 1, 1, 2, 3, 4)
        << hexBytes("02 47 85 3A 00 00 00 10 27 00 00 00 D0 07 00 00 00 00 00 00 00 00 01 00 00 00 00"
               " FF FF 01 02 03 04 D1 EF E0 F1 E8 E1 EE") + spaces(33) + hexBytes("F5");
    QTest::newRow("discount: empty text padded")
        << c.discountCheck(150, QByteArray(), 0, 0, 0, 0)
        << hexBytes("02 36 86 3A 00 00 00 96 00 00 00 00 00 00 00 00") + spaces(40) + hexBytes("1C");
    // Bold lines are padded to 20 bytes, while plain and font lines are padded to 40. "Итого" is 5
    // bytes plus 15 spaces.
    QTest::newRow("bold: padded to 20") << c.printTextLineBold(cp1251("Итого"), 0)
        << hexBytes("02 1A 12 3A 00 00 00 02 C8 F2 EE E3 EE") + spaces(15) + hexBytes("C9");
    QTest::newRow("line: control tape") << c.printTextLine(cp1251("Строка"), 1)
        << hexBytes("02 2E 17 3A 00 00 00 01 D1 F2 F0 EE EA E0") + spaces(34) + hexBytes("35");
    QTest::newRow("line in font 3: slip") << c.printTextLineFont("abc", 2, 3)
        << hexBytes("02 2F 2F 3A 00 00 00 04 03 61 62 63") + spaces(37) + hexBytes("7D");
    QTest::newRow("feed: 0 lines on the receipt") << c.feedDocument(0, 0) << hexBytes("02 07 29 3A 00 00 00 02 01 17");
    // qint8(200) is -56. As with 0 lines, the frame carries a count of 1.
    QTest::newRow("feed: 200 lines read as negative, slip") << c.feedDocument(qint8(200), 2)
        << hexBytes("02 07 29 3A 00 00 00 04 01 11");
    QTest::newRow("feed: control tape") << c.feedDocument(5, 1) << hexBytes("02 07 29 3A 00 00 00 01 05 10");
    // A document type the builder does not know goes to the control tape, just as type 1 does.
    QTest::newRow("feed: unknown type to control tape") << c.feedDocument(5, 7) << hexBytes("02 07 29 3A 00 00 00 01 05 10");
    QTest::newRow("cash in 1.00") << c.cashIn(100) << hexBytes("02 0A 50 3A 00 00 00 64 00 00 00 00 04");
    // Sums take five bytes, so (1 << 40) - 1 is the largest, and its frame carries five FF bytes.
    QTest::newRow("cash in: largest 40-bit sum") << c.cashIn((Q_INT64_C(1) << 40) - 1)
        << hexBytes("02 0A 50 3A 00 00 00 FF FF FF FF FF 9F");
    QTest::newRow("not cleared sum") << c.getNotClearedSumma() << hexBytes("02 06 62 3A 00 00 00 00 5E");
    QTest::newRow("money register 241") << c.getMoneyReg(241) << hexBytes("02 06 1A 3A 00 00 00 F1 D7");
    QTest::newRow("full cut") << c.cutCheck(1) << hexBytes("02 06 25 3A 00 00 00 01 18");
    // Raster data is padded to 40 with zero bytes, not spaces.
    QTest::newRow("raster line padded with zeros") << c.loadImageLine(7, hexBytes("AA 55"))
        << hexBytes("02 2E C0 3A 00 00 00 07 AA 55") + QByteArray(38, '\0') + hexBytes("2C");
    // Tag 1008 goes out as F0 03 and the length as 03 00. Only the first 3 of the 6 bytes are
    // sent.
    QTest::newRow("TLV: only the first length bytes") << c.setTLV(1008, 3, "abcdef")
        << hexBytes("02 0D FF 0C 3A 00 00 00 F0 03 03 00 61 62 63 54");
    // Correction kinds map to a type byte: 3 becomes 4, and 9 becomes 1.
    QTest::newRow("correction kind 3 is type 4") << c.correctionCheck(12345, 3)
        << hexBytes("02 0C FF 36 3A 00 00 00 39 30 00 00 00 04 F2");
    QTest::newRow("correction kind 9 is type 1") << c.correctionCheck(12345, 9)
        << hexBytes("02 0C FF 36 3A 00 00 00 39 30 00 00 00 01 F7");
    QTest::newRow("find document 258") << c.findFiscalDocument(258)
        << hexBytes("02 0A FF 0A 3A 00 00 00 02 01 00 00 C6");
    // Table values are sent at their own length, without padding.
    QTest::newRow("table write, not padded") << c.writeTable(2, 30, 2, cp1251("Иванов"))
        << hexBytes("02 0F 1E 3A 00 00 00 02 1E 00 02 C8 E2 E0 ED EE E2 1E");
    // After a password change operator frames follow it, administrator frames do not.
    QTest::newRow("operator password 30") << changed.beep() << hexBytes("02 05 13 1E 00 00 00 08");
    QTest::newRow("operator password 30, extended") << changed.openSessionFN()
        << hexBytes("02 06 FF 0B 1E 00 00 00 EC");
    QTest::newRow("admin keeps 58: storage status") << changed.getFnStatus() << hexBytes("02 06 FF 01 3A 00 00 00 C2");
    QTest::newRow("admin keeps 58: correction") << changed.correctionCheck(12345, 3)
        << hexBytes("02 0C FF 36 3A 00 00 00 39 30 00 00 00 04 F2");
    QTest::newRow("admin keeps 58: table write") << changed.writeTable(2, 30, 2, cp1251("Иванов"))
        << hexBytes("02 0F 1E 3A 00 00 00 02 1E 00 02 C8 E2 E0 ED EE E2 1E");
}

void TestQShtrihCommands::frames()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, expected);
    // Comparing hex text makes a failing row print both frames byte by byte.
    QCOMPARE(frame.toHex(' '), expected.toHex(' '));
}

void TestQShtrihCommands::refusals_data()
{
    QTest::addColumn<QByteArray>("frame");
    const QShtrihCommands c;
    // One past the largest five-byte sum.
    const qint64 tooBig = Q_INT64_C(1) << 40;
    QTest::newRow("negative cash in") << c.cashIn(-1);
    QTest::newRow("cash out past 40 bits") << c.cashOut(tooBig);
    QTest::newRow("negative quantity") << c.sale(-1000, 100, 1, 0, 0, 0, 0, "x");
    QTest::newRow("price past 40 bits") << c.returnSale(1000, tooBig, 1, 0, 0, 0, 0, "x");
    QTest::newRow("negative fourth payment") << c.closeCheck("", 0, 100, 0, 0, -5, 0, 0, 0, 0);
    QTest::newRow("negative discount sum") << c.discountCheck(-150, "", 0, 0, 0, 0);
    QTest::newRow("negative correction") << c.correctionCheck(-1, 0);
    // 250 text bytes plus the command, password and flag make 256 content bytes, one more than LEN
    // can count. The 249 bytes in longestFrames give exactly 255.
    QTest::newRow("line of 256 content bytes") << c.printTextLine(QByteArray(250, 'a'), 0);
    // Two command bytes, the password, tag, length and 246 data bytes also make 256.
    QTest::newRow("TLV of 256 content bytes") << c.setTLV(1, 246, QByteArray(246, 'b'));
    QTest::newRow("sale text too long") << c.sale(1, 1, 1, 0, 0, 0, 0, QByteArray(300, 'c'));
}

void TestQShtrihCommands::refusals()
{
    QFETCH(QByteArray, frame);
    // A refused command yields an empty frame rather than a cut one.
    QVERIFY(frame.isEmpty());
}

void TestQShtrihCommands::longestFrames()
{
    // 255 content bytes is the most LEN can count: still built.
    const QShtrihCommands c;
    const QByteArray line = c.printTextLine(QByteArray(249, 'a'), 0);
    // 255 content bytes plus STX, LEN and the checksum give 258.
    QCOMPARE(line.size(), 258);
    QCOMPARE(line.left(8).toHex(' '), hexBytes("02 FF 17 3A 00 00 00 02").toHex(' '));
    QCOMPARE(quint8(line.back()), quint8(0xB1));

    const QByteArray tlv = c.setTLV(1, 245, QByteArray(245, 'b'));
    QCOMPARE(tlv.size(), 258);
    QCOMPARE(tlv.left(12).toHex(' '), hexBytes("02 FF FF 0C 3A 00 00 00 01 00 F5 00").toHex(' '));
    QCOMPARE(quint8(tlv.back()), quint8(0xA0));
}

void TestQShtrihCommands::crc_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("expected");
    // crc XORs the bytes and skips an STX only when it comes first: 05 ^ 11 = 14.
    QTest::newRow("leading STX left out") << hexBytes("02 05 11") << 0x14;
    // Here the 02 is not first, so it counts: 05 ^ 02 = 07.
    QTest::newRow("STX only counts first") << hexBytes("05 02") << 0x07;
    // 03 ^ 11 ^ 00 ^ 1E = 0C. The same function checks the bytes of a received answer.
    QTest::newRow("received answer without its checksum") << hexBytes("02 03 11 00 1E") << 0x0C;
    // An empty input gives 0.
    QTest::newRow("empty") << QByteArray() << 0;
}

void TestQShtrihCommands::crc()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, expected);
    QCOMPARE(int(QShtrihCommands::crc(bytes)), expected);
}

void TestQShtrihCommands::maskedHex()
{
    const QShtrihCommands c;
    // The four password bytes are masked wherever they sit: after a one-byte command, or after FF
    // and the second command byte.
    QCOMPARE(QShtrihCommands::maskedHex(c.beep()), QStringLiteral("02 05 13 ** ** ** ** 2C"));
    QCOMPARE(QShtrihCommands::maskedHex(c.getFnStatus()), QStringLiteral("02 06 FF 01 ** ** ** ** C2"));
    // The frame log line carries the mask as well.
    QTest::ignoreMessage(QtDebugMsg, "CMD=02 05 11 ** ** ** ** 2E");
    // getState logs its own masked frame when it builds it; the returned frame is not needed.
    c.getState();
}

QTEST_GUILESS_MAIN(TestQShtrihCommands)
#include "tst_qshtrihcommands.moc"
