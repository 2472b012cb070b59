/*
 * Maps each request command name to the attributes it reads and a plain function that calls the
 * matching plug-in operation with those attributes converted to typed values. The table is built
 * once, on the first lookup, and is never changed afterwards, so the entries that find returns
 * stay valid for the rest of the program. The parser uses an entry's argument list to decide which
 * attributes of a request to keep. The executor builds a QKkmArguments from the same list and
 * passes it to the entry's call.
 */
#include "qkkmcommandtable.h"

#include "kkmplugin.h"
#include "qkkmexecutor.h"

#include <QHash>

namespace {

using Command = QKkmCommandTable::Command;
using A = KkmArgument;

// The register prints this much of a line in each of its fonts.
constexpr int closeCheckTextLength = 38;
// Kept apart from closeCheckTextLength even though the values are equal, so changing one line
// length leaves the others alone.
constexpr int textLineLength = 38;
constexpr int boldTextLineLength = 20;

// Adapts an operation with no parameters to the Call signature; the request's arguments are
// ignored. Each instantiation is a separate function that converts to Call.
template <QDomDocument (KkmPlugin::*operation)()>
QDomDocument plain(KkmPlugin &plugin, const QKkmArguments &)
{
    return (plugin.*operation)();
}

using ItemOperation = QDomDocument (KkmPlugin::*)(const QString &, qint64, qint64, qint8,
                                                  qint8, qint8, qint8, qint8);

// Shared by Sale, Buy, ReturnSale and ReturnBuy. The getters must follow the operation's parameter
// order (text, amount, price, group, four taxes), not the order of itemArguments.
template <ItemOperation operation>
QDomDocument item(KkmPlugin &p, const QKkmArguments &a)
{
    return (p.*operation)(a.text("Text"), a.amount("Amount"), a.amount("Price"), a.int8("Group"),
                          a.int8("Tax1"), a.int8("Tax2"), a.int8("Tax3"), a.int8("Tax4"));
}

// Group and Tax1 are declared with an explicit 1; Tax2 to Tax4 are declared without one.
const QVector<KkmArgument> itemArguments = {
    A::text("Text"), A::amount("Amount"), A::amount("Price"), A::number("Group", 1),
    A::number("Tax1", 1), A::number("Tax2"), A::number("Tax3"), A::number("Tax4")};

// Both the text and the document kind are read, so every text-line command accepts the same
// attributes.
const QVector<KkmArgument> textLineArguments = {A::text("Text"), A::documentType()};

const QVector<KkmArgument> taxArguments = {A::number("Tax1"), A::number("Tax2"),
                                           A::number("Tax3"), A::number("Tax4")};

// A function-local static, so the table is built on the first call to find or names.
const QHash<QString, Command> &commands()
{
    // Each lambda captures nothing, which is what lets it convert to the plain function pointer
    // Call.
    static const QHash<QString, Command> table = {
        {"getDeviceStatus", {{}, plain<&KkmPlugin::getDeviceStatus>}},
        {"Beep", {{}, plain<&KkmPlugin::beep>}},
        {"getMoneyReg", {{A::number("idReg")}, [](KkmPlugin &p, const QKkmArguments &a) {
             return p.getMoneyReg(a.wide("idReg"));
         }}},
        {"getOperReg", {{A::number("idReg")}, [](KkmPlugin &p, const QKkmArguments &a) {
             return p.getOperReg(a.wide("idReg"));
         }}},
        {"CutCheck", {{A::fullCut()}, [](KkmPlugin &p, const QKkmArguments &a) {
             return p.cutCheck(a.fullCut());
         }}},
        {"FeedDocument", {{A::number("Positions", 1), A::documentType()},
                          [](KkmPlugin &p, const QKkmArguments &a) {
             return p.feedDocument(a.int8("Positions"), a.documentKind());
         }}},
        {"XReport", {{}, plain<&KkmPlugin::xReport>}},
        {"ZReport", {{}, plain<&KkmPlugin::zReport>}},
        {"SectionsReport", {{}, plain<&KkmPlugin::sectionsReport>}},
        {"GetNotClearedSumma", {{}, plain<&KkmPlugin::getNotClearedSumma>}},
        {"Sale", {itemArguments, item<&KkmPlugin::sale>}},
        {"Buy", {itemArguments, item<&KkmPlugin::buy>}},
        {"ReturnSale", {itemArguments, item<&KkmPlugin::returnSale>}},
        {"ReturnBuy", {itemArguments, item<&KkmPlugin::returnBuy>}},
        {"CashIn", {{A::amount("Summa")}, [](KkmPlugin &p, const QKkmArguments &a) {
             return p.cashIn(a.amount("Summa"));
         }}},
        {"CashOut", {{A::amount("Summa")}, [](KkmPlugin &p, const QKkmArguments &a) {
             return p.cashOut(a.amount("Summa"));
         }}},
        // The older clients' spelling is kept beside the right one.
        {"ChancelCheck", {{}, plain<&KkmPlugin::cancelCheck>}},
        {"CancelCheck", {{}, plain<&KkmPlugin::cancelCheck>}},
        {"CloseCheck", {QVector<KkmArgument>{A::text("Text"), A::amount("SummaCash"),
                                             A::number("Discount"), A::amount("Summa2"),
                                             A::amount("Summa3"), A::amount("Summa4")}
                        + taxArguments, [](KkmPlugin &p, const QKkmArguments &a) {
             // SummaCash is passed first although Text comes first in the argument list. Discount
             // is read as a 16-bit value while the taxes are read as 8-bit values.
             return p.closeCheck(a.amount("SummaCash"), a.cut("Text", closeCheckTextLength),
                                 a.int16("Discount"), a.amount("Summa2"), a.amount("Summa3"),
                                 a.amount("Summa4"), a.int8("Tax1"), a.int8("Tax2"),
                                 a.int8("Tax3"), a.int8("Tax4"));
         }}},
        {"SubTotal", {{}, plain<&KkmPlugin::subTotal>}},
        {"ContinuePrint", {{}, plain<&KkmPlugin::continuePrint>}},
        {"PrintTextLine", {textLineArguments, [](KkmPlugin &p, const QKkmArguments &a) {
             return p.printTextLine(a.cut("Text", textLineLength), a.documentKind());
         }}},
        {"PrintTextLineLong", {textLineArguments, [](KkmPlugin &p, const QKkmArguments &a) {
             // Unlike PrintTextLine, the text is passed without being cut to textLineLength.
             return p.printTextLineLong(a.text("Text"), a.documentKind());
         }}},
        {"RepeatDocument", {{}, plain<&KkmPlugin::repeatDocument>}},
        {"DiscountCheck", {QVector<KkmArgument>{A::amount("Summa"), A::text("Text")}
                           + taxArguments, [](KkmPlugin &p, const QKkmArguments &a) {
             // The text is handed over through padded40, unlike the cut used by the other text
             // commands.
             return p.discountCheck(a.amount("Summa"), a.padded40("Text"), a.int8("Tax1"),
                                    a.int8("Tax2"), a.int8("Tax3"), a.int8("Tax4"));
         }}},
        {"LoadImage", {{A::text("Image")}, [](KkmPlugin &p, const QKkmArguments &a) {
             // Goes through the executor, which decodes the picture and sends it to the plug-in
             // one row at a time instead of in one call.
             return QKkmExecutor::loadImage(p, a.text("Image"));
         }}},
        {"PrintImage", {{A::number("StartLine", 1), A::number("EndLine", 2)},
                        [](KkmPlugin &p, const QKkmArguments &a) {
             return p.printImage(a.uint8("StartLine"), a.uint8("EndLine"));
         }}},
        {"OpenCashBox", {{A::number("BoxId")}, [](KkmPlugin &p, const QKkmArguments &a) {
             return p.openCashBox(a.uint8("BoxId"));
         }}},
        {"PrintTextLineFont", {textLineArguments + QVector<KkmArgument>{A::number("FontId")},
                               [](KkmPlugin &p, const QKkmArguments &a) {
             return p.printTextLineFont(a.cut("Text", textLineLength), a.documentKind(),
                                        a.uint8("FontId"));
         }}},
        {"PrintTextLineBold", {textLineArguments, [](KkmPlugin &p, const QKkmArguments &a) {
             // Cut to 20 characters instead of 38, because the bold font fits fewer characters per
             // line.
             return p.printTextLineBold(a.cut("Text", boldTextLineLength), a.documentKind());
         }}},
        {"OpenSession", {{}, plain<&KkmPlugin::openSession>}},
        {"OpenSessionFN", {{}, plain<&KkmPlugin::openSessionFN>}},
        // The length is passed as the client gave it, not taken from the data.
        {"SetTLV", {{A::number("type"), A::number("len"), A::text("data")},
                    [](KkmPlugin &p, const QKkmArguments &a) {
             return p.setTLV(a.uint16("type"), a.uint16("len"), a.bytes("data"));
         }}},
        {"StartDoCorrectionCheck", {{}, plain<&KkmPlugin::startDoCorrectionCheck>}},
        {"CorrectionCheck", {{A::correctionKind(), A::amount("summa")},
                             [](KkmPlugin &p, const QKkmArguments &a) {
             // The kind is declared by correctionKind here and by receiptKind for OpenCheck, and
             // both are read back through kind(). The amount is passed first although it comes
             // second in the argument list.
             return p.correctionCheck(a.amount("summa"), a.kind());
         }}},
        {"OpenCheck", {{A::receiptKind(), A::text("operator")},
                       [](KkmPlugin &p, const QKkmArguments &a) {
             return p.openCheck(a.text("operator"), a.kind());
         }}},
        {"GetLastFdId", {{}, plain<&KkmPlugin::getLastFdId>}},
        {"GetFiskalMarkById", {{A::number("doc_id")}, [](KkmPlugin &p, const QKkmArguments &a) {
             return p.getFiskalMarkById(a.integer("doc_id"));
         }}},
        {"GetNumSaleCheck", {{}, plain<&KkmPlugin::getNumSaleCheck>}},
        {"GetNumReturnSaleCheck", {{}, plain<&KkmPlugin::getNumReturnSaleCheck>}},
        {"GetNumBuyCheck", {{}, plain<&KkmPlugin::getNumBuyCheck>}},
        {"GetNumReturnBuyCheck", {{}, plain<&KkmPlugin::getNumReturnBuyCheck>}},
        {"PrintClishe", {{}, plain<&KkmPlugin::printClishe>}},
        {"PrintReklama", {{}, plain<&KkmPlugin::printReklama>}},
    };
    return table;
}

} // namespace

// Looks the name up in the static table and returns a pointer to the entry, or null when the name
// is not there.
const QKkmCommandTable::Command *QKkmCommandTable::find(const QString &name)
{
    const auto it = commands().constFind(name);
    // The returned pointer refers into a table that is never modified, so it stays valid after the
    // call.
    return it == commands().cend() ? nullptr : &it.value();
}

QStringList QKkmCommandTable::names()
{
    // The names come back in QHash order, which is unspecified; sort the list if a fixed order is
    // needed.
    return commands().keys();
}
