/*
 * Drives a running recording core with LoadImage requests over its control connection and checks
 * the plug-in calls it makes for each picture. Each picture is encoded as PNG or BMP and sent as
 * base64 inside the request. The expected calls are one loadImageLine trace per row, carrying the
 * row number and the row's dots as hex. The data rows cover scaling, the grey threshold, a second
 * format and the wrap of row numbers. A second core refuses row 10, which shows that the rows stop
 * there.
 */
#include "corefixture.h"

#include <QBuffer>
#include <QImage>
#include <QtTest>

namespace {

// Builds a full request whose Image attribute is the base64 of the encoded picture; the format
// defaults to PNG.
QByteArray pictureRequest(const QImage &picture, const char *format = "PNG")
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, format);
    // Line breaks, as mail-style encoders put them, are skipped by the core.
    QByteArray base64 = bytes.toBase64();
    // Inserting at 76 and stepping by 78 skips the two bytes just inserted, so each line holds 76
    // characters: a 200-character text gets breaks at 76 and at 154.
    for (int i = 76; i < base64.size(); i += 78)
        base64.insert(i, "\r\n");
    // Written as character references, the breaks survive XML parsing, whereas a literal CR or LF
    // inside an attribute value would be normalised to a space.
    return requestText(QStringLiteral("<LoadImage Image=\"%1\"/>")
                       .arg(QString::fromLatin1(base64).replace("\r\n", "&#13;&#10;")));
}

QImage filled(int width, int height, QRgb colour)
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(colour);
    return picture;
}

// Formats one expected trace line; the dots are two hex digits per byte, so a 40-byte row gives 80
// digits.
QString row(int number, const QByteArray &dots)
{
    return QStringLiteral("loadImageLine;lineNumber=%1;dots=%2")
            .arg(number).arg(QString::fromLatin1(dots.toHex()));
}

QStringList rows(int count, const QByteArray &dots)
{
    QStringList result;
    for (int y = 0; y < count; ++y)
        result << row(y & 0xFF, dots);
    return result;
}

// Dots 0..13: black, grey 127, grey 128, white, then black at dot 9 only.
QImage thresholdRow()
{
    // The background is white, so only the pixels set below can give black dots; the expected row
    // has 127 black and 128 white, which puts the threshold between them.
    QImage picture = filled(14, 1, qRgb(255, 255, 255));
    picture.setPixel(0, 0, qRgb(0, 0, 0));
    picture.setPixel(1, 0, qRgb(127, 127, 127));
    picture.setPixel(2, 0, qRgb(128, 128, 128));
    picture.setPixel(9, 0, qRgb(0, 0, 0));
    return picture;
}

} // namespace

// Two cores run for the whole test: one accepts every row, and the other's extra configuration
// makes it refuse row 10.
class tst_CoreImage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pictures_data();
    void pictures();
    void stopsAtFirstRefusedRow();
    void logLines();

private:
    RecordingCore core;
    // Only stopsAtFirstRefusedRow uses this core, so its whole trace can be counted without a
    // baseline.
    RecordingCore refusingCore{QStringLiteral("recordingFailImageLine=\"10\"")};
};

// Both cores must be up before any test runs; a failed start prints the core's output.
void tst_CoreImage::initTestCase()
{
    QVERIFY2(core.start(), qPrintable(core.output()));
    QVERIFY2(refusingCore.start(), qPrintable(refusingCore.output()));
}

void tst_CoreImage::pictures_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QStringList>("calls");

    // Forty bytes make a 320-dot row, eight dots per byte, with the first dot in the lowest bit.
    const QByteArray allBlack(40, '\xff');
    QByteArray hundredDots(40, '\0');
    // 100 dots: 12 full bytes cover dots 0..95, and 0x0f sets bits 0..3 for dots 96..99.
    hundredDots.replace(0, 12, QByteArray(12, '\xff'));
    hundredDots[12] = '\x0f';
    // Dots 0 and 1 give 0x03 in byte 0; dot 9 is bit 1 of byte 1, which gives 0x02.
    QByteArray thresholdDots(40, '\0');
    thresholdDots[0] = '\x03';
    thresholdDots[1] = '\x02';

    // A 640 by 100 black picture is expected as 50 rows of 320 dots, halved in both directions.
    QTest::newRow("640x100 black, halved") << pictureRequest(filled(640, 100, qRgb(0, 0, 0)))
                                           << rows(50, allBlack);
    QTest::newRow("100x1 black") << pictureRequest(filled(100, 1, qRgb(0, 0, 0)))
                                 << QStringList{row(0, hundredDots)};
    QTest::newRow("white") << pictureRequest(filled(320, 2, qRgb(255, 255, 255)))
                           << rows(2, QByteArray(40, '\0'));
    QTest::newRow("threshold at mid-grey") << pictureRequest(thresholdRow())
                                           << QStringList{row(0, thresholdDots)};
    QTest::newRow("BMP") << pictureRequest(filled(100, 1, qRgb(0, 0, 0)), "BMP")
                         << QStringList{row(0, hundredDots)};
    // At 8 dots wide, only the first byte of each 40-byte row is black.
    QTest::newRow("300 rows wrap the row number")
            << pictureRequest(filled(8, 300, qRgb(0, 0, 0)))
            << rows(300, QByteArray(1, '\xff') + QByteArray(39, '\0'));
}

void tst_CoreImage::pictures()
{
    QFETCH(QByteArray, request);
    QFETCH(QStringList, calls);

    // The shared core keeps every earlier trace line, so only the lines after this count belong to
    // this request.
    const int before = core.traceLines().size();
    CoreExchange how;
    how.pieces = {request};
    const ControlAnswer answer = readAnswer(exchange(core.port(), how));
    QCOMPARE(core.traceLines().mid(before), calls);
    // The answer of the last row is the request's answer.
    QCOMPARE(answer.errorId, quint8(0));
    // The expected number is cut out of the last call: "loadImageLine;lineNumber=43;dots=..."
    // gives "43", which is the last row of the 300-row case.
    QCOMPARE(answer.attributes.value("lineNumber"), calls.last().section('=', 1, 1).section(';', 0, 0));
}

void tst_CoreImage::stopsAtFirstRefusedRow()
{
    CoreExchange how;
    how.pieces = {pictureRequest(filled(320, 40, qRgb(0, 0, 0)))};
    const ControlAnswer parsed = readAnswer(exchange(refusingCore.port(), how));
    QCOMPARE(parsed.errorId, quint8(1));
    QCOMPARE(parsed.errorText, QStringLiteral("refused"));
    // Rows 0 to 10 are sent, eleven in all, and none follow the refused row.
    QCOMPARE(refusingCore.traceLines().filter("loadImageLine").size(), 11);
    QVERIFY(refusingCore.traceLines().last().startsWith("loadImageLine;lineNumber=10;"));
}

void tst_CoreImage::logLines()
{
    CoreExchange how;
    how.pieces = {pictureRequest(filled(100, 1, qRgb(0, 0, 0)))};
    // Only output after this offset is searched, so log lines from earlier tests do not count.
    const int start = core.output().size();
    exchange(core.port(), how);
    // This is valid base64 but not a picture, which produces the last expected line.
    how.pieces = {requestText("<LoadImage Image=\"AAAA\"/>")};
    exchange(core.port(), how);

    const QStringList lines = {"|image width= 100\n", "|Bytes from line= ", "|line= 40\n",
                               "|Can-t load image!\n"};
    // The log arrives on its own schedule, so the test waits for the last line before it checks
    // the order of all four.
    QTRY_VERIFY_WITH_TIMEOUT(core.output().mid(start).contains(lines.last()), coreOutputWaitMs);
    QCOMPARE(missingInOrder(core.output().mid(start), lines), QString());
}

QTEST_GUILESS_MAIN(tst_CoreImage)

#include "tst_coreimage.moc"
