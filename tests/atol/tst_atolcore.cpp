// The real core program driving the stand-in ATOL register over 127.0.0.1,
// and the binding that picks the ATOL plug-in only when its register answers.

#include "atolanswer.h"
#include "coreprocess.h"
#include "qcontrolprotocol.h"
#include "qrequestelement.h"

#include "shtrihemulator.h"

#include <QDir>
#include <QFile>
#include <QPluginLoader>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

using Attributes = QControlProtocol::Attributes;

// Bound of every wait on the core: generous, for a loaded machine; a core
// that works answers in a fraction of it.
constexpr int kWaitMs = 30000;

// A core in a folder of its own with the ATOL plug-in and the stand-in
// driver beside it, and the stand-in's files in a folder of the test's.
class AtolCore
{
public:
    AtolCore(const QString &registerConfig, const QString &connectionAttributes, bool withShtrih = false,
             bool withDriver = true)
    {
        // register.cfg, trace.txt and paper.txt all live in m_files, so every fixture reads and
        // clears only its own files.
        QFile config(m_files.filePath("register.cfg"));
        config.open(QIODevice::WriteOnly);
        config.write(registerConfig.toUtf8());
        config.close();
        // The core takes its environment when the fixture is made.
        qputenv("NORDEL_ATOL_CONFIG", config.fileName().toUtf8());
        qputenv("NORDEL_ATOL_TRACE", m_files.filePath("trace.txt").toUtf8());
        qputenv("NORDEL_ATOL_PAPER", m_files.filePath("paper.txt").toUtf8());
        qputenv("NORDEL_ATOL_PORTS", "");
        m_core = std::make_unique<CoreProcess>();

        // The driver is copied as bins/nt-x86-mingw/fptr.so under ../bin of the core's work path;
        // leaving it out is the "no driver library" row of answersWithoutRegister.
        const QDir bin(m_core->workPath("../bin"));
        if (withDriver) {
            bin.mkpath("bins/nt-x86-mingw");
            QFile::copy(NORDEL_ATOL_DRIVER, bin.filePath("bins/nt-x86-mingw/fptr.so"));
        }
        // The name installed here is the one atolByName asks for as plugin_atol54_brenmor.dll.
        m_core->installPlugin(NORDEL_ATOL_PLUGIN, "plugin_atol54_brenmor");
        if (withShtrih)
            m_core->installPlugin(NORDEL_SHTRIH_PLUGIN, "plugin_shtrih_brenmor");
        // tcpPort="0" leaves the choice of port to the core, so start and request use the port it
        // announces; the connection element carries the attributes that pick and address the
        // plug-in.
        m_core->writeFile("nordel.core.cfg.xml",
                          QStringLiteral("<Brenmor tcpPort=\"0\"><connection %1/></Brenmor>")
                                  .arg(connectionAttributes)
                                  .toUtf8());
    }

    // Returns false if the core announces no port within kWaitMs; callers then print the core's
    // messages as the failure text.
    bool start(const QStringList &arguments = {})
    {
        m_core->start(arguments);
        return m_core->waitFor([this] { return m_core->announcedPort() != 0; }, kWaitMs);
    }

    // Sends one request to the announced port and waits at most kWaitMs for the answer, so it only
    // works after a successful start.
    ParsedAnswer request(const QString &command, const Attributes &attributes = {})
    {
        const QByteArray text = QRequestElement(command, attributes).toRequest().toUtf8();
        return parse(exchange(m_core->announcedPort(), text, kWaitMs));
    }

    // Deleting the trace after reading means the next call returns only what the driver logged
    // since, which is how each test isolates the calls of one request.
    QStringList takeTrace()
    {
        const QStringList lines = readLines(m_files.filePath("trace.txt"));
        QFile::remove(m_files.filePath("trace.txt"));
        return lines;
    }

    // The paper file is never removed, so it holds everything printed since the core started.
    QStringList paper() const { return readLines(m_files.filePath("paper.txt")); }
    CoreProcess &core() { return *m_core; }

private:
    // Declared before m_core, so members are destroyed in reverse order and the core ends before
    // its folder is deleted.
    QTemporaryDir m_files;
    std::unique_ptr<CoreProcess> m_core;
};

const QString tcpRegister = "ipAddress=127.0.0.1\nsessionOpen=1\nsessionAge=60\nregister14=1250.50\n"
                            "register12=250.25\nfdNumber=7\n";
// Names the ATOL plug-in explicitly, unlike the fallback test, which leaves the choice of plug-in
// to the core.
const QString atolByName = "pluginLibrary=\"plugin_atol54_brenmor.dll\" IPAddress=\"127.0.0.1\"";

// The calls a request made after its link check, without the mode password
// and the result reads that every command makes alike.
QStringList commandCalls(const QStringList &trace)
{
    QStringList calls = callsOf(trace);
    // On a slow machine the port timer may have given the register up first.
    const int linkCheck = calls.indexOf("setEnabled(1)");
    // An empty list fails any comparison with a non-empty expected sequence, so a missing link
    // check shows up instead of being read past.
    if (linkCheck < 0)
        return {};
    // Skips setEnabled(1) and the two calls that follow it, the rest of the link check; in
    // idleReleaseThroughCore the first of those is requestStatus().
    calls = calls.mid(linkCheck + 3);
    // removeAll drops every occurrence wherever it falls, so the expected lists name only each
    // command's own calls.
    for (const char *common : {"setModePassword(\"**\")", "enterMode()", "getResultCode()", "getResultDescription()"})
        calls.removeAll(common);
    return calls;
}

// One request of the walk over every operation, in the order the register
// goes through them: what the core must make of it.
struct Step
{
    QString request;
    Attributes attributes;
    // The command name the answer carries, which can differ from the request: CancelCheck answers
    // as ChancelCheck and LoadImage as LoadImageLine.
    QString answer;
    // "0" where the command went through, "-199" for the commands refused as not supported.
    QString id;
    // Driver calls expected after commandCalls has filtered the trace; an empty list marks an
    // operation whose answer text must be notSupported.
    QStringList calls;
    Attributes answerAttributes; // those the answer must carry, among others
};

const QString notSupported = "Команда не поддерживается";

// A picture of three rows, for the core to send line by line.
const QByteArray threeRowPicture = QByteArray("P1\n4 3\n1 0 0 1\n0 1 1 0\n1 1 1 1\n").toBase64();

// Order matters because the register keeps state: the return receipt is opened before ReturnSale
// and closed by CloseCheck, and LoadImage comes before PrintImage. ReturnSale with Amount 2000 at
// Price 4500 becomes quantity 2 at 45, and the 500 discount becomes setSum(5), so SubTotal answers
// (90 − 5) × 100 = 8500, which CloseCheck pays as setSum(85). threeRowPicture is a plain PBM image
// of 4 columns and 3 rows.
const QList<Step> everyOperation {
    {"Beep", {}, "Beep", "0", {"beep()"}, {}},
    {"CutCheck", {{"isFullCut", "0"}}, "CutCheck", "0", {"partialCut()"}, {}},
    {"FeedDocument", {{"Positions", "2"}}, "FeedDocument", "0", {"setText(\"\")", "printString()", "printString()"}, {}},
    {"PrintTextLine", {{"Text", "Спасибо"}}, "PrintTextLine", "0", {"setText(\"Спасибо\")", "printString()"}, {}},
    {"PrintTextLineBold", {{"Text", "ИТОГ"}}, "PrintTextLineBold", "0",
     {"setEmphasisFlagA(1)", "setEmphasisFlagB(1)", "setEmphasisFlagC(1)", "setText(\"ИТОГ\")", "printStyledString()",
      "setEmphasisFlagA(0)", "setEmphasisFlagB(0)", "setEmphasisFlagC(0)"}, {}},
    {"PrintTextLineFont", {{"Text", "мелко"}, {"FontId", "2"}}, "PrintTextLineFont", "0",
     {"setFont(2)", "setText(\"мелко\")", "printStyledString()", "setFont(0)"}, {}},
    {"PrintTextLineLong", {{"Text", "a#kkm_br#b"}}, "PrintTextLineLong", "0",
     {"setText(\"a\")", "printString()", "setText(\"b\")", "printString()"}, {}},
    {"OpenCashBox", {{"BoxId", "1"}}, "OpenCashBox", "0", {"openDrawer()"}, {}},
    {"PrintClishe", {}, "PrintClishe", "0", {"printHeader()"}, {}},
    {"PrintReklama", {}, "PrintReklama", "0", {"printHeader()"}, {}},
    {"CashIn", {{"Summa", "10000"}}, "CashIn", "0", {"setDeviceMode(1)", "setSum(100)", "registerCashIn()"}, {}},
    {"CashOut", {{"Summa", "5050"}}, "CashOut", "0", {"setDeviceMode(1)", "setSum(50.5)", "registerCashOut()"}, {}},
    {"OpenCheck", {{"type", "ReturnSale"}}, "OpenCheck", "0",
     {"setDeviceMode(1)", "setCheckType(2)", "setCheckOption(1)", "openCheck()"}, {}},
    {"ReturnSale", {{"Text", "Кефир"}, {"Amount", "2000"}, {"Price", "4500"}, {"Group", "3"}, {"Tax1", "2"}},
     "ReturnSale", "0",
     {"setDeviceMode(1)", "setReturnKind(0)", "setItemName(\"Кефир\")", "setRegistrationKind(1)", "setQuantity(2)",
      "setPrice(45)", "setDepartment(3)", "setTaxNumber(2)", "setDiscountTarget(0)", "setSum(0)", "applyDiscount()",
      "registerReturn()"}, {}},
    {"DiscountCheck", {{"Summa", "500"}}, "DiscountCheck", "0",
     {"setDeviceMode(1)", "setSum(5)", "setDiscountTarget(1)", "setDiscountKind(0)", "applyDiscount()"}, {}},
    {"SubTotal", {}, "SubTotal", "0", {"setRegisterNumber(20)", "readRegister()", "getRegisterSum()"},
     {{"Money", "8500"}}},
    {"CloseCheck", {{"Summa2", "8500"}, {"Tax1", "1"}}, "CloseCheck", "0",
     {"setDeviceMode(1)", "setTaxNumber(1)", "setSum(85)", "setPaymentType(1)", "registerPayment()", "closeCheck()"},
     {}},
    {"GetFiskalMarkById", {{"doc_id", "3"}}, "GetFiskalMarkById", "0",
     {"setDeviceMode(1)", "setRegisterNumber(51)", "readRegister()", "getDocNumber()", "getDate()", "getTime()",
      "getFiscalMark()"},
     {{"fiskalDocId", "8"}}},
    {"GetNumSaleCheck", {}, "GetNumSaleCheck", "0",
     {"setDeviceMode(1)", "setRegisterNumber(53)", "setCheckType(1)", "readRegister()", "getDocNumber()",
      "getCheckNumber()"},
     {{"session", "1"}, {"value", "0"}}},
    {"GetNumReturnSaleCheck", {}, "GetNumReturnSaleCheck", "0",
     {"setDeviceMode(1)", "setRegisterNumber(53)", "setCheckType(2)", "readRegister()", "getDocNumber()",
      "getCheckNumber()"},
     {{"session", "1"}, {"value", "1"}}},
    {"GetNumBuyCheck", {}, "GetNumBuyCheck", "0",
     {"setDeviceMode(1)", "setRegisterNumber(53)", "setCheckType(4)", "readRegister()", "getDocNumber()",
      "getCheckNumber()"},
     {{"value", "0"}}},
    {"GetNumReturnBuyCheck", {}, "GetNumReturnBuyCheck", "0",
     {"setDeviceMode(1)", "setRegisterNumber(53)", "setCheckType(5)", "readRegister()", "getDocNumber()",
      "getCheckNumber()"},
     {{"value", "0"}}},
    {"Buy", {{"Text", "Тара"}, {"Amount", "1000"}, {"Price", "100"}}, "Buy", "0",
     {"setDeviceMode(1)", "setItemName(\"Тара\")", "setRegistrationKind(1)", "setQuantity(1)", "setPrice(1)",
      "setDepartment(1)", "setDiscountTarget(0)", "setTaxNumber(1)", "setSum(0)", "applyDiscount()", "registerBuy()"},
     {}},
    {"ReturnBuy", {{"Text", "Тара"}, {"Amount", "1000"}, {"Price", "100"}}, "ReturnBuy", "0",
     {"setDeviceMode(1)", "setReturnKind(0)", "setItemName(\"Тара\")", "setRegistrationKind(1)", "setQuantity(1)",
      "setPrice(1)", "setDepartment(1)", "setTaxNumber(1)", "setDiscountTarget(0)", "setSum(0)", "applyDiscount()",
      "registerBuyReturn()"},
     {}},
    {"CancelCheck", {}, "ChancelCheck", "0", {"cancelCheck()"}, {}},
    {"RepeatDocument", {}, "RepeatDocument", "0", {"repeatDocument()"}, {}},
    {"SetTLV", {{"type", "1008"}, {"len", "6"}, {"data", "a@b.ru"}}, "SetTLV", "0",
     {"setEnabled(1)", "setTagNumber(1008)", "setTagType(5)", "setTagValue(\"a@b.ru\")", "writeTag()"}, {}},
    {"SectionsReport", {}, "SectionsReport", "0", {"setDeviceMode(2)", "setReportType(7)", "printReport()"}, {}},
    {"XReport", {}, "XReport", "0", {"setDeviceMode(2)", "setReportType(2)", "printReport()"}, {}},
    {"ZReport", {}, "ZReport", "0", {"setDeviceMode(3)", "setReportType(1)", "printReport()"}, {}},
    {"OpenSession", {}, "OpenSession", "0", {"openSession()"}, {}},
    {"getOperReg", {{"idReg", "144"}}, "getOperReg", "-199", {}, {}},
    {"CorrectionCheck", {{"summa", "100"}}, "CorrectionCheck", "-199", {}, {}},
    {"ContinuePrint", {}, "ContinuePrint", "0", {}, {}},
    {"OpenSessionFN", {}, "OpenSessionFN", "0", {}, {}},
    {"StartDoCorrectionCheck", {}, "StartDoCorrectionCheck", "0", {}, {}},
    {"LoadImage", {{"Image", QString::fromLatin1(threeRowPicture)}}, "LoadImageLine", "0", {}, {}},
    {"PrintImage", {{"StartLine", "0"}, {"EndLine", "2"}}, "PrintImage", "0", {}, {}},
};

} // namespace

// Each slot builds its own AtolCore, so every test starts a fresh core with fresh files.
class TestAtolCore : public QObject
{
    Q_OBJECT
private slots:
    void receiptThroughCore();
    void everyOperationThroughCore();
    void answersWithoutRegister_data();
    void answersWithoutRegister();
    void idleReleaseThroughCore();
    void fallbackBinding();
};

void TestAtolCore::receiptThroughCore()
{
    AtolCore atol(tcpRegister, atolByName);
    QVERIFY2(atol.start(), qPrintable(atol.core().messages().join('\n')));
    // Both messages come from start-up: the plug-in loaded, and the core sent a beep whose driver
    // calls takeTrace then discards.
    QVERIFY(!atol.core().message("Загрузка драйвера прошла успешно. Plugin name:").isEmpty());
    QVERIFY(atol.core().messages().contains("Команда <ГУДОК>"));
    // Clears the start-up calls so the next trace holds only OpenCheck's.
    atol.takeTrace();

    const ParsedAnswer open = atol.request("OpenCheck", {{"type", "Sale"}, {"operator", "Петрова"}});
    QCOMPARE(open.command, QString("OpenCheck"));
    QCOMPARE(open.id, QString("0"));
    // The operator attribute reaches the driver through storeText; the paper checked at the end
    // shows the name printed as the cashier.
    QVERIFY(atol.takeTrace().contains("storeText() = 0"));

    const ParsedAnswer sale = atol.request("Sale", {{"Text", "Хлеб"}, {"Amount", "2000"}, {"Price", "3550"},
                                              {"Group", "2"}, {"Tax1", "3"}});
    QCOMPARE(sale.command, QString("Sale"));
    QCOMPARE(sale.id, QString("0"));
    // Amount 2000 and Price 3550 reach the driver as quantity 2 and price 35.5, so amounts are
    // sent in thousandths and prices in hundredths.
    QCOMPARE(commandCalls(atol.takeTrace()),
             QStringList({"setDeviceMode(1)", "setItemName(\"Хлеб\")", "setRegistrationKind(1)", "setQuantity(2)",
                          "setPrice(35.5)", "setDepartment(2)", "setDiscountTarget(0)", "setTaxNumber(3)", "setSum(0)",
                          "applyDiscount()", "registerSale()"}));

    const ParsedAnswer subTotal = atol.request("SubTotal");
    // 2 × 35.50 = 71.00, answered in hundredths as 7100.
    QCOMPARE(subTotal.attributes.value("Money"), QString("7100"));

    // SummaCash 10000 pays 100 against the total of 71; the paper's ИТОГ 71 and СДАЧА 29 follow
    // from 100 − 71.
    const ParsedAnswer close = atol.request("CloseCheck", {{"SummaCash", "10000"}, {"Tax1", "1"}});
    QCOMPARE(close.command, QString("CloseCheck"));
    QCOMPARE(close.id, QString("0"));

    const ParsedAnswer last = atol.request("GetLastFdId");
    QCOMPARE(last.attributes.value("id"), QString("8"));

    const ParsedAnswer notCleared = atol.request("GetNotClearedSumma");
    QCOMPARE(notCleared.attributes.value("Value"), QString("107125"));

    // The receipt is already closed at this point, and cancelling then answers -16 under the name
    // ChancelCheck.
    const ParsedAnswer cancel = atol.request("CancelCheck");
    QCOMPARE(cancel.command, QString("ChancelCheck"));
    QCOMPARE(cancel.id, QString("-16"));

    const ParsedAnswer status = atol.request("getDeviceStatus");
    QCOMPARE(status.attributes.value("isOnline"), QString("1"));
    QCOMPARE(status.attributes.value("modeFR"), QString("2"));

    // getMoneyReg is not handled by the plug-in, so it answers -199 with the notSupported text.
    const ParsedAnswer unsupported = atol.request("getMoneyReg", {{"number", "241"}});
    QCOMPARE(unsupported.id, QString("-199"));
    QCOMPARE(unsupported.text, QString("Команда не поддерживается"));

    // filter keeps every printed line containing ЧЕК; the first is the receipt header carrying the
    // operator name from OpenCheck.
    QCOMPARE(atol.paper().filter("ЧЕК").first(), QString("ЧЕК 1 КАССИР Петрова"));
    QVERIFY(atol.paper().contains("ИТОГ 71"));
    QVERIFY(atol.paper().contains("СДАЧА 29"));
}

// Walks everyOperation on one core, so each step runs in the state the earlier steps left; each
// failure message names the request, the id and the text, plus the calls seen.
void TestAtolCore::everyOperationThroughCore()
{
    AtolCore atol(tcpRegister, atolByName);
    QVERIFY2(atol.start(), qPrintable(atol.core().messages().join('\n')));
    atol.takeTrace();

    for (const Step &step : everyOperation) {
        const ParsedAnswer answer = atol.request(step.request, step.attributes);
        const QString where = step.request + ": " + answer.id + " " + answer.text;
        QVERIFY2(answer.command == step.answer, qPrintable(where + " under " + answer.command));
        QVERIFY2(answer.id == step.id, qPrintable(where));
        // Operations without a driver sequence are those the plug-in refuses.
        if (step.calls.isEmpty())
            QVERIFY2(answer.text == notSupported, qPrintable(where));
        // Reading the trace after every step keeps each step's calls apart from the next step's.
        const QStringList calls = commandCalls(atol.takeTrace());
        QVERIFY2(calls == step.calls, qPrintable(where + "\n" + calls.join(", ")));
        // Only the listed attributes are checked; the answer may carry others.
        for (auto it = step.answerAttributes.cbegin(); it != step.answerAttributes.cend(); ++it)
            QVERIFY2(answer.attributes.value(it.key()) == it.value(),
                     qPrintable(where + " " + it.key() + "=" + answer.attributes.value(it.key())));
    }
    // Every row of the picture reached the plug-in.
    const auto imageRows = [&atol] {
        return atol.core().messages().filter("Команда <ЗАГРУЗКА СТРОКИ ИЗОБРАЖЕНИЯ>").size();
    };
    // The rows may still be arriving when the loop ends, so the count is awaited first; the exact
    // comparison after it then catches any row beyond three.
    QVERIFY(atol.core().waitFor([&] { return imageRows() >= 3; }, kWaitMs));
    QCOMPARE(imageRows(), 3);
}

void TestAtolCore::answersWithoutRegister_data()
{
    QTest::addColumn<QString>("registerConfig");
    QTest::addColumn<bool>("withDriver");
    QTest::addColumn<QString>("logLine");

    QTest::newRow("register elsewhere") << "ipAddress=10.0.0.1\n" << true << "КАССА АТОЛ НЕ ОБНАРУЖЕНА!";
    QTest::newRow("no driver library") << tcpRegister << false << "Не удалось загрузить библиотеку fptr -";
    QTest::newRow("entry point refuses") << tcpRegister + "refuse=1\n" << true << "Cannot create Fptr object";
}

void TestAtolCore::answersWithoutRegister()
{
    QFETCH(QString, registerConfig);
    QFETCH(bool, withDriver);
    QFETCH(QString, logLine);

    // Configured by name, the plug-in serves even though it cannot reach a
    // register: every command answers 255 "Нет связи".
    AtolCore atol(registerConfig, atolByName, false, withDriver);
    // In debug mode, for the refusing entry point is told at debug level.
    QVERIFY2(atol.start({"debug"}), qPrintable(atol.core().messages().join('\n')));
    // filter matches substrings, so logLine need only be part of the message.
    QVERIFY2(!atol.core().messages().filter(logLine).isEmpty(), qPrintable(atol.core().messages().join('\n')));
    // Three different commands, each expected to answer under its own name with 255 and Нет связи.
    for (const QString &command : QStringList {"Beep", "Sale", "getDeviceStatus"}) {
        const ParsedAnswer answer = atol.request(command);
        QCOMPARE(answer.command, command);
        QCOMPARE(answer.id, QString("255"));
        QCOMPARE(answer.text, QString("Нет связи"));
    }
}

void TestAtolCore::idleReleaseThroughCore()
{
    // The core's port timer lets the plug-in give the register up after
    // more than five idle seconds; the next command takes it again.
    AtolCore atol(tcpRegister, atolByName);
    QVERIFY2(atol.start(), qPrintable(atol.core().messages().join('\n')));
    QCOMPARE(atol.request("Beep").id, QString("0"));
    // Clears the Beep's calls so the next trace holds what the timer did.
    atol.takeTrace();
    QVERIFY(atol.core().waitForMessage("Освобождаю порт для другой программы", kWaitMs));
    // The release shows in the trace as setEnabled(0) returning 0.
    QVERIFY(atol.takeTrace().contains("setEnabled(0) = 0"));
    QCOMPARE(atol.request("Beep").id, QString("0"));
    // (A machine stalled for seconds may let the timer look at the port once
    // more before the command; the command itself starts by taking it again.)
    const QStringList calls = callsOf(atol.takeTrace());
    const int retake = calls.indexOf("setEnabled(1)");
    // No setEnabled call of any kind may come before the retake, so it is the command, not the
    // timer, that takes the port back.
    QVERIFY2(retake >= 0 && calls.mid(0, retake).filter("setEnabled").isEmpty(), qPrintable(calls.join(", ")));
    // The retake is the start of the link check that commandCalls skips.
    QCOMPARE(calls.mid(retake, 2), QStringList({"setEnabled(1)", "requestStatus()"}));
}

void TestAtolCore::fallbackBinding()
{
    // Without a loadable fallback plug-in there is no fallback to see.
    QPluginLoader shtrih(NORDEL_SHTRIH_PLUGIN);
    // The test fails here, rather than passing with nothing checked, if the Shtrih plug-in cannot
    // be loaded.
    QVERIFY2(shtrih.load(), qPrintable(shtrih.errorString()));

    // The ATOL register answers: the first plug-in of the list is bound.
    {
        // Without pluginLibrary the core chooses among the installed plug-ins; withShtrih installs
        // the Shtrih-M plug-in alongside ATOL's.
        AtolCore atol(tcpRegister, "IPAddress=\"127.0.0.1\"", true);
        QVERIFY2(atol.start(), qPrintable(atol.core().messages().join('\n')));
        const QStringList bound = atol.core().messages().filter("Загрузка драйвера прошла успешно");
        QCOMPARE(bound.size(), 1);
        QVERIFY(bound.first().contains("\"Nordel.CORE.ATOL\""));
        QCOMPARE(atol.request("Beep").id, QString("0"));
    }
    // No ATOL register: the Shtrih-M register on its port serves.
    ShtrihEmulator emulator;
    QVERIFY(emulator.start());
    AtolCore atol("", QStringLiteral("portName=\"%1\"").arg(emulator.portPath()), true);
    QVERIFY2(atol.start(), qPrintable(atol.core().messages().join('\n')));
    QVERIFY(atol.core().messages().contains("КАССА АТОЛ НЕ ОБНАРУЖЕНА!"));
    const QStringList bound = atol.core().messages().filter("Загрузка драйвера прошла успешно");
    // Two successful loads: ATOL's, which then finds no register, and Shtrih-M's, bound last.
    QCOMPARE(bound.size(), 2);
    QVERIFY(bound.last().contains("\"Nordel.CORE.ShtrihM\""));
    // The count rising shows the emulator executed the Beep, and the empty beep() filter shows the
    // command never went through the ATOL driver.
    const int executed = emulator.executedCount();
    const ParsedAnswer beep = atol.request("Beep");
    QCOMPARE(beep.id, QString("0"));
    QVERIFY(emulator.executedCount() > executed);
    QCOMPARE(atol.takeTrace().filter("beep()"), QStringList());
}

// QTEST_GUILESS_MAIN runs the slots without a GUI application; the moc include is needed because
// the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestAtolCore)
#include "tst_atolcore.moc"
