/*
 * Maps a parsed command to one call on the register plug-in. The command's type indexes a table of
 * operations, and each operation reads the request's text arguments through Arguments and calls
 * the matching KkmPlugin method. Before the table is touched, the command must be valid, its type
 * must lie within the table, a plug-in must be present and every money argument must read as a
 * whole 64-bit number. If any of these fails, or the entry is empty, or a receipt or correction
 * kind is unknown, the protocol's error answer is returned instead. Code 25 is handled apart,
 * through loadImage.
 */
#include "sslserverconnection.h"

#include "kkmplugin.h"
#include "qcontrolprotocol.h"

#include <QDebug>
#include <QRegularExpression>
#include <functional>
#include <limits>

namespace {

// Money and quantity arguments: a value that is not a whole number within
// 64 bits is refused with the request, so that a sale is never printed at a
// price the client did not ask for. The device then judges the range of its
// own field.
const QStringList amountNames = {
    QStringLiteral("Amount"), QStringLiteral("Price"), QStringLiteral("Summa"),
    QStringLiteral("SummaCash"), QStringLiteral("Summa2"), QStringLiteral("Summa3"),
    QStringLiteral("Summa4"), QStringLiteral("summa")};

// An optional sign and decimal digits, blanks around them ignored.
bool readWhole(const QString &text, qint64 *number)
{
    // Anchored at both ends and limited to ASCII digits, so "12.5", "1e3" and "12abc" all fail,
    // and so does blank text, since at least one digit is needed.
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    // Blanks are removed before matching, so " 42 " reads as 42.
    const QString value = text.trimmed();
    if (!decimal.match(value).hasMatch())
        return false;
    // A digit string beyond the qint64 range still matches the pattern, but toLongLong then
    // reports failure, so 9223372036854775808 is refused.
    bool ok = false;
    *number = value.toLongLong(&ok, 10);
    return ok;
}

// True when every listed money name that the request carries reads as a whole number; a name the
// request lacks is not required and later reads as 0.
bool amountsReadable(const QMap<QString, QString> &params)
{
    qint64 number = 0;
    for (const QString &name : amountNames) {
        // One unreadable amount refuses the whole request before any call reaches the register.
        if (params.contains(name) && !readWhole(params.value(name), &number))
            return false;
    }
    return true;
}

// Conversions of the request's text arguments to the operations' types.
// Counts, kinds and register numbers are narrowed to their field's low bits
// without range checks, as the register protocols have always received them.
class Arguments
{
public:
    // Holds only a reference, so the map must outlive this object; in executeCommand both live for
    // the same call.
    explicit Arguments(const QMap<QString, QString> &params) : params(params) {}

    // A missing name yields an empty string, which every numeric reader below turns into 0.
    QString text(const char *name) const { return params.value(QLatin1String(name)); }

    int integer(const char *name) const
    {
        qint64 number = 0;
        // Text that is not a whole number, or lies outside 32 bits, gives 0 rather than an error:
        // "3000000000" passes readWhole but fails the range check and returns 0.
        if (!readWhole(text(name), &number) || number < std::numeric_limits<qint32>::min()
                || number > std::numeric_limits<qint32>::max())
            return 0;
        return static_cast<int>(number);
    }

    // Read through integer, so the 32-bit bound still applies: a larger value yields 0, not a
    // wider number.
    qint64 wide(const char *name) const { return integer(name); }

    // Checked beforehand by amountsReadable.
    qint64 amount(const char *name) const
    {
        // The result of readWhole is not checked here; number stays 0 when the name is absent,
        // because amountsReadable checks only the names that are present.
        qint64 number = 0;
        readWhole(text(name), &number);
        return number;
    }
    // Only the low 8 bits are kept: 300 becomes 44, and -1 stays -1 as qint8 but becomes 255 as
    // quint8.
    qint8 int8(const char *name) const { return static_cast<qint8>(integer(name) & 0xFF); }
    quint8 uint8(const char *name) const { return static_cast<quint8>(integer(name) & 0xFF); }
    // The same truncation to 16 bits: 70000 gives 4464.
    qint16 int16(const char *name) const { return static_cast<qint16>(integer(name) & 0xFFFF); }
    quint16 uint16(const char *name) const { return static_cast<quint16>(integer(name) & 0xFFFF); }

    // Cut to length characters; shorter text passes unchanged.
    QString cut(const char *name, int length) const { return text(name).left(length); }
    // Padded with spaces to 40 characters; longer text is kept whole, since leftJustified is not
    // asked to truncate.
    QString padded40(const char *name) const { return text(name).leftJustified(40, QLatin1Char(' ')); }
    QByteArray bytes(const char *name) const { return text(name).toUtf8(); }

    // Document kinds are matched exactly; anything else prints on the receipt.
    int documentKind() const
    {
        // The comparison is case-sensitive, so "doccontrol" or an absent argument gives 0.
        const QString kind = text("DocumentType");
        if (kind == QLatin1String("docControl"))
            return 1;
        if (kind == QLatin1String("docList"))
            return 2;
        return 0;
    }

    // Only the exact text "0" asks for a partial cut; an absent argument is an empty string and so
    // means a full cut.
    bool fullCut() const { return text("isFullCut") != QLatin1String("0"); }

    // Index in names plus first, or -1 when "type" names none of them.
    int kind(const QStringList &names, int first) const
    {
        const QString value = text("type");
        // Compared without regard to case: with receiptKinds and first 4, "sale" gives 4 and
        // "ReturnBuy" gives 7.
        for (int i = 0; i < names.size(); ++i) {
            if (value.compare(names.at(i), Qt::CaseInsensitive) == 0)
                return first + i;
        }
        return -1;
    }

private:
    const QMap<QString, QString> &params;
};

// Correction kinds map to 0..3 and receipt kinds to 4..7, so the two lists never share a number.
const QStringList correctionKinds = {QStringLiteral("docIn"), QStringLiteral("docRetIn"),
                                     QStringLiteral("docOut"), QStringLiteral("docRetOut")};
constexpr int firstCorrectionKind = 0;
const QStringList receiptKinds = {QStringLiteral("Sale"), QStringLiteral("ReturnSale"),
                                  QStringLiteral("Buy"), QStringLiteral("ReturnBuy")};
constexpr int firstReceiptKind = 4;

// The most characters passed to the closing text and to the line-printing calls; bold lines take
// 20.
constexpr int closeCheckTextLength = 38;
constexpr int textLineLength = 38;
constexpr int boldTextLineLength = 20;

using Operation = std::function<QDomDocument(KkmPlugin &, const Arguments &)>;

using ItemOperation = QDomDocument (KkmPlugin::*)(const QString &, qint64, qint64, qint8,
                                                  qint8, qint8, qint8, qint8);

// Binds any one of the item methods that share this signature to the same argument names.
Operation itemOperation(ItemOperation operation)
{
    return [operation](KkmPlugin &p, const Arguments &a) {
        // Amount and Price pass as whole numbers already checked by amountsReadable; group and
        // taxes are cut to 8 bits.
        return (p.*operation)(a.text("Text"), a.amount("Amount"), a.amount("Price"), a.int8("Group"),
                              a.int8("Tax1"), a.int8("Tax2"), a.int8("Tax3"), a.int8("Tax4"));
    };
}

// Wraps a method that takes no argument; the request's parameters are ignored.
Operation plain(QDomDocument (KkmPlugin::*operation)())
{
    return [operation](KkmPlugin &p, const Arguments &) { return (p.*operation)(); };
}

// One entry per code 0..43; code 24 (no command) and 25 (a picture, sent row
// by row) are not single calls and stay empty here.
const QVector<Operation> &operations()
{
    // Built once, on first use. An entry's position is its command code, so an entry inserted or
    // removed shifts every later code, including the positions that correctionCheckCode and
    // openCheckCode name.
    static const QVector<Operation> table = {
        plain(&KkmPlugin::getDeviceStatus),
        plain(&KkmPlugin::beep),
        [](KkmPlugin &p, const Arguments &a) { return p.getMoneyReg(a.wide("idReg")); },
        [](KkmPlugin &p, const Arguments &a) { return p.getOperReg(a.wide("idReg")); },
        [](KkmPlugin &p, const Arguments &a) { return p.cutCheck(a.fullCut()); },
        [](KkmPlugin &p, const Arguments &a) {
            // The number of positions is cut to 8 bits.
            return p.feedDocument(a.int8("Positions"), a.documentKind());
        },
        plain(&KkmPlugin::xReport),
        plain(&KkmPlugin::zReport),
        plain(&KkmPlugin::sectionsReport),
        plain(&KkmPlugin::getNotClearedSumma),
        itemOperation(&KkmPlugin::sale),
        itemOperation(&KkmPlugin::buy),
        itemOperation(&KkmPlugin::returnSale),
        itemOperation(&KkmPlugin::returnBuy),
        [](KkmPlugin &p, const Arguments &a) { return p.cashIn(a.amount("Summa")); },
        [](KkmPlugin &p, const Arguments &a) { return p.cashOut(a.amount("Summa")); },
        plain(&KkmPlugin::cancelCheck),
        [](KkmPlugin &p, const Arguments &a) {
            // The closing text is cut to 38 characters and the discount to 16 bits; the four sums
            // are whole numbers checked beforehand.
            return p.closeCheck(a.amount("SummaCash"), a.cut("Text", closeCheckTextLength),
                                a.int16("Discount"), a.amount("Summa2"), a.amount("Summa3"),
                                a.amount("Summa4"), a.int8("Tax1"), a.int8("Tax2"),
                                a.int8("Tax3"), a.int8("Tax4"));
        },
        plain(&KkmPlugin::subTotal),
        plain(&KkmPlugin::continuePrint),
        [](KkmPlugin &p, const Arguments &a) {
            return p.printTextLine(a.cut("Text", textLineLength), a.documentKind());
        },
        [](KkmPlugin &p, const Arguments &a) {
            // The long form passes its text uncut.
            return p.printTextLineLong(a.text("Text"), a.documentKind());
        },
        plain(&KkmPlugin::repeatDocument),
        [](KkmPlugin &p, const Arguments &a) {
            // The discount's text is padded to 40 characters, and the tax groups are cut to 8
            // bits.
            return p.discountCheck(a.amount("Summa"), a.padded40("Text"), a.int8("Tax1"),
                                   a.int8("Tax2"), a.int8("Tax3"), a.int8("Tax4"));
        },
        Operation(),
        Operation(),
        [](KkmPlugin &p, const Arguments &a) {
            // Start and end lines are cut to 0..255.
            return p.printImage(a.uint8("StartLine"), a.uint8("EndLine"));
        },
        [](KkmPlugin &p, const Arguments &a) { return p.openCashBox(a.uint8("BoxId")); },
        [](KkmPlugin &p, const Arguments &a) {
            return p.printTextLineFont(a.cut("Text", textLineLength), a.documentKind(),
                                       a.uint8("FontId"));
        },
        [](KkmPlugin &p, const Arguments &a) {
            return p.printTextLineBold(a.cut("Text", boldTextLineLength), a.documentKind());
        },
        plain(&KkmPlugin::openSession),
        plain(&KkmPlugin::openSessionFN),
        [](KkmPlugin &p, const Arguments &a) {
            // Type and length are cut to 16 bits and passed as sent; len is not derived from data,
            // which passes as the UTF-8 bytes of the text.
            return p.setTLV(a.uint16("type"), a.uint16("len"), a.bytes("data"));
        },
        plain(&KkmPlugin::startDoCorrectionCheck),
        [](KkmPlugin &p, const Arguments &a) {
            // Reads the lowercase "summa", one of the checked amount names; kindKnown has already
            // approved the kind, so it is never -1 here.
            return p.correctionCheck(a.amount("summa"),
                                     a.kind(correctionKinds, firstCorrectionKind));
        },
        [](KkmPlugin &p, const Arguments &a) {
            // The receipt kind has already passed kindKnown, so it lies in 4..7.
            return p.openCheck(a.text("operator"), a.kind(receiptKinds, firstReceiptKind));
        },
        plain(&KkmPlugin::getLastFdId),
        [](KkmPlugin &p, const Arguments &a) { return p.getFiskalMarkById(a.integer("doc_id")); },
        plain(&KkmPlugin::getNumSaleCheck),
        plain(&KkmPlugin::getNumReturnSaleCheck),
        plain(&KkmPlugin::getNumBuyCheck),
        plain(&KkmPlugin::getNumReturnBuyCheck),
        plain(&KkmPlugin::printClishe),
        plain(&KkmPlugin::printReklama),
    };
    return table;
}

// Codes that need handling outside the table lookup or an extra check of their arguments.
constexpr int loadImageCode = 25;
constexpr int correctionCheckCode = 34;
constexpr int openCheckCode = 35;

// A kind outside the four known values has no meaning for the register:
// such a request is refused like any other that cannot be mapped.
bool kindKnown(int code, const Arguments &arguments)
{
    // Only these two codes carry a "type" argument that must name a known kind; every other code
    // passes.
    if (code == correctionCheckCode)
        return arguments.kind(correctionKinds, firstCorrectionKind) >= 0;
    if (code == openCheckCode)
        return arguments.kind(receiptKinds, firstReceiptKind) >= 0;
    return true;
}

} // namespace

QDomDocument SSLServerConnection::executeCommand(KkmCommand command)
{
    // Built up front and returned by every refusal below.
    const QDomDocument refused = protocol.errorAnswer(QKkmControlProtocol::NotCorrectMessage);
    // The order matters. The type is range-checked before operations().at is called, and amounts
    // are checked before any Arguments reader could turn a bad amount into 0.
    if (!command.valid || command.type < 0 || command.type >= operations().size() || !plugin
            || !amountsReadable(command.params))
        return refused;
    const Arguments arguments(command.params);
    // Tested before the table lookup, because the table's entry 25 is empty; the picture's text
    // goes whole to loadImage.
    if (command.type == loadImageCode)
        return loadImage(arguments.text("Image"));
    const Operation &operation = operations().at(command.type);
    // An empty entry such as code 24, or an unknown kind, refuses the request before the plug-in
    // is touched.
    if (!operation || !kindKnown(command.type, arguments))
        return refused;
    return operation(*plugin, arguments);
}
