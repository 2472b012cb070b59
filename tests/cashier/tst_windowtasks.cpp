// What the engine makes of the task files that the receipt window and the
// driver-test dialog write: each file is read back through the engine's
// converter, and every request it gives is checked, element and attributes.
#include "cashierfixture.h"
#include "nextmodal.h"
#include "xcommandsdialog.h"
#include "xconvert.h"
#include "xprintdialog.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QXmlStreamReader>
#include <QtTest>

#include <memory>

namespace {

// The command element of a request as `Element name="value" ...`, the
// attributes in the order written.
QString commandOf(const QString &request)
{
    // Depth counts open elements. The root is at depth 1 and the command at depth 2. A later
    // element at depth 2 would overwrite the one already read, and nested children (depth 3 and
    // deeper) are skipped.
    QXmlStreamReader reader(request);
    QString command;
    int depth = 0;
    // On a parse error readNext returns Invalid, which ends the loop with hasError set.
    while (reader.readNext() != QXmlStreamReader::Invalid && !reader.atEnd()) {
        // An end element lowers the depth first, so the command's own close takes depth from 2
        // back to 1 before the next sibling is counted.
        if (reader.isEndElement())
            --depth;
        // Because of the short-circuit, depth rises only on start elements; end, text and other
        // tokens are skipped here without changing it.
        if (!reader.isStartElement() || ++depth != 2)
            continue;
        command = reader.name().toString();
        for (const QXmlStreamAttribute &attribute : reader.attributes())
            command += QStringLiteral(" %1=\"%2\"")
                           .arg(attribute.name().toString(), attribute.value().toString());
    }
    // The whole request is put in the result so that a failing comparison shows what the converter
    // gave.
    return reader.hasError() ? QStringLiteral("<malformed: %1>").arg(request) : command;
}

// Expected sale line: element, then the given text, price and amount, Group as the section and
// Tax1 as the tax code, with the other taxes zero. E.g. sale("Sale", soldBread, 2, 2) ends in
// Group="2" Tax1="2".
QString sale(const QString &element, const QString &head, int group, int tax)
{
    return QStringLiteral("%1 %2 Group=\"%3\" Tax1=\"%4\" Tax2=\"0\" Tax3=\"0\" Tax4=\"0\"")
        .arg(element, head)
        .arg(group)
        .arg(tax);
}

// Sums are in hundredths. Cash goes to SummaCash and card to Summa2, e.g. two loaves at 45.5 give
// 91.00, written as 9100.
QString closeCheck(qint64 cash, qint64 card)
{
    return QStringLiteral("CloseCheck Text=\"\" Discount=\"0\" SummaCash=\"%1\" Summa2=\"%2\" "
                          "Summa3=\"0\" Summa4=\"0\" Tax1=\"0\" Tax2=\"0\" Tax3=\"0\" Tax4=\"0\"")
        .arg(cash)
        .arg(card);
}

// Which dialog a row builds: the receipt window or the driver-test dialog.
const QString kReceipt = QStringLiteral("receipt");
const QString kDriverTest = QStringLiteral("driver test");

// Inputs that are no widget of the window.
const QString kPosition = QStringLiteral("position"); // "title|price|count" through the picker
// The value is written as Latin-1, one byte per character, to logo.bmp in the test home, and then
// chosen in the file dialog.
const QString kPicture = QStringLiteral("picture");   // the bytes of the picture file chosen
// Not entered before the click; the value is kept and typed into the prompt after the row's button
// is pressed.
const QString kPassword = QStringLiteral("password"); // typed into the prompt the button opens

} // namespace

// One data-driven case per button. The row fills the inputs, presses the button, then reads the
// single task file back through XConvert and compares each request's command element with the
// expected list.
class TestWindowTasks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void readByTheEngine_data();
    void readByTheEngine();

private:
    void enter(QWidget &window, const QString &name, const QString &value);

    std::unique_ptr<CashierFixture> fixture;
};

void TestWindowTasks::initTestCase()
{
    // Widgets show and parse numbers by the default locale. Fixing it to C keeps "45.5" and
    // similar values the same on every machine.
    QLocale::setDefault(QLocale::c());
    // The file dialog is the toolkit's own, so that the test can answer it.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
}

void TestWindowTasks::init()
{
    // A fresh fixture per row keeps one row's task file out of the next row's exchange folder,
    // where exactly one file is expected.
    fixture = std::make_unique<CashierFixture>();
    QVERIFY(fixture->isValid());
}

void TestWindowTasks::cleanup()
{
    fixture.reset();
}

// A text goes in as a paste leaves it, so that it may hold what no keyboard
// types.
void TestWindowTasks::enter(QWidget &window, const QString &name, const QString &value)
{
    if (name == kPosition) {
        const QStringList fields = value.split(QLatin1Char('|'));
        // The handler is set up before the click that opens the picker; done() afterwards checks
        // that it ran.
        NextModal *picker = NextModal::act([&](QWidget *dialog) {
            fillPicker(*dialog, fields.at(0), fields.at(1).toDouble(), fields.at(2).toDouble());
        });
        window.findChild<QPushButton *>(QStringLiteral("btnAddSalePosition"))->click();
        QVERIFY(picker->done());
        return;
    }
    if (name == kPicture) {
        const QString path = QDir(fixture->homePath()).filePath(QStringLiteral("logo.bmp"));
        QFile file(path);
        // The byte count written must equal the number of characters, which holds because Latin-1
        // writes one byte per character.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(value.toLatin1()) == value.size());
        file.close();
        NextModal *choice = NextModal::chooseFile(path);
        window.findChild<QPushButton *>(QStringLiteral("btnSelectImage"))->click();
        QVERIFY(choice->done());
        return;
    }

    // Any other input is a widget found by object name. Its type decides how the value goes in:
    // text for line and plain-text edits, an integer for spin boxes, a visible item text for combo
    // boxes, and a click for buttons, where the value is ignored.
    QWidget *input = window.findChild<QWidget *>(name);
    QVERIFY2(input, qPrintable(name));
    if (auto *line = qobject_cast<QLineEdit *>(input))
        line->setText(value);
    else if (auto *text = qobject_cast<QPlainTextEdit *>(input))
        text->setPlainText(value);
    else if (auto *spin = qobject_cast<QSpinBox *>(input))
        spin->setValue(value.toInt());
    else if (auto *combo = qobject_cast<QComboBox *>(input))
        combo->setCurrentIndex(combo->findText(value));
    else if (auto *choice = qobject_cast<QAbstractButton *>(input))
        choice->click();
    else
        QFAIL(qPrintable(name));
}

void TestWindowTasks::readByTheEngine_data()
{
    // inputs holds name and value pairs. requests holds the expected command elements, in order,
    // as commandOf writes them.
    QTest::addColumn<QString>("window");
    QTest::addColumn<QStringList>("inputs"); // name, then value
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("requests");

    const QString cashier = QStringLiteral("leKassirFIO");
    // Typed as 45.5 × 2, this reaches the file as Price 4550 (hundredths) and Amount 2000
    // (thousandths), as soldBread shows.
    const QString bread = QStringLiteral("Хлеб|45.5|2");
    const QString soldBread = QStringLiteral("Text=\"Хлеб\" Price=\"4550\" Amount=\"2000\"");
    // The receipt window's print button has only this default object name.
    const QString print = QStringLiteral("pushButton");

    // The receipt window: the receipt kind, payment, tax and section chosen
    // once for the whole receipt.
    QTest::newRow("receipt: sale in cash, no tax, section 1")
        << kReceipt
        << QStringList{cashier, "Кассир 1", kPosition, bread, kPosition, "Гвозди|3.33|1.5"}
        << print
        << QStringList{"OpenCheck operator=\"Кассир 1\" type=\"Sale\"",
                       sale("Sale", soldBread, 1, 0),
                       sale("Sale", "Text=\"Гвозди\" Price=\"333\" Amount=\"1500\"", 1, 0),
                       closeCheck(9599, 0)};
    // Card payment moves the total into Summa2. The 10% box gives Tax1 2 and "Отдел 2" gives Group
    // 2. One loaf at 45.5 × 2 totals 9100.
    QTest::newRow("receipt: sale by card, 10%, section 2")
        << kReceipt
        << QStringList{"rbCard", "", "cbNalog10", "", "cbSections", "Отдел 2", kPosition, bread}
        << print
        << QStringList{"OpenCheck operator=\"\" type=\"Sale\"", sale("Sale", soldBread, 2, 2),
                       closeCheck(0, 9100)};
    // The return box makes both the receipt type and the sale element ReturnSale; 18% gives Tax1
    // 1.
    QTest::newRow("receipt: return of sale, 18%, section 10")
        << kReceipt
        << QStringList{"cbReturnCheck", "", "cbNalog18", "", "cbSections", "Отдел 10", kPosition, bread}
        << print
        << QStringList{"OpenCheck operator=\"\" type=\"ReturnSale\"",
                       sale("ReturnSale", soldBread, 10, 1), closeCheck(9100, 0)};
    // Buying uses Buy for the receipt and for each position, in cash as long as no card is chosen.
    QTest::newRow("receipt: buy")
        << kReceipt << QStringList{"rbBuy", "", kPosition, bread} << print
        << QStringList{"OpenCheck operator=\"\" type=\"Buy\"", sale("Buy", soldBread, 1, 0),
                       closeCheck(9100, 0)};
    QTest::newRow("receipt: return of buy by card")
        << kReceipt << QStringList{"rbBuy", "", "cbReturnCheck", "", "rbCard", "", kPosition, bread}
        << print
        << QStringList{"OpenCheck operator=\"\" type=\"ReturnBuy\"",
                       sale("ReturnBuy", soldBread, 1, 0), closeCheck(0, 9100)};
    // len is the contact's count of characters, 15, not its UTF-8 byte length of 28. The TLV comes
    // between the last sale and the payment.
    QTest::newRow("receipt: buyer contact")
        << kReceipt << QStringList{"leSalersAdr", "почта@пример.рф", kPosition, bread} << print
        << QStringList{"OpenCheck operator=\"\" type=\"Sale\"", sale("Sale", soldBread, 1, 0),
                       "SetTLV type=\"1008\" len=\"15\" data=\"почта@пример.рф\"",
                       closeCheck(9100, 0)};
    // Pasted texts: a NUL ends a line for the reader, and the request leaves
    // the other controls out. The sale must stay beside its payment, and a
    // contact's length must stay that of its text.
    QTest::newRow("receipt: NUL in a goods name")
        << kReceipt
        << QStringList{kPosition, QString::fromUtf16(u"Хлеб\u0000белый|10|1", 15), kPosition,
                       "Соль|5|1"}
        << print
        << QStringList{"OpenCheck operator=\"\" type=\"Sale\"",
                       sale("Sale", "Text=\"Хлеб белый\" Price=\"1000\" Amount=\"1000\"", 1, 0),
                       sale("Sale", "Text=\"Соль\" Price=\"500\" Amount=\"1000\"", 1, 0),
                       closeCheck(1500, 0)};
    // Tab, ESC and DEL each become a space, so the 11 pasted characters read "Иванов И." followed
    // by two spaces. The contact's NUL and 0x01 also become spaces, keeping len at 5. With no
    // position the payment is zero.
    QTest::newRow("receipt: controls in the cashier and the contact")
        << kReceipt
        << QStringList{cashier, QString::fromUtf16(u"Иванов\tИ.\u001B\u007F", 11), "leSalersAdr",
                       QString::fromUtf16(u"a\u0000b\u0001c", 5)}
        << print
        << QStringList{"OpenCheck operator=\"Иванов И.  \" type=\"Sale\"",
                       "SetTLV type=\"1008\" len=\"5\" data=\"a b c\"", closeCheck(0, 0)};
    // Buttons outside the receipt itself need no inputs and give a single bare command.
    QTest::newRow("receipt: open session") << kReceipt << QStringList() << "btnOpenSession"
                                           << QStringList{"OpenSession"};
    // On the receipt window the X report also requests the sections report.
    QTest::newRow("receipt: X report with sections") << kReceipt << QStringList() << "btnXReport"
                                                     << QStringList{"XReport", "SectionsReport"};
    // The position entered before cancelling does not reach the file; only the cancel does.
    QTest::newRow("receipt: cancel") << kReceipt << QStringList{kPosition, bread} << "btnAnnulate"
                                     << QStringList{"CancelCheck"};
    // The password is typed into the prompt that the close button opens; the Z report follows.
    QTest::newRow("receipt: close session") << kReceipt << QStringList{kPassword, "7315"}
                                            << "btnCloseSession" << QStringList{"ZReport"};

    // The driver-test dialog, every button that writes a task.
    QTest::newRow("driver test: sale receipt")
        << kDriverTest << QStringList{"leKassirName", "Иванова А.Б."} << "btnOpenSaleCheck"
        << QStringList{"OpenCheck operator=\"Иванова А.Б.\" type=\"Sale\""};
    // With no cashier typed, operator is written empty.
    QTest::newRow("driver test: return receipt")
        << kDriverTest << QStringList() << "btnOpenReturnSaleCheck"
        << QStringList{"OpenCheck operator=\"\" type=\"ReturnSale\""};
    // The driver-test dialog passes price and amount as typed (250 and 500), with no scaling,
    // unlike the receipt window.
    QTest::newRow("driver test: position in section 3")
        << kDriverTest
        << QStringList{"leSaleTitle", "Хлеб", "leSalePrice", "250", "leSaleAmount", "500",
                       "sbSectionNumber", "3"}
        << "btnSale" << QStringList{sale("Sale", "Text=\"Хлеб\" Price=\"250\" Amount=\"500\"", 3, 0)};
    // The NUL reads as a space. With no section set, Group is 0.
    QTest::newRow("driver test: NUL in a goods name")
        << kDriverTest
        << QStringList{"leSaleTitle", QString::fromUtf16(u"Хлеб\u0000белый", 10), "leSalePrice", "250",
                       "leSaleAmount", "1000"}
        << "btnSale"
        << QStringList{sale("Sale", "Text=\"Хлеб белый\" Price=\"250\" Amount=\"1000\"", 0, 0)};
    // Pay type 1 puts the sum into Summa2; left at its default, as in the next row, the sum is
    // cash.
    QTest::newRow("driver test: payment by card")
        << kDriverTest << QStringList{"leSaleSumma", "1000", "sbSalePayType", "1"} << "btnPayCheck"
        << QStringList{closeCheck(0, 1000)};
    QTest::newRow("driver test: payment in cash")
        << kDriverTest << QStringList{"leSaleSumma", "700"} << "btnPayCheck"
        << QStringList{closeCheck(700, 0)};
    QTest::newRow("driver test: cancel receipt") << kDriverTest << QStringList() << "btnBreakCheck"
                                                 << QStringList{"CancelCheck"};
    QTest::newRow("driver test: contact")
        << kDriverTest << QStringList{"leSalersContact", "+79001234567"} << "pushButton"
        << QStringList{"SetTLV type=\"1008\" len=\"12\" data=\"+79001234567\""};
    // The NUL becomes a space and len stays 8, the pasted text's length.
    QTest::newRow("driver test: NUL in a contact")
        << kDriverTest << QStringList{"leSalersContact", QString::fromUtf16(u"a\u0000b@c.ru", 8)}
        << "pushButton" << QStringList{"SetTLV type=\"1008\" len=\"8\" data=\"a b@c.ru\""};
    QTest::newRow("driver test: X report") << kDriverTest << QStringList() << "btnXReport"
                                           << QStringList{"XReport"};
    QTest::newRow("driver test: Z report") << kDriverTest << QStringList() << "btnZReport"
                                           << QStringList{"ZReport"};
    QTest::newRow("driver test: sections report") << kDriverTest << QStringList()
                                                  << "btnSectionReport" << QStringList{"SectionsReport"};
    QTest::newRow("driver test: open session") << kDriverTest << QStringList() << "btnOpenSession"
                                               << QStringList{"OpenSession"};
    QTest::newRow("driver test: open session FN") << kDriverTest << QStringList()
                                                  << "btnOpenSessionFN" << QStringList{"OpenSessionFN"};
    // One button asks for all four receipt counters, in this order.
    QTest::newRow("driver test: receipt numbers")
        << kDriverTest << QStringList() << "btnGetNumDocs"
        << QStringList{"GetNumSaleCheck", "GetNumReturnSaleCheck", "GetNumBuyCheck",
                       "GetNumReturnBuyCheck"};
    QTest::newRow("driver test: text") << kDriverTest << QStringList{"leText", "Итого: 5"}
                                       << "btnPrintTextNormal"
                                       << QStringList{"PrintTextLine Text=\"Итого: 5\""};
    // The < & > must come back as text, so the file has to carry them in a form the converter
    // parses; otherwise commandOf would report the request as malformed.
    QTest::newRow("driver test: bold text, a control pasted")
        << kDriverTest << QStringList{"leText", QString::fromUtf16(u"a\u0000b<&>", 6)}
        << "btnPrintTextBold" << QStringList{"PrintTextLineBold Text=\"a b<&>\""};
    QTest::newRow("driver test: text in a font")
        << kDriverTest << QStringList{"sbFontId", "2", "leText", "Шрифт"} << "btnPrintTextFont"
        << QStringList{"PrintTextLineFont FontId=\"2\" Text=\"Шрифт\""};
    // Each line break becomes the #kkm_br# marker. This button gives the receipt tape (docCheck);
    // the next gives the control tape (docControl).
    QTest::newRow("driver test: long text, receipt tape")
        << kDriverTest << QStringList{"txtMEdit", "first\nsecond"} << "btnPrintTexMulti"
        << QStringList{"PrintTextLineLong Text=\"first#kkm_br#second\" DocumentType=\"docCheck\""};
    // The tab reads as a space, and the trailing newline leaves a trailing marker.
    QTest::newRow("driver test: long text with a tab, control tape")
        << kDriverTest << QStringList{"txtMEdit", "a\tb\n"} << "btnPrintTexMulti_ControlList"
        << QStringList{"PrintTextLineLong Text=\"a b#kkm_br#\" DocumentType=\"docControl\""};
    // The picture file's bytes reach the Image attribute in encoded form, not as raw text.
    QTest::newRow("driver test: picture")
        << kDriverTest << QStringList{kPicture, "BMpicture"} << "btnLoadImageToFR"
        << QStringList{"LoadImage Image=\"Qk1waWN0dXJl\""};
    // With no file chosen, Image is empty and the request is still written.
    QTest::newRow("driver test: no picture chosen") << kDriverTest << QStringList()
                                                    << "btnLoadImageToFR"
                                                    << QStringList{"LoadImage Image=\"\""};
    QTest::newRow("driver test: print picture")
        << kDriverTest << QStringList{"sbLineCount", "5"} << "btnPrintImage"
        << QStringList{"PrintImage StartLine=\"1\" EndLine=\"5\""};
    QTest::newRow("driver test: cut") << kDriverTest << QStringList() << "btnCutCheck"
                                      << QStringList{"CutCheck"};
    QTest::newRow("driver test: feed") << kDriverTest << QStringList{"sbFeedCount", "3"}
                                       << "btnFeedDocument"
                                       << QStringList{"FeedDocument Positions=\"3\""};
    QTest::newRow("driver test: cash drawer") << kDriverTest << QStringList{"sbCashBoxId", "2"}
                                              << "btnOpenCashBox"
                                              << QStringList{"OpenCashBox BoxId=\"2\""};
    QTest::newRow("driver test: copy") << kDriverTest << QStringList() << "btnPrintCheckCopy"
                                       << QStringList{"RepeatDocument"};
    QTest::newRow("driver test: continue") << kDriverTest << QStringList() << "btnContinuePrint"
                                           << QStringList{"ContinuePrint"};
    // The combo is chosen by its visible text; "Расход (3)" becomes type docOut.
    QTest::newRow("driver test: correction")
        << kDriverTest
        << QStringList{"cbCorCheckType", "Расход (3)", "leCorrectionSumma", "1500"} << "btnCorCheck"
        << QStringList{"CorrectionCheck type=\"docOut\" summa=\"1500\""};
    QTest::newRow("driver test: fiscal mark") << kDriverTest << QStringList{"sbFDNumber", "12"}
                                              << "btnGetFM"
                                              << QStringList{"GetFiskalMarkById doc_id=\"12\""};
    QTest::newRow("driver test: header") << kDriverTest << QStringList() << "btnPrintClishe"
                                         << QStringList{"PrintClishe"};
    QTest::newRow("driver test: advertising") << kDriverTest << QStringList() << "btnPrintReklama"
                                              << QStringList{"PrintReklama"};
}

void TestWindowTasks::readByTheEngine()
{
    QFETCH(QString, window);
    QFETCH(QStringList, inputs);
    QFETCH(QString, button);
    QFETCH(QStringList, requests);

    // Both dialogs are held as a QDialog, and the row's window column chooses which one is built.
    std::unique_ptr<QDialog> dialog;
    if (window == kReceipt)
        dialog = std::make_unique<XPrintDialog>();
    else
        dialog = std::make_unique<XCommandsDialog>();
    QString password;
    // Inputs are read in name and value pairs; an odd last entry is skipped.
    for (int i = 0; i + 1 < inputs.size(); i += 2) {
        if (inputs.at(i) == kPassword)
            password = inputs.at(i + 1);
        else
            enter(*dialog, inputs.at(i), inputs.at(i + 1));
        // QVERIFY and QFAIL inside enter leave only enter, so the row stops here once a check has
        // failed.
        if (QTest::currentTestFailed())
            return;
    }
    // A prompt handler is set up only when the row gives a password, and before the click that
    // opens the prompt.
    NextModal *prompt = password.isNull() ? nullptr : NextModal::enterText(password);
    dialog->findChild<QPushButton *>(button)->click();
    QVERIFY(!prompt || prompt->done());

    const QDir folder(fixture->work().exchangePath());
    // Every .txt file is counted, not only task files, so any extra file the click writes fails
    // the row.
    const QStringList files = folder.entryList({QStringLiteral("*.txt")}, QDir::Files);
    QCOMPARE(files.size(), 1);
    XConvert converter;
    QStringList read;
    // Each command the converter reads from the file is reduced to its command element, and the
    // list is compared in order.
    for (const XConvert::sCommand &command : converter.convert(folder.filePath(files.first())))
        read << commandOf(command.request);
    QCOMPARE(read, requests);
}

QTEST_MAIN(TestWindowTasks)
#include "tst_windowtasks.moc"
