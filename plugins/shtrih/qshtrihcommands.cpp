/*
 * Builds the register's request frames through the private Frame accumulator. operatorFrame or
 * adminFrame seeds it with the command code and the matching password, each public method chains
 * its data fields in a fixed order, and finish wraps the content through finishFrame into STX,
 * LEN, content and checksum. A field that cannot be encoded marks the Frame invalid but the chain
 * goes on, so the failure shows only as the empty array finish returns. The operator password can
 * change through setPassword, while correction, FN status, fiscal document search and table writes
 * use the administrator password fixed at construction.
 */
#include "qshtrihcommands.h"

#include <QDebug>
#include <QStringList>

namespace {

// Command codes of the register. Extended commands are sent as 0xFF followed
// by the low byte.
enum Command : quint16 {
    CmdGetState = 0x11,
    CmdPrintBold = 0x12,
    CmdBeep = 0x13,
    CmdPrintLine = 0x17,
    CmdGetMoneyReg = 0x1A,
    CmdGetOperReg = 0x1B,
    CmdWriteTable = 0x1E,
    CmdCut = 0x25,
    CmdOpenCashBox = 0x28,
    CmdFeed = 0x29,
    CmdPrintFont = 0x2F,
    CmdXReport = 0x40,
    CmdZReport = 0x41,
    CmdSectionsReport = 0x42,
    CmdCashIn = 0x50,
    CmdCashOut = 0x51,
    CmdPrintClishe = 0x52,
    CmdPrintReklama = 0x54,
    CmdNotClearedSumma = 0x62,
    CmdSale = 0x80,
    CmdBuy = 0x81,
    CmdReturnSale = 0x82,
    CmdReturnBuy = 0x83,
    CmdCloseCheck = 0x85,
    CmdDiscount = 0x86,
    CmdCancelCheck = 0x88,
    CmdSubTotal = 0x89,
    CmdRepeatDocument = 0x8C,
    CmdContinuePrint = 0xB0,
    CmdLoadImageLine = 0xC0,
    CmdPrintImage = 0xC1,
    CmdOpenSession = 0xE0,
    // Extended codes keep their sub-code in the low byte; the Frame constructor writes 0xFF and
    // then only that byte, so 0xFF0A goes on the line as FF 0A.
    CmdFnStatus = 0xFF01,
    CmdFindFiscalDocument = 0xFF0A,
    CmdOpenSessionFN = 0xFF0B,
    CmdSetTLV = 0xFF0C,
    CmdStartCorrection = 0xFF35,
    CmdCorrection = 0xFF36,
};

// Also the byte maskedHex looks for at frame offset 2 to move the password mask one byte to the
// right.
constexpr quint8 kExtendedCommand = 0xFF;

// Field widths of the register's documents.
constexpr int kTextWidth = 40;
// Used only by printTextLineBold.
constexpr int kBoldTextWidth = 20;
// Bytes of dots in one image row sent by loadImageLine; shorter rows are filled with zero bytes.
constexpr int kRasterWidth = 40;
// Five bytes give the 40-bit range that MaxFieldMoney bounds.
constexpr int kMoneyWidth = 5;

// Where the password sits in a frame: after STX, LEN and the command code
// (one byte more for extended commands).
constexpr int kPasswordOffset = 3;
constexpr int kPasswordLength = 4;

// Writes the low width bytes of value, least significant first; higher bits are dropped. Example:
// 10000 (0x2710) at width 5 gives 10 27 00 00 00.
QByteArray littleEndian(quint64 value, int width)
{
    QByteArray bytes;
    for (int i = 0; i < width; ++i)
        bytes.append(char((value >> (8 * i)) & 0xFF));
    return bytes;
}

} // namespace

// Accumulates the content of one frame: command code, password and data,
// remembering whether a field could not be encoded.
class QShtrihCommands::Frame
{
public:
    // Content always starts with at least five bytes: the code and a four-byte password, plus the
    // 0xFF prefix for an extended code.
    Frame(quint16 code, quint32 password)
    {
        if (code > 0xFF)
            m_bytes.append(char(kExtendedCommand));
        m_bytes.append(char(code & 0xFF));
        m_bytes.append(littleEndian(password, kPasswordLength));
    }

    Frame &u8(quint8 value)
    {
        m_bytes.append(char(value));
        return *this;
    }

    Frame &u16(quint16 value) { return little(value, 2); }
    Frame &u32(quint32 value) { return little(value, 4); }

    // Money in kopecks and quantities in thousandths: 40 bits, never negative.
    Frame &money(qint64 value)
    {
        // Zero passes, so a zero sum or quantity is encoded. Example: 1.5 units are 1500
        // thousandths, bytes DC 05 00 00 00.
        if (value < 0 || value > MaxFieldMoney) {
            qWarning() << "Сумма или количество вне допустимого диапазона:" << value;
            // The field is skipped rather than written, and the flag never returns to true, so
            // finish gives an empty array whatever fields follow.
            m_valid = false;
            return *this;
        }
        return little(quint64(value), kMoneyWidth);
    }

    // Texts are padded to their field; a longer text is kept whole.
    Frame &padded(const QByteArray &bytes, int width, char fill)
    {
        // No truncation: a text longer than its width lengthens the frame, and one that pushes the
        // content past MaxContentLength makes finish return empty. An item line's fixed fields
        // take 20 bytes, so its text can be at most 235 bytes.
        m_bytes.append(bytes);
        if (bytes.size() < width)
            m_bytes.append(QByteArray(width - bytes.size(), fill));
        return *this;
    }

    Frame &raw(const QByteArray &bytes)
    {
        m_bytes.append(bytes);
        return *this;
    }

    QByteArray finish()
    {
        // Invalid fields are checked first, so a half-encoded command is never framed; both
        // failures give the empty array callers treat as nothing to send.
        if (!m_valid || !finishFrame(m_bytes))
            return QByteArray();
        // Logged after framing, so maskedHex sees the STX and LEN layout its offsets count from.
        qDebug().noquote() << "CMD=" + maskedHex(m_bytes);
        return m_bytes;
    }

private:
    Frame &little(quint64 value, int width)
    {
        m_bytes.append(littleEndian(value, width));
        return *this;
    }

    QByteArray m_bytes;
    bool m_valid = true;
};

// One device password seeds both; the administrator copy is const, so setPassword never changes
// frames built with adminFrame.
QShtrihCommands::QShtrihCommands(quint32 devicePassword, QObject *parent)
    : QObject(parent)
    , m_password(int(devicePassword))
    , m_adminPassword(devicePassword)
{
}

void QShtrihCommands::setPassword(int password)
{
    m_password = password;
}

int QShtrihCommands::password() const
{
    return m_password;
}

QByteArray QShtrihCommands::operatorPassword() const
{
    // The int is converted to unsigned first, so a negative operator password is sent as its
    // two's-complement bytes.
    return littleEndian(quint32(m_password), kPasswordLength);
}

QByteArray QShtrihCommands::adminPassword() const
{
    return littleEndian(m_adminPassword, kPasswordLength);
}

bool QShtrihCommands::finishFrame(QByteArray &frame)
{
    // LEN is one byte counting code, password and data, so content must be 1 to 255 bytes; empty
    // content is refused too.
    if (frame.isEmpty() || frame.size() > MaxContentLength) {
        qWarning() << "Команда длиной" << frame.size() << "байт не помещается в кадр";
        frame.clear();
        return false;
    }
    // LEN goes in before the checksum is taken, so the XOR covers LEN and content; STX is
    // prepended last and stays outside it. Example: getState with password 58 has content 11 3A 00
    // 00 00, LEN 05, checksum 05^11^3A = 2E, frame 02 05 11 3A 00 00 00 2E.
    frame.prepend(char(frame.size()));
    frame.append(char(crc(frame)));
    frame.prepend(char(STX));
    return true;
}

quint8 QShtrihCommands::crc(const QByteArray &bytes)
{
    quint8 sum = 0;
    for (int i = 0; i < bytes.size(); ++i) {
        // Skipping a leading STX lets one function check a received frame, which starts with STX,
        // and sign one being built, which starts with LEN; content from Frame is at least five
        // bytes, so its LEN is never 0x02.
        if (i == 0 && quint8(bytes.at(0)) == STX)
            continue;
        sum ^= quint8(bytes.at(i));
    }
    return sum;
}

QString QShtrihCommands::maskedHex(const QByteArray &frame)
{
    // Offsets count from the STX of a complete frame: the password sits at bytes 3 to 6, or 4 to 7
    // after an extended command's 0xFF. Example: 02 05 11 ** ** ** ** 2E.
    int first = kPasswordOffset;
    if (frame.size() > 2 && quint8(frame.at(2)) == kExtendedCommand)
        ++first;
    QStringList bytes;
    for (int i = 0; i < frame.size(); ++i) {
        if (i >= first && i < first + kPasswordLength)
            bytes << QStringLiteral("**");
        else
            bytes << QStringLiteral("%1").arg(quint8(frame.at(i)), 2, 16, QLatin1Char('0')).toUpper();
    }
    return bytes.join(QLatin1Char(' '));
}

quint8 QShtrihCommands::destinationFlags(int docType)
{
    // Every type other than 0 and 2, including 1 and out-of-range values, goes to the control
    // tape.
    switch (docType) {
    case 0:
        return 2; // receipt tape
    case 2:
        return 4; // slip document
    default:
        return 1; // control tape
    }
}

QShtrihCommands::Frame QShtrihCommands::operatorFrame(quint16 code) const
{
    // The operator password is read when the frame is built, so setPassword affects only frames
    // built afterwards.
    return Frame(code, quint32(m_password));
}

QShtrihCommands::Frame QShtrihCommands::adminFrame(quint16 code) const
{
    return Frame(code, m_adminPassword);
}

// Commands without data: content is the code and password alone, five bytes for a plain code and
// six for an extended one.
QByteArray QShtrihCommands::getState() const { return operatorFrame(CmdGetState).finish(); }
QByteArray QShtrihCommands::beep() const { return operatorFrame(CmdBeep).finish(); }
QByteArray QShtrihCommands::openSession() const { return operatorFrame(CmdOpenSession).finish(); }
QByteArray QShtrihCommands::openSessionFN() const { return operatorFrame(CmdOpenSessionFN).finish(); }
QByteArray QShtrihCommands::xReport() const { return operatorFrame(CmdXReport).finish(); }
QByteArray QShtrihCommands::zReport() const { return operatorFrame(CmdZReport).finish(); }
QByteArray QShtrihCommands::sectionsReport() const { return operatorFrame(CmdSectionsReport).finish(); }
QByteArray QShtrihCommands::cancelCheck() const { return operatorFrame(CmdCancelCheck).finish(); }
QByteArray QShtrihCommands::subTotal() const { return operatorFrame(CmdSubTotal).finish(); }
QByteArray QShtrihCommands::repeatDocument() const { return operatorFrame(CmdRepeatDocument).finish(); }
QByteArray QShtrihCommands::continuePrint() const { return operatorFrame(CmdContinuePrint).finish(); }
QByteArray QShtrihCommands::printClishe() const { return operatorFrame(CmdPrintClishe).finish(); }
QByteArray QShtrihCommands::printReklama() const { return operatorFrame(CmdPrintReklama).finish(); }
QByteArray QShtrihCommands::startCorrectionCheck() const { return adminFrame(CmdStartCorrection).finish(); }
QByteArray QShtrihCommands::getFnStatus() const { return adminFrame(CmdFnStatus).finish(); }

QByteArray QShtrihCommands::cutCheck(quint8 cutType) const
{
    return operatorFrame(CmdCut).u8(cutType).finish();
}

QByteArray QShtrihCommands::openCashBox(quint8 drawer) const
{
    return operatorFrame(CmdOpenCashBox).u8(drawer).finish();
}

QByteArray QShtrihCommands::setTLV(quint16 type, quint16 length, const QByteArray &data) const
{
    // Type and length go as two little-endian bytes each; data beyond length bytes is dropped.
    return operatorFrame(CmdSetTLV).u16(type).u16(length).raw(data.left(length)).finish();
}

QByteArray QShtrihCommands::correctionCheck(qint64 sum, int kind) const
{
    // Correction kinds 0..3 are the register's types 1..4.
    const quint8 type = (kind >= 0 && kind <= 3) ? quint8(kind + 1) : 1;
    // A kind outside 0..3 is sent as type 1; a negative or over-range sum leaves the frame empty.
    return adminFrame(CmdCorrection).money(sum).u8(type).finish();
}

QByteArray QShtrihCommands::findFiscalDocument(quint32 number) const
{
    // The document number goes as four little-endian bytes under the administrator password.
    return adminFrame(CmdFindFiscalDocument).u32(number).finish();
}

QByteArray QShtrihCommands::feedDocument(qint8 lines, int docType) const
{
    // The register feeds at least one line.
    const quint8 count = lines <= 0 ? 1 : quint8(lines);
    // lines is signed, so at most 127 can be asked for; zero and negative counts were turned into
    // 1 above.
    return operatorFrame(CmdFeed).u8(destinationFlags(docType)).u8(count).finish();
}

QByteArray QShtrihCommands::cashIn(qint64 sum) const
{
    // Sum in kopecks; a negative sum or one above MaxFieldMoney gives an empty frame, as in
    // cashOut.
    return operatorFrame(CmdCashIn).money(sum).finish();
}

QByteArray QShtrihCommands::cashOut(qint64 sum) const
{
    return operatorFrame(CmdCashOut).money(sum).finish();
}

QByteArray QShtrihCommands::getNotClearedSumma() const
{
    return operatorFrame(CmdNotClearedSumma).u8(0).finish();
}

QByteArray QShtrihCommands::getMoneyReg(quint8 number) const
{
    // number picks the register and is sent as a single byte.
    return operatorFrame(CmdGetMoneyReg).u8(number).finish();
}

QByteArray QShtrihCommands::getOperReg(quint8 number) const
{
    return operatorFrame(CmdGetOperReg).u8(number).finish();
}

QByteArray QShtrihCommands::itemLine(quint16 code, qint64 quantity, qint64 price,
                                     quint8 department, quint8 tax1, quint8 tax2, quint8 tax3,
                                     quint8 tax4, const QByteArray &text) const
{
    // Field order is fixed: quantity in thousandths, price in kopecks, department, four tax bytes,
    // then text padded to 40. With a text up to 40 bytes the content is 60 bytes; a price of
    // 100.00 is 10000 kopecks, bytes 10 27 00 00 00.
    return operatorFrame(code)
        .money(quantity)
        .money(price)
        .u8(department)
        .u8(tax1).u8(tax2).u8(tax3).u8(tax4)
        .padded(text, kTextWidth, ' ')
        .finish();
}

QByteArray QShtrihCommands::sale(qint64 quantity, qint64 price, quint8 department, quint8 tax1,
                                 quint8 tax2, quint8 tax3, quint8 tax4, const QByteArray &text) const
{
    // sale, buy, returnSale and returnBuy differ only in the command code passed to itemLine.
    return itemLine(CmdSale, quantity, price, department, tax1, tax2, tax3, tax4, text);
}

QByteArray QShtrihCommands::buy(qint64 quantity, qint64 price, quint8 department, quint8 tax1,
                                quint8 tax2, quint8 tax3, quint8 tax4, const QByteArray &text) const
{
    return itemLine(CmdBuy, quantity, price, department, tax1, tax2, tax3, tax4, text);
}

QByteArray QShtrihCommands::returnSale(qint64 quantity, qint64 price, quint8 department,
                                       quint8 tax1, quint8 tax2, quint8 tax3, quint8 tax4,
                                       const QByteArray &text) const
{
    return itemLine(CmdReturnSale, quantity, price, department, tax1, tax2, tax3, tax4, text);
}

QByteArray QShtrihCommands::returnBuy(qint64 quantity, qint64 price, quint8 department,
                                      quint8 tax1, quint8 tax2, quint8 tax3, quint8 tax4,
                                      const QByteArray &text) const
{
    return itemLine(CmdReturnBuy, quantity, price, department, tax1, tax2, tax3, tax4, text);
}

QByteArray QShtrihCommands::closeCheck(const QByteArray &text, qint16 discount, qint64 cash,
                                       qint64 sum2, qint64 sum3, qint64 sum4, quint8 tax1,
                                       quint8 tax2, quint8 tax3, quint8 tax4) const
{
    // Four payment sums come first, then the discount as 16 bits; a negative discount goes as its
    // two's-complement bytes, so -1 is FF FF. With a text up to 40 bytes the content is 71 bytes.
    return operatorFrame(CmdCloseCheck)
        .money(cash).money(sum2).money(sum3).money(sum4)
        .u16(quint16(discount))
        .u8(tax1).u8(tax2).u8(tax3).u8(tax4)
        .padded(text, kTextWidth, ' ')
        .finish();
}

QByteArray QShtrihCommands::discountCheck(qint64 sum, const QByteArray &text, quint8 tax1,
                                          quint8 tax2, quint8 tax3, quint8 tax4) const
{
    // With a text up to 40 bytes the content is 54 bytes; the sum follows the same range rule as
    // every money field.
    return operatorFrame(CmdDiscount)
        .money(sum)
        .u8(tax1).u8(tax2).u8(tax3).u8(tax4)
        .padded(text, kTextWidth, ' ')
        .finish();
}

QByteArray QShtrihCommands::loadImageLine(quint8 row, const QByteArray &dots) const
{
    // Short rows are filled with zero bytes to 40; a longer dots array is sent whole.
    return operatorFrame(CmdLoadImageLine).u8(row).padded(dots, kRasterWidth, '\0').finish();
}

QByteArray QShtrihCommands::printImage(quint8 first, quint8 last) const
{
    // first and last go as given, one byte each; their order is not checked.
    return operatorFrame(CmdPrintImage).u8(first).u8(last).finish();
}

QByteArray QShtrihCommands::printTextLine(const QByteArray &text, int docType) const
{
    // The destination flags byte comes before the text, as in the bold and font variants.
    return operatorFrame(CmdPrintLine)
        .u8(destinationFlags(docType))
        .padded(text, kTextWidth, ' ')
        .finish();
}

QByteArray QShtrihCommands::printTextLineBold(const QByteArray &text, int docType) const
{
    // Bold text is padded only to 20 bytes.
    return operatorFrame(CmdPrintBold)
        .u8(destinationFlags(docType))
        .padded(text, kBoldTextWidth, ' ')
        .finish();
}

QByteArray QShtrihCommands::printTextLineFont(const QByteArray &text, int docType,
                                              quint8 font) const
{
    // The font byte sits between the destination flags and the text.
    return operatorFrame(CmdPrintFont)
        .u8(destinationFlags(docType))
        .u8(font)
        .padded(text, kTextWidth, ' ')
        .finish();
}

QByteArray QShtrihCommands::writeTable(quint8 table, quint16 row, quint8 field,
                                       const QByteArray &value) const
{
    // value is sent unpadded; row takes two little-endian bytes between table and field.
    return adminFrame(CmdWriteTable).u8(table).u16(row).u8(field).raw(value).finish();
}
