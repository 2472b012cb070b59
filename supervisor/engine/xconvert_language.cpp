// The task-file language: which code builds which request.
#include "xconvert.h"

#include "xconvertlog.h"
#include "qrequestelement.h"
#include "xtaskfields.h"

#include <QDebug>
#include <QHash>

#include <limits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Stands in a rule's maxParts for "no upper limit on pieces"; no real piece count can equal it,
// since every line gives at least one piece.
constexpr int anyCount = -1;

// One code of the task language. parseCommand finds the rule by the line's case-folded first
// piece, checks the piece count against minParts and maxParts, and calls builder on this
// converter, which reads its fields from params.
struct CodeRule
{
    const char *code;
    // Counts include the code itself as piece 0. For example, "s" needs 5: code, text, price,
    // amount and tax, the last read as params.at(4) by queueSale. A builder may therefore read any
    // index below minParts without a size check.
    int minParts;   // fewer pieces: the line yields nothing
    int maxParts;   // more pieces: the line yields nothing (anyCount: no limit)
    void (XConvert::*builder)();
    // Converted once into the QString of CodeEntry; written to lineLog only when that log is
    // enabled.
    const char *logLine; // logged before the builder runs, if any
};

// Codes differ only by case-folded text, so "X" and "x" select the same rule. Several codes share
// one builder, as "x" and "n" or "s" and "sale". A code not listed here makes its line yield no
// request.
const CodeRule codeRules[] = {
    {"x", 0, anyCount, &XConvert::generateXReportRequest, nullptr},
    {"n", 0, anyCount, &XConvert::generateXReportRequest, nullptr},
    {"z", 0, anyCount, &XConvert::generateZReportRequest, nullptr},
    {"i", 2, anyCount, &XConvert::generateInOutRequest, nullptr},
    {"imde", 2, anyCount, &XConvert::generateInOutRequestMDE, nullptr},
    {"c", 0, anyCount, &XConvert::generateCopyRequest, nullptr},
    {"g", 0, anyCount, &XConvert::generateChancelCheckRequest, nullptr},
    {"s", 5, anyCount, &XConvert::generateSaleRequest, nullptr},
    {"sale", 5, anyCount, &XConvert::generateSaleRequest, nullptr},
    {"smde", 5, anyCount, &XConvert::generateSaleRequestMDE, nullptr},
    {"salemde", 5, anyCount, &XConvert::generateSaleRequestMDE, nullptr},
    {"b", 3, anyCount, &XConvert::generateOpenCheckRequest, nullptr},
    {"p", 2, anyCount, &XConvert::generatePrintTextRequest, nullptr},
    {"pm", 3, 4, &XConvert::generatePrintMultiTextRequest, ".Команда ПЕЧАТЬ ТЕКСТА MULTI"},
    {"t", 3, anyCount, &XConvert::generatePayAndCloseCheckRequest, nullptr},
    {"tmde", 3, anyCount, &XConvert::generatePayAndCloseCheckRequestMDE, nullptr},
    {"e", 0, anyCount, &XConvert::generateClosesCheckRequest, nullptr},
    {"m", 2, anyCount, &XConvert::generateMoneyRegisterRequest, nullptr},
    {"a", 0, anyCount, &XConvert::generateGetNotClearedSumma, nullptr},
    {"d", 0, anyCount, &XConvert::generateGetStatus, ".Команда СТАТУС ККМ"},
    {"load_image", 2, anyCount, &XConvert::generateLoadImageToFR, nullptr},
    {"print_image", 2, anyCount, &XConvert::generatePrintImageToFR, nullptr},
    {"open_cash_box", 2, anyCount, &XConvert::generateOpenCashBox, nullptr},
    {"print_font", 3, anyCount, &XConvert::generatePrintTextFontRequest, nullptr},
    {"print_bold", 2, anyCount, &XConvert::generatePrintTextBoldRequest, nullptr},
    {"cut_check", 0, anyCount, &XConvert::generateCutCheck, nullptr},
    {"feed", 2, anyCount, &XConvert::generateFeedDocument, nullptr},
    {"rep_sections", 0, anyCount, &XConvert::generateSectionsReportRequest, nullptr},
    {"continue_print", 0, anyCount, &XConvert::generateContinuePrint, nullptr},
    {"open_session", 0, anyCount, &XConvert::generateOpenSession, nullptr},
    {"open_session_fn", 0, anyCount, &XConvert::generateOpenSessionFN, nullptr},
    {"set_tlv", 4, anyCount, &XConvert::generateSetTLV, nullptr},
    {"correction", 3, anyCount, &XConvert::generateCorrection, nullptr},
    {"get_fiscal_mark", 2, anyCount, &XConvert::generateGetFiskalMark, nullptr},
    {"get_num_sale_check", 0, anyCount, &XConvert::generateGetNumSaleCheck, nullptr},
    {"get_num_returnsale_check", 0, anyCount, &XConvert::generateGetNumReturnSaleCheck, nullptr},
    {"get_num_buy_check", 0, anyCount, &XConvert::generateGetNumBuyCheck, nullptr},
    {"get_num_returnbuy_check", 0, anyCount, &XConvert::generateGetNumReturnBuyCheck, nullptr},
    // The slip line checks its own piece count, see printNonFiskalCheck().
    {"printSlip", 0, anyCount, &XConvert::printSlipLine, "Print Slip detected"},
    {"print_clishe", 0, anyCount, &XConvert::generatePrintClishe, "Print Clishe"},
    {"print_reklama", 0, anyCount, &XConvert::generatePrintReklama, "Print Reklama"},
};

// Names that go into requests line after line are made once, not for each
// request.

// The element of a sale line by the kind of the open receipt.
const QString &saleElement(int checkType)
{
    // Indexed by checkType. Only 0..3 reach it here: the converter starts at 0, resets to 0, and
    // generateOpenCheckRequest stores a type only after checking that range.
    static const QString names[] = {QStringLiteral("Sale"), QStringLiteral("ReturnSale"),
                                    QStringLiteral("Buy"), QStringLiteral("ReturnBuy")};
    return names[checkType];
}

// Index 0..3 from queueCloseCheck's loop; 0 is the cash sum, 1..3 the other payment kinds.
const QString &sumAttribute(int index)
{
    static const QString names[] = {QStringLiteral("SummaCash"), QStringLiteral("Summa2"),
                                    QStringLiteral("Summa3"), QStringLiteral("Summa4")};
    return names[index];
}

// Index 0..3 from queueCloseCheck's loop, in step with the sums.
const QString &taxAttribute(int index)
{
    static const QString names[] = {QStringLiteral("Tax1"), QStringLiteral("Tax2"),
                                    QStringLiteral("Tax3"), QStringLiteral("Tax4")};
    return names[index];
}

// A rule with its log line already made a QString; a null logLine means the rule logs nothing,
// which parseCommand tests with isNull.
struct CodeEntry
{
    const CodeRule *rule = nullptr;
    QString logLine;
};

// The codes by their case-folded text: compared without regard to case as
// QString::compare does it, with one look-up per line.
const QHash<QString, CodeEntry> &codesByFoldedText()
{
    // A function-local static is built once, on the first call, and then shared by every later
    // line.
    static const QHash<QString, CodeEntry> codes = [] {
        QHash<QString, CodeEntry> table;
        for (const CodeRule &rule : codeRules)
            table.insert(QString::fromLatin1(rule.code).toCaseFolded(),
                         {&rule, rule.logLine ? QString::fromUtf8(rule.logLine) : QString()});
        return table;
    }();
    return codes;
}

// Where the next ";" is at or after `from`, or `size`; eight units a step,
// since most of a line is the text between its ";".
int nextSemicolon(const ushort *data, int from, int size)
{
#ifdef __SSE2__
    // Eight 16-bit units are compared with ';' at once. The loop runs only while eight whole units
    // remain; the scalar loop below finishes the tail, or the whole line without SSE2.
    const __m128i semicolons = _mm_set1_epi16(';');
    for (; from + 8 <= size; from += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + from));
        // The byte mask sets two bits for each matching 16-bit unit, so the lowest set bit divided
        // by 2 is the unit's index. For example, a ';' at unit 3 sets bits 6 and 7, and 6 / 2
        // gives 3.
        const int found = _mm_movemask_epi8(_mm_cmpeq_epi16(units, semicolons));
        if (found != 0)
            return from + __builtin_ctz(found) / 2;
    }
#endif
    while (from < size && data[from] != ';')
        ++from;
    return from;
}

} // namespace

// Cuts a line at every ";" into the pieces of `params`, empty pieces kept.
// The pieces of the last line are written over where nothing else holds
// them, so that most lines cost no allocation for their pieces; pieces a
// shorter line does not need wait in `spareParams` for a longer one.
void XConvert::splitIntoParams(const QString &line)
{
    // The pieces are copied out of the line by setUnicode, so no piece keeps pointing into `line`
    // after the split.
    const ushort *const data = line.utf16();
    const int size = line.size();
    int count = 0;
    // An empty line, too, is one (empty) piece.
    for (int start = 0;;) {
        const int end = nextSemicolon(data, start, size);
        // params is short only when this line has more pieces than any before it, and a spare
        // piece is reused before a new one is made.
        if (count == params.size())
            params.append(spareParams.isEmpty() ? QString() : spareParams.takeLast());
        params[count++].setUnicode(reinterpret_cast<const QChar *>(data + start), end - start);
        if (end == size)
            break;
        start = end + 1;
    }
    // Afterwards params.size() equals the line's piece count, which parseCommand and the builders
    // rely on.
    while (params.size() > count)
        spareParams.append(params.takeLast());
}

void XConvert::parseCommand(QString cmd)
{
    splitIntoParams(cmd);
    if (lineLog.isEnabled())
        lineLog.start(QStringLiteral("Код команды")).quoted(cmd).write();
    // Set before the look-up, even for a line that yields nothing. queueRequest moves it into the
    // next queued request and clears it; otherwise the next line overwrites it.
    current.code = params.at(0);

    const auto &codes = codesByFoldedText();
    // params always holds at least one piece, so at(0) is valid even for an empty line.
    const auto found = codes.constFind(params.at(0).toCaseFolded());
    if (found == codes.cend())
        return;
    const CodeRule &rule = *found->rule;
    if (!found->logLine.isNull() && lineLog.isEnabled())
        lineLog.start(found->logLine).write();
    const int count = params.size();
    // The count includes the code. For example, "pm;text" has 2 pieces and builds nothing;
    // "pm;text;2;" has 4 pieces and passes "2" as DocumentType.
    if (count >= rule.minParts && (rule.maxParts == anyCount || count <= rule.maxParts))
        (this->*rule.builder)();
}

void XConvert::printSlipLine()
{
    // The settings are loaded again before each slip line, before isUsePrinter is read.
    settings.load();
    if (settings.isUsePrinter)
        printNonFiskalCheck();
    else
        qWarning() << "Задание на печать слип-чека не исполнилось, т.к. в настройках отключена поддержка чекового принтера";
}

void XConvert::warnSumOutOfRange()
{
    // Quotes field 1, the sum field of the lines that use it.
    warningLog.start(QStringLiteral("Сумма вне допустимого диапазона, команда пропущена:")).quoted(params.at(1)).write();
}

void XConvert::queueElementOnly(const QString &element)
{
    // A request with no attributes; the element name alone selects the command.
    queueRequest(QRequestElement(element).takeRequest());
}

// Commands that pass field 1 on as the text of their one attribute.
void XConvert::queueTextField(const QString &element, const QString &attribute)
{
    // Field 1 exists for each rule using this, since each of them requires at least 2 pieces.
    queueRequest(QRequestElement(element).attribute(attribute, params.at(1)).takeRequest());
}

void XConvert::generateXReportRequest() { queueElementOnly(QStringLiteral("XReport")); }
void XConvert::generateZReportRequest() { queueElementOnly(QStringLiteral("ZReport")); }
void XConvert::generateCopyRequest() { queueElementOnly(QStringLiteral("RepeatDocument")); }
void XConvert::generateChancelCheckRequest() { queueElementOnly(QStringLiteral("CancelCheck")); }
void XConvert::generateGetNotClearedSumma() { queueElementOnly(QStringLiteral("GetNotClearedSumma")); }
void XConvert::generateGetStatus() { queueElementOnly(QStringLiteral("getDeviceStatus")); }
void XConvert::generateCutCheck() { queueElementOnly(QStringLiteral("CutCheck")); }
void XConvert::generateSectionsReportRequest() { queueElementOnly(QStringLiteral("SectionsReport")); }
void XConvert::generateContinuePrint() { queueElementOnly(QStringLiteral("ContinuePrint")); }
void XConvert::generateOpenSession() { queueElementOnly(QStringLiteral("OpenSession")); }
void XConvert::generateOpenSessionFN() { queueElementOnly(QStringLiteral("OpenSessionFN")); }
void XConvert::generateGetNumSaleCheck() { queueElementOnly(QStringLiteral("GetNumSaleCheck")); }
void XConvert::generateGetNumReturnSaleCheck() { queueElementOnly(QStringLiteral("GetNumReturnSaleCheck")); }
void XConvert::generateGetNumBuyCheck() { queueElementOnly(QStringLiteral("GetNumBuyCheck")); }
void XConvert::generateGetNumReturnBuyCheck() { queueElementOnly(QStringLiteral("GetNumReturnBuyCheck")); }
void XConvert::generatePrintTextRequest() { queueTextField(QStringLiteral("PrintTextLine"), QStringLiteral("Text")); }
void XConvert::generatePrintTextBoldRequest() { queueTextField(QStringLiteral("PrintTextLineBold"), QStringLiteral("Text")); }
void XConvert::generateMoneyRegisterRequest() { queueTextField(QStringLiteral("getMoneyReg"), QStringLiteral("idReg")); }
void XConvert::generateLoadImageToFR() { queueTextField(QStringLiteral("LoadImage"), QStringLiteral("Image")); }
void XConvert::generateOpenCashBox() { queueTextField(QStringLiteral("OpenCashBox"), QStringLiteral("BoxId")); }
void XConvert::generateFeedDocument() { queueTextField(QStringLiteral("FeedDocument"), QStringLiteral("Positions")); }
void XConvert::generatePrintClishe() { queueElementOnly(QStringLiteral("PrintClishe")); }
void XConvert::generatePrintReklama() { queueElementOnly(QStringLiteral("PrintReklama")); }

// The "e" line queues no request; it only makes the following sale lines "Sale" again.
void XConvert::generateClosesCheckRequest()
{
    checkType = 0;
}

void XConvert::generateZeroCheckRequest()
{
}

void XConvert::queueCashInOut(qint64 sum)
{
    // A zero sum queues nothing, and no warning is written for it.
    if (sum == 0)
        return;
    // The register takes the amount without its sign, as a 32-bit number:
    // the lowest sum of all has no positive counterpart there.
    if (qAbs(sum) > std::numeric_limits<qint32>::max()) {
        warnSumOutOfRange();
        return;
    }
    // The sign chooses the element and the register gets the magnitude. For example, -150 queues
    // CashOut with Summa 150.
    const QString element = sum > 0 ? QStringLiteral("CashIn") : QStringLiteral("CashOut");
    queueRequest(QRequestElement(element).attribute(QStringLiteral("Summa"), qAbs(sum)).takeRequest());
}

void XConvert::generateInOutRequest()
{
    // A sum the decimal field cannot scale skips the line before any request is built.
    const XTaskFields::Scaled sum = XTaskFields::decimal(params.at(1), XTaskFields::moneyScale);
    if (!sum.inRange) {
        warnSumOutOfRange();
        return;
    }
    queueCashInOut(sum.units);
}

void XConvert::generateInOutRequestMDE()
{
    // The integer is taken as it stands, unscaled; only queueCashInOut's 32-bit check guards it.
    queueCashInOut(XTaskFields::integer(params.at(1)));
}

// Sale lines: "s"/"sale" carry decimal price and quantity and read the
// group only from a line of exactly 6 pieces; "smde"/"salemde" carry ready
// kopecks and thousandths and read the group from 6 pieces on.
void XConvert::queueSale(bool decimalFields)
{
    qint64 price = 0;
    qint64 amount = 0;
    if (!decimalFields) {
        price = XTaskFields::integer(params.at(2));
        amount = XTaskFields::integer(params.at(3));
    } else {
        const auto scaledPrice = XTaskFields::decimal(params.at(2), XTaskFields::moneyScale);
        const auto scaledAmount = XTaskFields::decimal(params.at(3), XTaskFields::quantityScale);
        // Either field out of range drops the whole sale line, and no request is queued for it.
        if (!scaledPrice.inRange || !scaledAmount.inRange) {
            warningLog.start(QStringLiteral("Цена или количество вне допустимого диапазона, команда пропущена:"))
                .quoted(params.at(2))
                .quoted(params.at(3))
                .write();
            return;
        }
        price = scaledPrice.units;
        amount = scaledAmount.units;
    }
    const bool hasGroup = decimalFields ? params.size() == 6 : params.size() >= 6;
    // Without a group piece the sale goes to group 1.
    const qint32 group = hasGroup ? XTaskFields::integer(params.at(5)) : 1;

    // The element follows the kind of receipt last opened by "b". Only Tax1 comes from the line
    // (piece 4); the other three are always 0.
    queueRequest(QRequestElement(saleElement(checkType))
                     .attribute(QStringLiteral("Text"), params.at(1))
                     .attribute(QStringLiteral("Price"), price)
                     .attribute(QStringLiteral("Amount"), amount)
                     .attribute(QStringLiteral("Group"), group)
                     .attribute(QStringLiteral("Tax1"), XTaskFields::integer(params.at(4)))
                     .attribute(QStringLiteral("Tax2"), qint64(0))
                     .attribute(QStringLiteral("Tax3"), qint64(0))
                     .attribute(QStringLiteral("Tax4"), qint64(0))
                     .takeRequest());
}

void XConvert::generateSaleRequest() { queueSale(true); }
void XConvert::generateSaleRequestMDE() { queueSale(false); }

void XConvert::generateOpenCheckRequest()
{
    // For example, "b;2;cashier" queues OpenCheck with type "Buy" and makes the later sale lines
    // Buy elements. Type 7 queues an empty type and leaves checkType as it was.
    const qint32 type = XTaskFields::integer(params.at(1));
    const bool known = type >= 0 && type <= 3;
    queueRequest(QRequestElement(QStringLiteral("OpenCheck"))
                     .attribute(QStringLiteral("operator"), params.at(2))
                     .attribute(QStringLiteral("type"), known ? saleElement(type) : QString())
                     .takeRequest());
    if (known)
        checkType = type;
}

void XConvert::generatePrintMultiTextRequest()
{
    QRequestElement element(QStringLiteral("PrintTextLineLong"));
    element.attribute(QStringLiteral("Text"), params.at(1));
    // DocumentType is passed only from a line of exactly 4 pieces, the rule's maximum.
    if (params.size() == 4)
        element.attribute(QStringLiteral("DocumentType"), params.at(2));
    queueRequest(element.takeRequest());
}

void XConvert::generatePrintTextFontRequest()
{
    queueRequest(QRequestElement(QStringLiteral("PrintTextLineFont"))
                     .attribute(QStringLiteral("FontId"), params.at(1))
                     .attribute(QStringLiteral("Text"), params.at(2))
                     .takeRequest());
}

void XConvert::queueCloseCheck(const CloseSums &sums, const CloseSums &taxes)
{
    // Attributes go in a fixed order: empty Text, zero Discount, the four sums, then the four
    // taxes.
    QRequestElement element(QStringLiteral("CloseCheck"));
    element.attribute(QStringLiteral("Text"), QString()).attribute(QStringLiteral("Discount"), qint64(0));
    for (int i = 0; i < 4; ++i)
        element.attribute(sumAttribute(i), sums[i]);
    for (int i = 0; i < 4; ++i)
        element.attribute(taxAttribute(i), taxes[i]);
    queueRequest(element.takeRequest());
}

// One payment: types 1..3 choose Summa2..Summa4, anything else pays cash.
void XConvert::queueOnePayment(qint64 sum, int paymentType)
{
    CloseSums sums{};
    // For example, payment type 2 puts the sum into Summa3, while type 0 or 7 puts it into
    // SummaCash.
    sums[paymentType >= 1 && paymentType <= 3 ? paymentType : 0] = sum;
    queueCloseCheck(sums, CloseSums{});
}

void XConvert::generatePayAndCloseCheckRequest()
{
    const XTaskFields::Scaled sum = XTaskFields::decimal(params.at(1), XTaskFields::moneyScale);
    if (sum.inRange)
        queueOnePayment(sum.units, XTaskFields::integer(params.at(2)));
    else
        warnSumOutOfRange();
    // Reset even when the sum was out of range, so the next receipt starts as a sale unless a "b"
    // line says otherwise.
    checkType = 0;
}

void XConvert::generatePayAndCloseCheckRequestMDE()
{
    const int count = params.size();
    // Written for each "tmde" line, whatever its piece count.
    criticalLog.start(QLatin1String("Len params=")).number(count).write();
    // With exactly 4 pieces, piece 1 is the sum and piece 2 the payment type; piece 3 is not read.
    if (count == 4) {
        queueOnePayment(XTaskFields::integer(params.at(1)), XTaskFields::integer(params.at(2)));
    } else if (count >= 9) {
        // Pieces 1..4 are the four sums and 5..8 their taxes; pieces after the ninth are ignored.
        // Lines of 3 or of 5..8 pieces take the branch below.
        CloseSums sums;
        CloseSums taxes;
        for (int i = 0; i < 4; ++i) {
            sums[i] = XTaskFields::integer(params.at(1 + i));
            taxes[i] = XTaskFields::integer(params.at(5 + i));
        }
        queueCloseCheck(sums, taxes);
    } else {
        // The core answers a request without a command element with its
        // error for a malformed request, which then stands in the answer file.
        addCommandToQueue(QString());
    }
    checkType = 0;
}

void XConvert::generatePrintImageToFR()
{
    queueRequest(QRequestElement(QStringLiteral("PrintImage"))
                     .attribute(QStringLiteral("StartLine"), QStringLiteral("1"))
                     .attribute(QStringLiteral("EndLine"), params.at(1))
                     .takeRequest());
}

void XConvert::generateSetTLV()
{
    // Only len is read as an integer; type and data pass on as text.
    queueRequest(QRequestElement(QStringLiteral("SetTLV"))
                     .attribute(QStringLiteral("type"), params.at(1))
                     .attribute(QStringLiteral("len"), XTaskFields::integer(params.at(2)))
                     .attribute(QStringLiteral("data"), params.at(3))
                     .takeRequest());
}

void XConvert::generateCorrection()
{
    // The sum comes from piece 1 and the type from piece 2, the reverse of the attribute order.
    queueRequest(QRequestElement(QStringLiteral("CorrectionCheck"))
                     .attribute(QStringLiteral("type"), params.at(2))
                     .attribute(QStringLiteral("summa"), XTaskFields::integer(params.at(1)))
                     .takeRequest());
}

void XConvert::generateGetFiskalMark()
{
    // Field 1 is read as an integer document id.
    queueRequest(QRequestElement(QStringLiteral("GetFiskalMarkById"))
                     .attribute(QStringLiteral("doc_id"), XTaskFields::integer(params.at(1)))
                     .takeRequest());
}
