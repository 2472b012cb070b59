// The device commands of the ATOL plug-in: the driver calls each one makes,
// its answer, and how driver failures reach the answer.

#include "atolfixture.h"
#include "kkmplugindevice.h"

#include <QtTest>

#include <functional>

namespace {

using Values = AtolFixture::Values;
using Operation = std::function<QDomDocument(KkmPlugin *, AtolFixture &)>;


Values openSessionRegister(const Values &extra = {})
{
    Values config {{"ipAddress", "127.0.0.1"}, {"sessionOpen", "1"}, {"sessionAge", "60"}};
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        config.insert(it.key(), it.value());
    return config;
}

// Built once and shared by the rows; in operations every command's calls follow the link check.
const QStringList linkCheck = linkCheckCalls();
const QStringList mode1 = modeEntryCalls(1);
const QStringList mode2 = modeEntryCalls(2);
const QStringList resultOk = resultCalls(0, "Ошибок нет");

// Runs a sale so that a receipt is open, then clears the trace.
void openReceipt(KkmPlugin *plugin, AtolFixture &fixture)
{
    // The trace shows quantity 1500 as setQuantity(1.5) and price 5000 as setPrice(50), and the
    // paper reads "1.5 x 50 = 75".
    plugin->sale("Молоко", 1500, 5000, 1, 2, 0, 0, 0);
    // Only the later command's calls remain, so rows that open a receipt first list only their own
    // calls.
    fixture.takeTrace();
}

QStringList saleCalls(const QString &registerCall)
{
    // The Sale row passes 3, 4, 5 as its last three arguments and Buy passes zeros, yet both
    // expect setSum(0) and setDiscountTarget(0), so those arguments leave this trace unchanged.
    return mode1
            + QStringList {"setItemName(\"Молоко\") = 0", "setRegistrationKind(1) = 0", "setQuantity(1.5) = 0",
                           "setPrice(50) = 0", "setDepartment(1) = 0", "setDiscountTarget(0) = 0",
                           "setTaxNumber(2) = 0", "setSum(0) = 0", "applyDiscount() = 0",
                           registerCall + " = 0"};
}

QStringList returnCalls(const QString &registerCall)
{
    // Compared with saleCalls, the list starts with setReturnKind(0) and sets the tax number
    // before the discount target.
    return mode1
            + QStringList {"setReturnKind(0) = 0", "setItemName(\"Молоко\") = 0", "setRegistrationKind(1) = 0",
                           "setQuantity(1.5) = 0", "setPrice(50) = 0", "setDepartment(1) = 0",
                           "setTaxNumber(2) = 0", "setDiscountTarget(0) = 0", "setSum(0) = 0",
                           "applyDiscount() = 0", registerCall + " = 0"};
}

} // namespace

// Needed before std::function can serve as a QTest data column.
Q_DECLARE_METATYPE(Operation)

class TestAtolCommands : public QObject
{
    Q_OBJECT
private slots:
    void operations_data();
    void operations();
    void registerSums_data();
    void registerSums();
    void fiscalDocuments();
    void receiptCounters_data();
    void receiptCounters();
    void feedAndLongText_data();
    void feedAndLongText();
    void openCheckWithCashier();
    void unsupported_data();
    void unsupported();
    void noLink_data();
    void noLink();
    void sessionLimit();
    void driverFailureReachesAnswer();
};

void TestAtolCommands::operations_data()
{
    // The operation runs on a started plugin, and calls are the driver calls expected after the
    // link check.
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("id");
    // Only the paper lines printed by the row itself, counted from the paperBefore mark in
    // operations.
    QTest::addColumn<QStringList>("paper");

    QTest::newRow("Beep") << Operation([](KkmPlugin *p, AtolFixture &) { return p->beep(); })
                          << QStringList {"beep() = 0"} << "Beep" << "0" << QStringList();
    QTest::newRow("CutCheck full") << Operation([](KkmPlugin *p, AtolFixture &) { return p->cutCheck(true); })
                                   << QStringList {"fullCut() = 0"} << "CutCheck" << "0"
                                   << QStringList {"--- отрезка ---"};
    QTest::newRow("CutCheck partial")
            << Operation([](KkmPlugin *p, AtolFixture &) { return p->cutCheck(false); })
            << QStringList {"partialCut() = 0"} << "CutCheck" << "0" << QStringList {"--- частичная отрезка ---"};
    QTest::newRow("SectionsReport")
            << Operation([](KkmPlugin *p, AtolFixture &) { return p->sectionsReport(); })
            << mode2 + QStringList {"setReportType(7) = 0", "printReport() = 0"} << "SectionsReport" << "0"
            << QStringList {"ОТЧЕТ ПО СЕКЦИЯМ"};
    // Sums are given in kopecks: 150050 reaches the driver as 1500.5, and cashOut(1) below as
    // 0.01.
    QTest::newRow("CashIn") << Operation([](KkmPlugin *p, AtolFixture &) { return p->cashIn(150050); })
                            << mode1 + QStringList {"setSum(1500.5) = 0", "registerCashIn() = 0"} << "CashIn"
                            << "0" << QStringList {"ВНЕСЕНИЕ 1500.5"};
    QTest::newRow("CashOut") << Operation([](KkmPlugin *p, AtolFixture &) { return p->cashOut(1); })
                             << mode1 + QStringList {"setSum(0.01) = 0", "registerCashOut() = 0"} << "CashOut"
                             << "0" << QStringList {"ВЫПЛАТА 0.01"};
    QTest::newRow("Sale")
            << Operation([](KkmPlugin *p, AtolFixture &) { return p->sale("Молоко", 1500, 5000, 1, 2, 3, 4, 5); })
            << saleCalls("registerSale()") << "Sale" << "0" << QStringList {"ПРОДАЖА Молоко 1.5 x 50 = 75"};
    QTest::newRow("Buy")
            << Operation([](KkmPlugin *p, AtolFixture &) { return p->buy("Молоко", 1500, 5000, 1, 2, 0, 0, 0); })
            << saleCalls("registerBuy()") << "Buy" << "0" << QStringList {"ПОКУПКА Молоко 1.5 x 50 = 75"};
    QTest::newRow("ReturnSale")
            << Operation([](KkmPlugin *p, AtolFixture &) { return p->returnSale("Молоко", 1500, 5000, 1, 2, 0, 0, 0); })
            << returnCalls("registerReturn()") << "ReturnSale" << "0"
            << QStringList {"ВОЗВРАТ ПРОДАЖИ Молоко 1.5 x 50 = 75"};
    QTest::newRow("ReturnBuy")
            << Operation([](KkmPlugin *p, AtolFixture &) { return p->returnBuy("Молоко", 1500, 5000, 1, 2, 0, 0, 0); })
            << returnCalls("registerBuyReturn()") << "ReturnBuy" << "0"
            << QStringList {"ВОЗВРАТ ПОКУПКИ Молоко 1.5 x 50 = 75"};
    // 5000 becomes a payment of 50 with type 0, 99 a discount of 0.99, 2500 a payment of 25 with
    // type 2, and 3 the tax number. The total is 75 - 0.99 = 74.01; 75 was paid, so 0.99 is
    // change. The mark shown is 1 × 2654435761 kept to 32 bits, the rule fiscalDocuments checks.
    QTest::newRow("CloseCheck with discount and two payments")
            << Operation([](KkmPlugin *p, AtolFixture &f) {
                   openReceipt(p, f);
                   return p->closeCheck(5000, "ignored", 99, 0, 2500, 0, 3, 0, 0, 0);
               })
            << mode1
                    + QStringList {"setTaxNumber(3) = 0", "setSum(0.99) = 0", "setDiscountTarget(1) = 0",
                                   "setDiscountKind(0) = 0", "applyDiscount() = 0", "setSum(50) = 0",
                                   "setPaymentType(0) = 0", "registerPayment() = 0", "setSum(25) = 0",
                                   "setPaymentType(2) = 0", "registerPayment() = 0", "closeCheck() = 0"}
            << "CloseCheck" << "0"
            << QStringList {"ПРОДАЖА Молоко 1.5 x 50 = 75", "СКИДКА 0.99", "ОПЛАТА 0 50", "ОПЛАТА 2 25",
                            "ИТОГ 74.01", "СДАЧА 0.99", "ФД 1 ФП 2654435761"};
    // With no receipt open, closeCheck returns -3828; that code becomes the answer id and nothing
    // is printed.
    QTest::newRow("CloseCheck without payments or discount")
            << Operation([](KkmPlugin *p, AtolFixture &) { return p->closeCheck(0, "", 0, 0, 0, 0, 1, 0, 0, 0); })
            << mode1 + QStringList {"setTaxNumber(1) = 0", "closeCheck() = -3828"} << "CloseCheck" << "-3828"
            << QStringList();
    QTest::newRow("DiscountCheck")
            << Operation([](KkmPlugin *p, AtolFixture &f) {
                   openReceipt(p, f);
                   return p->discountCheck(1000, "ignored", 0, 0, 0, 0);
               })
            << mode1 + QStringList {"setSum(10) = 0", "setDiscountTarget(1) = 0", "setDiscountKind(0) = 0",
                                    "applyDiscount() = 0"}
            << "DiscountCheck" << "0" << QStringList {"ПРОДАЖА Молоко 1.5 x 50 = 75", "СКИДКА 10"};
    // The answer's command name is spelled "ChancelCheck", not "CancelCheck".
    QTest::newRow("CancelCheck answers under ChancelCheck")
            << Operation([](KkmPlugin *p, AtolFixture &f) {
                   openReceipt(p, f);
                   return p->cancelCheck();
               })
            << QStringList {"cancelCheck() = 0"} << "ChancelCheck" << "0"
            << QStringList {"ПРОДАЖА Молоко 1.5 x 50 = 75", "ЧЕК АННУЛИРОВАН"};
    QTest::newRow("RepeatDocument with nothing to repeat")
            << Operation([](KkmPlugin *p, AtolFixture &) { return p->repeatDocument(); })
            << QStringList {"repeatDocument() = -16"} << "RepeatDocument" << "-16" << QStringList();
    QTest::newRow("PrintTextLine")
            << Operation([](KkmPlugin *p, AtolFixture &) { return p->printTextLine("Спасибо!", 0); })
            << QStringList {"setText(\"Спасибо!\") = 0", "printString() = 0"} << "PrintTextLine" << "0"
            << QStringList {"Спасибо!"};
    // Here the result is read before the emphasis flags are reset, so operations finds
    // getResultCode in the row and appends nothing.
    QTest::newRow("PrintTextLineBold")
            << Operation([](KkmPlugin *p, AtolFixture &) { return p->printTextLineBold("ИТОГ", 0); })
            << QStringList {"setEmphasisFlagA(1) = 0", "setEmphasisFlagB(1) = 0", "setEmphasisFlagC(1) = 0",
                            "setText(\"ИТОГ\") = 0", "printStyledString() = 0"}
                    + resultOk
                    + QStringList {"setEmphasisFlagA(0) = 0", "setEmphasisFlagB(0) = 0", "setEmphasisFlagC(0) = 0"}
            << "PrintTextLineBold" << "0" << QStringList {"[B] ИТОГ"};
    QTest::newRow("PrintTextLineFont")
            << Operation([](KkmPlugin *p, AtolFixture &) { return p->printTextLineFont("мелко", 1, 3); })
            << QStringList {"setFont(3) = 0", "setText(\"мелко\") = 0", "printStyledString() = 0"} + resultOk
                    + QStringList {"setFont(0) = 0"}
            << "PrintTextLineFont" << "0" << QStringList {"[F3] мелко"};
    QTest::newRow("OpenCashBox")
            << Operation([](KkmPlugin *p, AtolFixture &) { return p->openCashBox(2); })
            << QStringList {"openDrawer() = 0"} << "OpenCashBox" << "0" << QStringList();
    QTest::newRow("OpenSession while open")
            << Operation([](KkmPlugin *p, AtolFixture &) { return p->openSession(); })
            << QStringList {"openSession() = -3826"} << "OpenSession" << "-3826" << QStringList();
    // The payload is cut at the NUL byte, so only the text before it reaches setTagValue;
    // arguments 1 and 2 appear as tag 1008 and type 5, and no mode is entered.
    QTest::newRow("SetTLV up to the first NUL byte")
            << Operation([](KkmPlugin *p, AtolFixture &) {
                   return p->setTLV(1, 2, QByteArray("ул. Ленина") + '\0' + QByteArray("мусор"));
               })
            << QStringList {"setEnabled(1) = 0", "setTagNumber(1008) = 0", "setTagType(5) = 0",
                            "setTagValue(\"ул. Ленина\") = 0", "writeTag() = 0"}
            << "SetTLV" << "0" << QStringList();
    // A cashier of blanks alone stores no name, so no storeText calls appear, unlike
    // openCheckWithCashier; kind 6 becomes check type 4.
    QTest::newRow("OpenCheck kind Buy")
            << Operation([](KkmPlugin *p, AtolFixture &) { return p->openCheck("   ", 6); })
            << mode1 + QStringList {"setCheckType(4) = 0", "setCheckOption(1) = 0", "openCheck() = 0"}
            << "OpenCheck" << "0" << QStringList {"ЧЕК 4"};
    // An unknown kind sets no check type at all, and the paper shows check 1.
    QTest::newRow("OpenCheck unknown kind")
            << Operation([](KkmPlugin *p, AtolFixture &) { return p->openCheck("", 9); })
            << mode1 + QStringList {"setCheckOption(1) = 0", "openCheck() = 0"} << "OpenCheck" << "0"
            << QStringList {"ЧЕК 1"};
    // Both commands print the header; the trace gives no way to tell them apart.
    QTest::newRow("PrintClishe") << Operation([](KkmPlugin *p, AtolFixture &) { return p->printClishe(); })
                                 << QStringList {"printHeader() = 0"} << "PrintClishe" << "0"
                                 << QStringList {"<клише>"};
    QTest::newRow("PrintReklama") << Operation([](KkmPlugin *p, AtolFixture &) { return p->printReklama(); })
                                  << QStringList {"printHeader() = 0"} << "PrintReklama" << "0"
                                  << QStringList {"<клише>"};
}

void TestAtolCommands::operations()
{
    QFETCH(Operation, operation);
    QFETCH(QStringList, calls);
    QFETCH(QString, command);
    QFETCH(QString, id);
    QFETCH(QStringList, paper);

    AtolFixture fixture(openSessionRegister());
    KkmPlugin *plugin = fixture.start(tcpConnection);
    QVERIFY(plugin);
    // Lines already on paper before the command are counted out, so only the operation's own
    // printing is compared.
    const int paperBefore = fixture.paper().size();

    const ParsedAnswer answer = parse(operation(plugin, fixture));
    QCOMPARE(answer.command, command);
    QCOMPARE(answer.id, id);
    // Only a success has a fixed text; a failing row's text is taken from the answer itself below.
    if (id == "0")
        QCOMPARE(answer.text, QString("Ошибок нет"));
    // The result is read once the sequence is done, unless a row says where.
    if (calls.filter("getResultCode").isEmpty())
        calls += resultCalls(id.toInt(), answer.text);
    QCOMPARE(fixture.takeTrace(), linkCheck + calls);
    QCOMPARE(fixture.paper().mid(paperBefore), paper);
}

void TestAtolCommands::registerSums_data()
{
    QTest::addColumn<Values>("registers");
    QTest::addColumn<QString>("notCleared");

    // The sum is register14 minus register12 in kopecks: 1250.50 - 250.25 = 1000.25, giving
    // 100025.
    QTest::newRow("1250.50 - 250.25") << Values {{"register14", "1250.50"}, {"register12", "250.25"}} << "100025";
    // 0.29 must give 29, not 28 from truncating a binary fraction.
    QTest::newRow("0.29 stays 29 kopecks") << Values {{"register14", "0.29"}, {"register12", "0"}} << "29";
    QTest::newRow("negative difference") << Values {{"register14", "0.29"}, {"register12", "0.58"}} << "-29";
    // 9876543210987 kopecks is above 2^32, so the sum must not pass through a 32-bit integer.
    QTest::newRow("beyond 32 bits") << Values {{"register14", "98765432109.87"}, {"register12", "0"}}
                                    << "9876543210987";
}

void TestAtolCommands::registerSums()
{
    QFETCH(Values, registers);
    QFETCH(QString, notCleared);

    AtolFixture fixture(openSessionRegister(registers));
    KkmPlugin *plugin = fixture.start(tcpConnection);
    QVERIFY(plugin);
    const ParsedAnswer answer = parse(plugin->getNotClearedSumma());
    QCOMPARE(answer.command, QString("GetNotClearedSumma"));
    QCOMPARE(answer.id, QString("0"));
    QCOMPARE(answer.attributes, (QMap<QString, QString> {{"Value", notCleared}}));
    // mid(3) skips the three calls of the link check; register 12 reuses the register option
    // already set for 14.
    QCOMPARE(callsOf(fixture.takeTrace()).mid(3),
             QStringList({"setRegisterNumber(14)", "setRegisterOption(0)", "readRegister()", "getRegisterSum()",
                          "setRegisterNumber(12)", "readRegister()", "getRegisterSum()", "getResultCode()",
                          "getResultDescription()"}));

    // The receipt subtotal is rounded the same way: 0.29 is 29 kopecks.
    plugin->sale("Спички", 1000, 29, 1, 1, 0, 0, 0);
    const ParsedAnswer subTotal = parse(plugin->subTotal());
    QCOMPARE(subTotal.command, QString("SubTotal"));
    QCOMPARE(subTotal.attributes.value("Money"), QString("29"));
}

void TestAtolCommands::fiscalDocuments()
{
    AtolFixture fixture(openSessionRegister({{"fdNumber", "41"}, {"fdDateTime", "2024-03-05T09:08:07"},
                                             {"fiscalMark", "4294967295"}}));
    KkmPlugin *plugin = fixture.start(tcpConnection);
    QVERIFY(plugin);

    const ParsedAnswer byId = parse(plugin->getFiskalMarkById(12345));
    QCOMPARE(byId.command, QString("GetFiskalMarkById"));
    QCOMPARE(byId.id, QString("0"));
    // The register's "2024-03-05T09:08:07" is answered as "2024-03-05 09:08:07", and a mark of
    // 4294967295, the largest 32-bit unsigned value, passes unchanged.
    QCOMPARE(byId.attributes, (QMap<QString, QString> {{"fiskalDocId", "41"},
                                                        {"date_time", "2024-03-05 09:08:07"},
                                                        {"fiskalMark", "4294967295"}}));
    // Register 51 is read inside mode 1, and the result is read before the document number, date,
    // time and mark, which supply the attributes.
    QCOMPARE(callsOf(fixture.takeTrace()).mid(3),
             QStringList({"setDeviceMode(1)", "setModePassword(\"**\")", "enterMode()", "setRegisterNumber(51)",
                          "readRegister()", "getResultCode()", "getResultDescription()", "getDocNumber()",
                          "getDate()", "getTime()", "getFiscalMark()"}));

    // A receipt closed now is the last fiscal document.
    plugin->sale("Молоко", 1000, 5000, 1, 1, 0, 0, 0);
    plugin->closeCheck(5000, "", 0, 0, 0, 0, 1, 0, 0, 0);
    const ParsedAnswer last = parse(plugin->getLastFdId());
    QCOMPARE(last.command, QString("GetLastFdId"));
    // The configured fdNumber 41 plus the receipt closed above gives 42.
    QCOMPARE(last.attributes.value("id"), QString("42"));
    QCOMPARE(last.attributes.value("fmark"), QString::number((42ull * 2654435761ull) & 0xFFFFFFFFull));
    const QDateTime moment = QDateTime::fromString(last.attributes.value("date_time"), "yyyy-MM-dd hh:mm:ss");
    // The new document carries the current time, so a minute's slack allows for a slow run.
    QVERIFY(qAbs(moment.secsTo(QDateTime::currentDateTime())) < 60);
}

void TestAtolCommands::receiptCounters_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("checkType");
    QTest::addColumn<QString>("logLine");

    QTest::newRow("sale") << Operation([](KkmPlugin *p, AtolFixture &) { return p->getNumSaleCheck(); })
                          << "GetNumSaleCheck" << 1 << "Команда <_ПОЛУЧИТЬ НОМЕР ЧЕКА ПРОДАЖИ>";
    QTest::newRow("return of sale")
            << Operation([](KkmPlugin *p, AtolFixture &) { return p->getNumReturnSaleCheck(); })
            << "GetNumReturnSaleCheck" << 2 << "Команда <_ПОЛУЧИТЬ НОМЕР ЧЕКА ВОЗВРАТА ПРОДАЖИ>";
    QTest::newRow("purchase") << Operation([](KkmPlugin *p, AtolFixture &) { return p->getNumBuyCheck(); })
                              << "GetNumBuyCheck" << 4 << "Команда <_ПОЛУЧИТЬ НОМЕР ЧЕКА ПОКУПКИ>";
    QTest::newRow("return of purchase")
            << Operation([](KkmPlugin *p, AtolFixture &) { return p->getNumReturnBuyCheck(); })
            << "GetNumReturnBuyCheck" << 5 << "Команда <_ПОЛУЧИТЬ НОМЕР ЧЕКА ВОЗВРАТА ПОКУПКИ>";
}

void TestAtolCommands::receiptCounters()
{
    QFETCH(Operation, operation);
    QFETCH(QString, command);
    QFETCH(int, checkType);
    QFETCH(QString, logLine);

    // count.N holds the counter for check type N, so each row's value is 100 plus its check type.
    AtolFixture fixture(openSessionRegister({{"sessionNumber", "17"}, {"count.1", "101"}, {"count.2", "102"},
                                             {"count.4", "104"}, {"count.5", "105"}}));
    KkmPlugin *plugin = fixture.start(tcpConnection);
    QVERIFY(plugin);
    // Started after start, so the log holds only the command's own lines.
    LogCapture log;
    const ParsedAnswer answer = parse(operation(plugin, fixture));
    QCOMPARE(answer.command, command);
    QCOMPARE(answer.id, QString("0"));
    QCOMPARE(answer.attributes, (QMap<QString, QString> {{"session", "17"}, {"value", QString::number(100 + checkType)}}));
    // mid(6) skips the link check and the three mode-entry calls.
    QCOMPARE(callsOf(fixture.takeTrace()).mid(6),
             QStringList({"setRegisterNumber(53)", QStringLiteral("setCheckType(%1)").arg(checkType),
                          "readRegister()", "getResultCode()", "getResultDescription()", "getDocNumber()",
                          "getCheckNumber()"}));
    QVERIFY(log.contains(logLine));
}

void TestAtolCommands::feedAndLongText_data()
{
    QTest::addColumn<Values>("failures");
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QStringList>("printed");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("text");

    // feedDocument takes a qint8, so the rows with 0 and -1 lines reach it as given.
    const auto feed = [](qint8 lines) {
        return Operation([lines](KkmPlugin *p, AtolFixture &) { return p->feedDocument(lines, 0); });
    };
    const auto longText = [](const QString &text) {
        return Operation([text](KkmPlugin *p, AtolFixture &) { return p->printTextLineLong(text, 0); });
    };
    QTest::newRow("feed 3") << Values() << feed(3) << QStringList {"", "", ""} << "0" << "Ошибок нет";
    // "2:-3807" makes the second printString call return -3807: one blank line is printed, the
    // second fails, and the third is never tried.
    QTest::newRow("feed 3, second fails") << Values {{"fail.printString", "2:-3807"}} << feed(3)
                                           << QStringList {""} << "-3807" << "Нет бумаги";
    // Feeding 0 or fewer lines calls nothing and reads no result, so the answer text is empty.
    QTest::newRow("feed 0") << Values() << feed(0) << QStringList() << "0" << "";
    QTest::newRow("feed -1") << Values() << feed(-1) << QStringList() << "0" << "";
    QTest::newRow("text without marker") << Values() << longText("одна строка") << QStringList {"одна строка"}
                                         << "0" << "Ошибок нет";
    // A marker at the end still starts a line, giving an empty second line.
    QTest::newRow("marker at the end") << Values() << longText("a#kkm_br#") << QStringList {"a", ""} << "0"
                                       << "Ошибок нет";
    QTest::newRow("two markers in a row") << Values() << longText("a#kkm_br##kkm_br#b")
                                          << QStringList {"a", "", "b"} << "0" << "Ошибок нет";
    QTest::newRow("marker is case-sensitive") << Values() << longText("a#KKM_BR#b") << QStringList {"a#KKM_BR#b"}
                                              << "0" << "Ошибок нет";
    // Empty text still prints one empty line.
    QTest::newRow("empty text") << Values() << longText("") << QStringList {""} << "0" << "Ошибок нет";
    QTest::newRow("second line fails") << Values {{"fail.printString", "2:-3807"}} << longText("a#kkm_br#b#kkm_br#c")
                                       << QStringList {"a"} << "-3807" << "Нет бумаги";
}

void TestAtolCommands::feedAndLongText()
{
    QFETCH(Values, failures);
    QFETCH(Operation, operation);
    QFETCH(QStringList, printed);
    QFETCH(QString, id);
    QFETCH(QString, text);

    AtolFixture fixture(openSessionRegister(failures));
    KkmPlugin *plugin = fixture.start(tcpConnection);
    QVERIFY(plugin);
    const ParsedAnswer answer = parse(operation(plugin, fixture));
    QCOMPARE(answer.id, id);
    QCOMPARE(answer.text, text);
    QCOMPARE(fixture.paper(), printed);
    // A failing line ends the command: no line is printed after it.
    const int attempts = fixture.takeTrace().filter("printString()").size();
    // The failed call is in the trace but not on the paper, so a failure adds exactly one attempt
    // and none follow it.
    QCOMPARE(attempts, printed.size() + (id == "0" ? 0 : 1));
}

void TestAtolCommands::openCheckWithCashier()
{
    AtolFixture fixture(openSessionRegister());
    KkmPlugin *plugin = fixture.start(tcpConnection);
    QVERIFY(plugin);
    LogCapture log;

    // Kind 5 becomes check type 2, and the cashier's name is stored in mode 4 before the link
    // check.
    const ParsedAnswer answer = parse(plugin->openCheck(" Иванова А.А. ", 5));
    QCOMPARE(answer.command, QString("OpenCheck"));
    QCOMPARE(answer.id, QString("0"));
    // The name is stored as given, blanks included, before the link check.
    QCOMPARE(fixture.takeTrace(),
             QStringList({"setDeviceMode(4) = 0", "setModePassword(\"**\") = 0", "enterMode() = 0",
                          "setText(\" Иванова А.А. \") = 0", "setTextNumber(118) = 0", "storeText() = 0"})
                     + resultOk + linkCheck + mode1
                     + QStringList({"setCheckType(2) = 0", "setCheckOption(1) = 0", "openCheck() = 0"}) + resultOk);
    const QStringList lines = log.take();
    QCOMPARE(lines.indexOf("Команда <УСТАНОВИТЬ ИМЯ КАССИРА>"), 0);
    QVERIFY(lines.indexOf("Команда <ОТКРЫТЬ ЧЕК>") > 0);
    // The name keeps its leading blank, hence the two spaces after КАССИР.
    QVERIFY(fixture.paper().contains("ЧЕК 2 КАССИР  Иванова А.А. "));
}

void TestAtolCommands::unsupported_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("logLine");

    // The first three commands answer -199 and the rest answer 0, all with the same text; none
    // reaches the driver.
    QTest::newRow("getMoneyReg") << Operation([](KkmPlugin *p, AtolFixture &) { return p->getMoneyReg(241); })
                                 << "getMoneyReg" << "-199" << "Команда <ЗАПРОС ДЕНЕЖНОГО РЕГИСТРА>";
    QTest::newRow("getOperReg") << Operation([](KkmPlugin *p, AtolFixture &) { return p->getOperReg(144); })
                                << "getOperReg" << "-199" << "Команда <ЗАПРОС ОПЕРАЦИОННОГО РЕГИСТРА>";
    QTest::newRow("correctionCheck")
            << Operation([](KkmPlugin *p, AtolFixture &) { return p->correctionCheck(100, 0); })
            << "CorrectionCheck" << "-199" << "Команда <Чек коррекции>";
    QTest::newRow("continuePrint") << Operation([](KkmPlugin *p, AtolFixture &) { return p->continuePrint(); })
                                   << "ContinuePrint" << "0" << "Команда <ПРОДОЛЖИТЬ ПЕЧАТЬ>";
    QTest::newRow("loadImageLine")
            << Operation([](KkmPlugin *p, AtolFixture &) { return p->loadImageLine(0, QByteArray(40, '\xff')); })
            << "LoadImageLine" << "0" << "Команда <ЗАГРУЗКА СТРОКИ ИЗОБРАЖЕНИЯ>";
    QTest::newRow("printImage") << Operation([](KkmPlugin *p, AtolFixture &) { return p->printImage(0, 10); })
                                << "PrintImage" << "0" << "Команда <ПЕЧАТЬ ИЗОБРАЖЕНИЯ>";
    // These two also write no log line, hence the empty logLine.
    QTest::newRow("openSessionFN") << Operation([](KkmPlugin *p, AtolFixture &) { return p->openSessionFN(); })
                                   << "OpenSessionFN" << "0" << QString();
    QTest::newRow("startDoCorrectionCheck")
            << Operation([](KkmPlugin *p, AtolFixture &) { return p->startDoCorrectionCheck(); })
            << "StartDoCorrectionCheck" << "0" << QString();
}

void TestAtolCommands::unsupported()
{
    QFETCH(Operation, operation);
    QFETCH(QString, command);
    QFETCH(QString, id);
    QFETCH(QString, logLine);

    AtolFixture fixture(openSessionRegister());
    KkmPlugin *plugin = fixture.start(tcpConnection);
    QVERIFY(plugin);
    LogCapture log;
    const ParsedAnswer answer = parse(operation(plugin, fixture));
    QCOMPARE(answer.command, command);
    QCOMPARE(answer.id, id);
    QCOMPARE(answer.text, QString("Команда не поддерживается"));
    QCOMPARE(answer.attributes.size(), 0);
    QCOMPARE(fixture.takeTrace(), QStringList());
    // Only the command's own log line may appear, and for the last two rows none.
    QCOMPARE(log.take(), logLine.isEmpty() ? QStringList() : QStringList {logLine});
}

void TestAtolCommands::noLink_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QString>("command");

    QTest::newRow("Sale") << Operation([](KkmPlugin *p, AtolFixture &) { return p->sale("x", 1, 1, 1, 1, 0, 0, 0); })
                          << "Sale";
    QTest::newRow("CancelCheck") << Operation([](KkmPlugin *p, AtolFixture &) { return p->cancelCheck(); })
                                 << "ChancelCheck";
    QTest::newRow("FeedDocument") << Operation([](KkmPlugin *p, AtolFixture &) { return p->feedDocument(2, 0); })
                                  << "FeedDocument";
    QTest::newRow("PrintTextLineLong")
            << Operation([](KkmPlugin *p, AtolFixture &) { return p->printTextLineLong("a#kkm_br#b", 0); })
            << "PrintTextLineLong";
    QTest::newRow("SetTLV") << Operation([](KkmPlugin *p, AtolFixture &) { return p->setTLV(1, 1, "x"); })
                            << "SetTLV";
    QTest::newRow("GetLastFdId") << Operation([](KkmPlugin *p, AtolFixture &) { return p->getLastFdId(); })
                                 << "GetLastFdId";
    QTest::newRow("OpenCheck with a cashier")
            << Operation([](KkmPlugin *p, AtolFixture &) { return p->openCheck("Иванова", 4); }) << "OpenCheck";
}

void TestAtolCommands::noLink()
{
    QFETCH(Operation, operation);
    QFETCH(QString, command);

    // The register listens elsewhere: the link never comes up.
    AtolFixture fixture({{"ipAddress", "10.1.1.1"}});
    KkmPlugin *plugin = fixture.start(tcpConnection, false);
    QVERIFY(plugin);
    const ParsedAnswer answer = parse(operation(plugin, fixture));
    QCOMPARE(answer.command, command);
    // Every command answers 255 with the no-link text and no attributes.
    QCOMPARE(answer.id, QString("255"));
    QCOMPARE(answer.text, QString("Нет связи"));
    QCOMPARE(answer.attributes.size(), 0);
    // Nothing beyond the set-up and the link check reached the driver,
    // except the cashier's name, which is stored before the check.
    const QStringList calls = callsOf(fixture.takeTrace());
    // Each command stops after its link check, whose last call is getEnabled.
    QCOMPARE(calls.last(), QString("getEnabled()"));
    // Only OpenCheck with a cashier starts with the mode-4 name storage; every other command
    // starts straight with the link check.
    QCOMPARE(calls.first() == "setDeviceMode(4)", command == "OpenCheck");
    QCOMPARE(calls.contains("storeText()"), command == "OpenCheck");
    QCOMPARE(fixture.paper(), QStringList());
}

void TestAtolCommands::sessionLimit()
{
    // A session open for more than 24 hours: the register refuses the sale,
    // and the refusal with its text is the answer.
    AtolFixture fixture(openSessionRegister({{"sessionAge", "86401"}}));
    KkmPlugin *plugin = fixture.create();
    QVERIFY(fixture.init(tcpConnection));
    const ParsedAnswer sale = parse(plugin->sale("Молоко", 1000, 100, 1, 1, 0, 0, 0));
    QCOMPARE(sale.id, QString("-3822"));
    QCOMPARE(sale.text, QString("Смена превысила 24 часа"));
    // The device status reports modeFR 3 after the refused sale.
    QCOMPARE(parse(plugin->getDeviceStatus()).attributes.value("modeFR"), QString("3"));

    // Inside its 24 hours the session takes the sale.
    AtolFixture fresh(openSessionRegister({{"sessionAge", "86000"}}));
    KkmPlugin *freshPlugin = fresh.create();
    QVERIFY(fresh.init(tcpConnection));
    QCOMPARE(parse(freshPlugin->sale("Молоко", 1000, 100, 1, 1, 0, 0, 0)).id, QString("0"));
}

void TestAtolCommands::driverFailureReachesAnswer()
{
    // The sequence runs to its end; the result of the last call is the answer.
    AtolFixture fixture(openSessionRegister({{"fail.registerCashIn", "1:-3899"}, {"password", "30"}}));
    KkmPlugin *plugin = fixture.start(tcpConnection);
    QVERIFY(plugin);
    // A wrong mode-entry password leaves the register out of mode 1.
    const ParsedAnswer refused = parse(plugin->cashIn(100));
    QCOMPARE(refused.id, QString("-3899"));
    QCOMPARE(refused.text, QString("Ошибка -3899"));
    // The sequence goes on after enterMode fails, so the answer is the later registerCashIn
    // failure, with the generic "Ошибка -3899" text.
    QVERIFY(fixture.takeTrace().contains("enterMode() = -3809"));
    const ParsedAnswer wrongMode = parse(plugin->cashIn(100));
    // The second registerCashIn no longer fails by rule, but the register is still outside mode 1,
    // so it answers -3816.
    QCOMPARE(wrongMode.id, QString("-3816"));

    // The password comes from the connection element, and no log line
    // shows it.
    AtolFixture right(openSessionRegister({{"password", "47"}}));
    LogCapture log;
    KkmPlugin *rightPlugin = right.create();
    Values connection = tcpConnection;
    // With the password in both the register and the connection, mode entry succeeds and cashIn
    // answers 0.
    connection.insert("password", "47");
    QVERIFY(right.init(connection));
    QCOMPARE(parse(rightPlugin->cashIn(100)).id, QString("0"));
    const QStringList lines = log.take();
    QVERIFY(!lines.isEmpty());
    // The log must hold lines, but none may contain the password 47.
    QCOMPARE(lines.filter("47"), QStringList());
}

QTEST_GUILESS_MAIN(TestAtolCommands)
#include "tst_atolcommands.moc"
