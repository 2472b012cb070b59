// The driver-test dialog driven as a person would: inputs typed, buttons
// clicked, and the task files it leaves in the task folder read back byte
// for byte.
#include "dialoginput.h"
#include "guisettings.h"
#include "nextmodal.h"
#include "taskfilewriter.h"
#include "testhome.h"
#include "xcommandsdialog.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QImage>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>

namespace {

// Anchored at both ends, so a name with any suffix added, such as a ".answer" file, fails the
// match. pressesWithinOneMillisecond relies on each of its twenty distinct names still fitting
// this shape.
const QRegularExpression kTaskName(
    QStringLiteral("^manualCommand-\\d{4}-\\d\\d-\\d\\d_\\d\\d_\\d\\d_\\d\\d_\\d{3}\\.txt$"));

// The label's pixmap by value. It is null when no picture is shown, so callers use it both for the
// picture's size and to check that no picture is shown.
QPixmap preview(const QWidget &dialog)
{
    return child<QLabel>(dialog, QStringLiteral("lblImage"))->pixmap(Qt::ReturnByValue);
}

// On an open failure this returns a marker rather than empty bytes. That way a comparison with an
// expected empty file, as in taskFolderThatIsAFile, can tell an unreadable path from an empty one.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// A clock that stands still: every task file is named within its millisecond.
QDateTime stoppedClock()
{
    // Every call gives the same instant, down to the millisecond, so any file names that differ
    // cannot differ by time.
    return QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30, 400));
}

// A monochrome picture, as the register takes it, with a frame so that its
// bytes are not all alike.
QByteArray writeMonoBmp(const QString &path, const QSize &size)
{
    // fill(0) sets every pixel to colour index 0. The top row and a diagonal are then set to 1. y
    // % width keeps x inside the image when the height exceeds the width; for 48×20 the diagonal
    // simply runs from (0,0) to (19,19).
    QImage image(size, QImage::Format_Mono);
    image.fill(0);
    for (int x = 0; x < size.width(); ++x)
        image.setPixel(x, 0, 1);
    for (int y = 0; y < size.height(); ++y)
        image.setPixel(y % size.width(), y, 1);
    // An empty result means the save failed, which callers check. Otherwise the bytes are read
    // back from disk, so later Base64 comparisons are against the exact file the dialog reads, not
    // against the image data.
    if (!image.save(path, "BMP"))
        return QByteArray();
    return readAll(path);
}

} // namespace

// init builds and shows a fresh dialog before each case, and cleanup destroys it. The test home
// and its settings persist across cases, and each case rewrites the task folder setting.
class TstXCommandsDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void form();
    void spinBoxes_data();
    void spinBoxes();
    void focusOrder();
    void cancelRejects();

    void commands_data();
    void commands();
    void lineEndPastedIntoFreeText();

    void picture();
    void pictureCancelledOrUnreadable();
    void pictureSizeLimit_data();
    void pictureSizeLimit();

    void pressesWithinOneMillisecond();
    void taskFolderThatIsAFile();

private:
    // The task folder inside the test home's work path. It is rebuilt on each call, so it always
    // agrees with what init writes to the settings.
    QString checks() const { return QDir(home.workPath()).filePath(QStringLiteral("Checks")); }
    void setTaskFolder(const QString &path);
    QStringList taskFiles() const;
    // The one task file written since the case began.
    QByteArray onlyTask();

    TestHome home;
    // Owned here with no Qt parent, so destroying it in cleanup is the only teardown.
    std::unique_ptr<XCommandsDialog> dialog;
};

void TstXCommandsDialog::initTestCase()
{
    // The file dialog is the toolkit's own, so that the test can type into it.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QVERIFY(home.isValid());
}

void TstXCommandsDialog::init()
{
    // Emptying and recreating the folder means taskFiles and onlyTask see only files written
    // during this case.
    QDir(checks()).removeRecursively();
    QVERIFY(QDir().mkpath(checks()));
    // Points the settings at the fresh folder. taskFolderThatIsAFile later rewrites this setting
    // between two presses of the same dialog.
    setTaskFolder(checks());
    dialog = std::make_unique<XCommandsDialog>(nullptr);
    dialog->show();
    // Waiting for exposure lets the simulated mouse clicks and key clicks reach visible widgets.
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
}

void TstXCommandsDialog::cleanup()
{
    dialog.reset();
}

void TstXCommandsDialog::setTaskFolder(const QString &path)
{
    // Only the "Connect/path" key is written; the dialog takes its task folder from it.
    writeGuiSettings(home.workPath(), {{QStringLiteral("Connect/path"), path}});
}

QStringList TstXCommandsDialog::taskFiles() const
{
    // Files only, with folders skipped, sorted by name.
    return QDir(checks()).entryList(QDir::Files, QDir::Name);
}

QByteArray TstXCommandsDialog::onlyTask()
{
    // On a failure this returns a readable marker instead of aborting. The caller's QCOMPARE then
    // shows the marker, and the warning lists the files when there are none or more than one.
    const QStringList files = taskFiles();
    if (files.size() != 1) {
        qWarning() << "task files:" << files;
        return QByteArray("<not one file>");
    }
    // The name is checked before the content, so a well-formed body in a badly named file still
    // fails.
    if (!kTaskName.match(files.first()).hasMatch())
        return QByteArray("<badly named: ") + files.first().toUtf8() + '>';
    return readAll(QDir(checks()).filePath(files.first()));
}

void TstXCommandsDialog::form()
{
    QCOMPARE(dialog->objectName(), QStringLiteral("XCommandsDialog"));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Тест драйвера"));

    auto *tabs = child<QTabWidget>(*dialog, QStringLiteral("tabWidget"));
    QVERIFY(tabs);
    const QStringList names{"tab_4", "tab_5", "tab_3", "tab", "tab_2"};
    const QStringList titles{"Регистрация чека", "Отчеты", "Текст", "Графика", "Сервисные функции"};
    QCOMPARE(tabs->count(), names.size());
    for (int i = 0; i < tabs->count(); ++i) {
        QCOMPARE(tabs->widget(i)->objectName(), names.at(i));
        QCOMPARE(tabs->tabText(i), titles.at(i));
    }
    // Index 4 is the fifth tab, "tab_2", so the dialog opens on its service page.
    QCOMPARE(tabs->currentIndex(), 4);

    QStringList labels;
    for (const QLabel *label : dialog->findChildren<QLabel *>())
        labels << label->text();
    // Each expected text must equal a whole label text. The rich-text labels therefore have to
    // match exactly, spacing and markup included.
    for (const char *text : {
             "Имя кассира", "Наименование товара", "Цена, копейки", "Количество, граммы",
             "Секция (отдел)", "Вносимая сумма", "Текст", "Номер шрифта", "Сколько строк печатать",
             "<html><head/><body><p>Номер формы оплаты<br/>0 - наличными: 1 - кредитом; <br/>"
             "2 - тарой;             3 - картой.</p></body></html>",
             "<html><head/><body><p align=\"center\"><span style=\" font-weight:600;\">ФР позволяет "
             "печатать графические изображения и логотипы.</span><br/>Для начала надо сохранить "
             "изображение в памяти ФР. Это должен быть монохромный bmp размером не более 320 х 200 "
             "пикселей.</p></body></html>"})
        QVERIFY2(labels.contains(QString::fromUtf8(text)), text);
    // The picture label starts with neither text nor pixmap; the picture cases later fill it.
    QVERIFY(child<QLabel>(*dialog, QStringLiteral("lblImage"))->text().isEmpty());
    QVERIFY(preview(*dialog).isNull());

    auto *types = child<QComboBox>(*dialog, QStringLiteral("cbCorCheckType"));
    QVERIFY(types);
    QStringList items;
    for (int i = 0; i < types->count(); ++i)
        items << types->itemText(i);
    QCOMPARE(items, QStringList({"Приход (1)", "Возврат прихода (2)", "Расход (3)", "Возврат расхода (4)"}));
    QVERIFY(types->width() >= 200);
    QCOMPARE(child<QSpinBox>(*dialog, QStringLiteral("sbCashBoxId"))->toolTip(),
             QStringLiteral("Номер денежного ящика 0..255"));

    // The price, quantity and sum fields accept integers from 0 to 99999999, eight digits. The
    // correction sum has no validator, which is why its rows below keep "012.50" as typed.
    for (const char *name : {"leSalePrice", "leSaleAmount", "leSaleSumma"}) {
        const auto *validator = qobject_cast<const QIntValidator *>(
            child<QLineEdit>(*dialog, QString::fromLatin1(name))->validator());
        QVERIFY2(validator && validator->bottom() == 0 && validator->top() == 99999999, name);
    }
    QVERIFY(!child<QLineEdit>(*dialog, QStringLiteral("leCorrectionSumma"))->validator());

    auto *code = child<QTextBrowser>(*dialog, QStringLiteral("tbCode"));
    // The code view starts empty and cannot be edited. After each press, commands compares it with
    // the task written.
    QVERIFY(code && code->isReadOnly() && code->toPlainText().isEmpty());
    auto *box = child<QDialogButtonBox>(*dialog, QStringLiteral("buttonBox"));
    QVERIFY(box);
    QCOMPARE(box->standardButtons(), QDialogButtonBox::Cancel);
    QCOMPARE(box->orientation(), Qt::Horizontal);
}

void TstXCommandsDialog::spinBoxes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("start");

    // In every row the starting value equals the minimum.
    QTest::newRow("section") << "sbSectionNumber" << 0 << 99 << 0;
    QTest::newRow("payment form") << "sbSalePayType" << 0 << 3 << 0;
    QTest::newRow("font") << "sbFontId" << 0 << 255 << 0;
    QTest::newRow("picture lines") << "sbLineCount" << 1 << 200 << 1;
    QTest::newRow("feed lines") << "sbFeedCount" << 1 << 50 << 1;
    QTest::newRow("cash drawer") << "sbCashBoxId" << 0 << 255 << 0;
    QTest::newRow("document number") << "sbFDNumber" << 0 << 999999 << 0;
}

void TstXCommandsDialog::spinBoxes()
{
    QFETCH(QString, name);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, start);

    auto *spin = child<QSpinBox>(*dialog, name);
    QVERIFY(spin);
    QCOMPARE(spin->minimum(), minimum);
    QCOMPARE(spin->maximum(), maximum);
    QCOMPARE(spin->value(), start);
}

void TstXCommandsDialog::focusOrder()
{
    const QStringList order{
        "tabWidget", "leSaleTitle", "leSalePrice", "leSaleAmount", "sbSectionNumber", "btnSale",
        "leSaleSumma", "sbSalePayType", "btnPayCheck", "btnBreakCheck", "btnXReport",
        "btnZReport", "btnSectionReport", "leText", "sbFontId", "btnPrintTextNormal",
        "btnPrintTextFont", "btnPrintTextBold", "btnSelectImage", "btnLoadImageToFR",
        "sbLineCount", "btnPrintImage", "btnCutCheck", "sbFeedCount", "btnFeedDocument",
        "sbCashBoxId", "btnOpenCashBox", "tbCode"};

    // The named widgets follow one another in the focus chain in this order.
    QStringList seen;
    // Walks the circular focus chain from the tab widget until it returns to it. Each listed name
    // is recorded the first time it is seen, and unlisted widgets in between are ignored. Only the
    // relative order is checked, and a listed widget missing from the chain makes the lists
    // differ.
    QWidget *start = child<QWidget>(*dialog, order.first());
    QVERIFY(start);
    QWidget *widget = start;
    do {
        if (order.contains(widget->objectName()) && !seen.contains(widget->objectName()))
            seen << widget->objectName();
        widget = widget->nextInFocusChain();
    } while (widget != start);
    QCOMPARE(seen, order);
}

void TstXCommandsDialog::cancelRejects()
{
    auto *box = child<QDialogButtonBox>(*dialog, QStringLiteral("buttonBox"));
    QTest::mouseClick(box->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    // Cancel rejects and hides the dialog, and no task file is left behind.
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    QVERIFY(!dialog->isVisible());
    QVERIFY(taskFiles().isEmpty());
}

void TstXCommandsDialog::commands_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("caption");
    // The inputs are a flat list of pairs; enter is called once for each pair.
    QTest::addColumn<QStringList>("inputs"); // object name, then what is typed into it
    QTest::addColumn<QByteArray>("task");

    const QString open = QStringLiteral("Открыть чек продажи");
    // The fields are "b", then 0 for a sale (1 for a return, as in the return row), then the
    // cashier. Every task ends in ';'.
    QTest::newRow("sale receipt, Cyrillic cashier")
        << "btnOpenSaleCheck" << open << QStringList{"leKassirName", "Иванова А.Б."}
        << QByteArray("b;0;Иванова А.Б.;");
    QTest::newRow("sale receipt, no cashier") << "btnOpenSaleCheck" << open << QStringList()
                                              << QByteArray("b;0;;");
    // A ';' in any free text becomes ',', so it cannot split the task's fields.
    QTest::newRow("sale receipt, ';' in the cashier")
        << "btnOpenSaleCheck" << open << QStringList{"leKassirName", "Пётр;Ильич"}
        << QByteArray("b;0;Пётр,Ильич;");
    QTest::newRow("return receipt")
        << "btnOpenReturnSaleCheck" << "Открыть чек возврата продажи"
        << QStringList{"leKassirName", "Petrov"} << QByteArray("b;1;Petrov;");

    const QString sale = QStringLiteral("Добавить позицию в чек");
    // The salemde fields are title, price, quantity, a field that is 0 in every row here, and
    // section.
    QTest::newRow("position")
        << "btnSale" << sale
        << QStringList{"leSaleTitle", "Хлеб", "leSalePrice", "250", "leSaleAmount", "500",
                       "sbSectionNumber", "1"}
        << QByteArray("salemde;Хлеб;250;500;0;1;");
    // Empty numeric fields go out as 0, not as empty fields.
    QTest::newRow("position, all empty") << "btnSale" << sale << QStringList()
                                         << QByteArray("salemde;;0;0;0;0;");
    // The price is parsed as a number rather than copied, so "007" is written as 7.
    QTest::newRow("position, price 007") << "btnSale" << sale << QStringList{"leSalePrice", "007"}
                                         << QByteArray("salemde;;7;0;0;0;");
    // The validators refuse '-', 'a' and '.', leaving "125". Typing stops at eight digits, giving
    // 12345678. The section box's maximum of 99 turns "150" into 15.
    QTest::newRow("position, validators keep eight digits")
        << "btnSale" << sale
        << QStringList{"leSalePrice", "-12a.5", "leSaleAmount", "123456789", "sbSectionNumber", "150"}
        << QByteArray("salemde;;125;12345678;0;15;");
    QTest::newRow("position, ';' in the goods name")
        << "btnSale" << sale << QStringList{"leSaleTitle", "Сыр; 45%", "leSalePrice", "9"}
        << QByteArray("salemde;Сыр, 45%;9;0;0;0;");

    const QString pay = QStringLiteral("Оплатить чек");
    // The tmde fields are the sum, then the payment form from the spin box.
    QTest::newRow("payment by card")
        << "btnPayCheck" << pay << QStringList{"leSaleSumma", "1000", "sbSalePayType", "3"}
        << QByteArray("tmde;1000;3;");
    QTest::newRow("payment, all empty") << "btnPayCheck" << pay << QStringList()
                                        << QByteArray("tmde;0;0;");
    QTest::newRow("cancel receipt") << "btnBreakCheck" << "Аннулировать чек" << QStringList()
                                    << QByteArray("g;");

    const QString contact = QStringLiteral("Передать ОФД тел/почту \n(тег 1008)");
    // The fields are the tag 1008, the length, then the text; an empty contact gives a length of
    // 0.
    QTest::newRow("contact, empty") << "pushButton" << contact << QStringList()
                                    << QByteArray("set_tlv;1008;0;;");
    QTest::newRow("contact, telephone")
        << "pushButton" << contact << QStringList{"leSalersContact", "+79001234567"}
        << QByteArray("set_tlv;1008;12;+79001234567;");
    // The length counts characters: the address has 16 characters but more UTF-8 bytes, and 16 is
    // what is written.
    QTest::newRow("contact, length in characters, not bytes")
        << "pushButton" << contact << QStringList{"leSalersContact", "кассир@пример.рф"}
        << QByteArray("set_tlv;1008;16;кассир@пример.рф;");
    // The length is 8 both before and after ';' becomes ','.
    QTest::newRow("contact, ';'")
        << "pushButton" << contact << QStringList{"leSalersContact", "a;b@c.ru"}
        << QByteArray("set_tlv;1008;8;a,b@c.ru;");

    QTest::newRow("X report") << "btnXReport" << "Отчет без гашения" << QStringList()
                              << QByteArray("x;");
    QTest::newRow("Z report") << "btnZReport" << "Отчет с гашением" << QStringList()
                              << QByteArray("z;");
    QTest::newRow("sections report") << "btnSectionReport" << "Отчет по секциям ККМ"
                                     << QStringList() << QByteArray("rep_sections;");
    QTest::newRow("open session") << "btnOpenSession" << "Открыть смену (54-ФЗ)" << QStringList()
                                  << QByteArray("open_session;");
    QTest::newRow("open session FN") << "btnOpenSessionFN" << "Открыть смену ФН (54-ФЗ)"
                                     << QStringList() << QByteArray("open_session_fn;");
    // This is the only row whose task has several lines: four queries, each ending in ";\n".
    QTest::newRow("receipt numbers")
        << "btnGetNumDocs" << "Запрос номеров чеков" << QStringList()
        << QByteArray("get_num_sale_check;\nget_num_returnsale_check;\n"
                      "get_num_buy_check;\nget_num_returnbuy_check;\n");

    QTest::newRow("text") << "btnPrintTextNormal" << "Печать обычным"
                          << QStringList{"leText", "Итого: 5"} << QByteArray("p;Итого: 5;");
    // Markup goes out exactly as typed, and the code view's plain text shows it unrendered.
    QTest::newRow("text with markup shown literally")
        << "btnPrintTextNormal" << "Печать обычным" << QStringList{"leText", "<b>жирный</b> & <i>"}
        << QByteArray("p;<b>жирный</b> & <i>;");
    QTest::newRow("bold text") << "btnPrintTextBold" << "Печать жирным"
                               << QStringList{"leText", "a;b"} << QByteArray("print_bold;a,b;");
    QTest::newRow("text in a font")
        << "btnPrintTextFont" << "Печать шрифтом" << QStringList{"sbFontId", "2", "leText", "Шрифт"}
        << QByteArray("print_font;2;Шрифт;");

    // Line ends in the multi-line edit become "#kkm_br#". The last field names the tape: docCheck
    // here, docControl for the control tape.
    QTest::newRow("long text, receipt tape")
        << "btnPrintTexMulti" << "На чековой ленте" << QStringList{"txtMEdit", "first\nsecond"}
        << QByteArray("pm;first#kkm_br#second;docCheck;");
    // A trailing line end becomes a trailing marker rather than being dropped.
    QTest::newRow("long text, control tape, final break")
        << "btnPrintTexMulti_ControlList" << "На контр. ленте"
        << QStringList{"txtMEdit", "first\nsecond\n"}
        << QByteArray("pm;first#kkm_br#second#kkm_br#;docControl;");
    // The ';' is replaced and the line end is turned into a marker, giving "Итог,#kkm_br#".
    QTest::newRow("long text, ';'") << "btnPrintTexMulti" << "На чековой ленте"
                                    << QStringList{"txtMEdit", "Итог;\nСпасибо"}
                                    << QByteArray("pm;Итог,#kkm_br#Спасибо;docCheck;");

    // With no picture chosen, the data field is empty.
    QTest::newRow("picture, none chosen") << "btnLoadImageToFR" << "2. Загрузить картинку в ККМ"
                                          << QStringList() << QByteArray("load_image;;");
    // The line count goes out at its starting value of 1.
    QTest::newRow("print picture") << "btnPrintImage" << "3. Распечатать картинку"
                                   << QStringList() << QByteArray("print_image;1;");
    QTest::newRow("print picture, 200 lines")
        << "btnPrintImage" << "3. Распечатать картинку" << QStringList{"sbLineCount", "200"}
        << QByteArray("print_image;200;");

    QTest::newRow("cut") << "btnCutCheck" << "Отрезка чека" << QStringList()
                         << QByteArray("cut_check;");
    QTest::newRow("feed") << "btnFeedDocument" << "Протяжка  ленты" << QStringList()
                          << QByteArray("feed;1;");
    QTest::newRow("feed 50") << "btnFeedDocument" << "Протяжка  ленты"
                             << QStringList{"sbFeedCount", "50"} << QByteArray("feed;50;");
    QTest::newRow("cash drawer")
        << "btnOpenCashBox" << "Открыть денежный ящик" << QStringList{"sbCashBoxId", "255"}
        << QByteArray("open_cash_box;255;");
    QTest::newRow("copy") << "btnPrintCheckCopy" << "Печать копии коследнего чека"
                          << QStringList() << QByteArray("c;");
    QTest::newRow("continue") << "btnContinuePrint" << "Продолжить печать (после обрыва ленты)"
                              << QStringList() << QByteArray("continue_print;");

    const QString correction = QStringLiteral("Чек коррекции на сумму");
    // The combo box index picks the last field: docIn, docRetIn, docOut or docRetOut for items 0
    // to 3.
    QTest::newRow("correction, income")
        << "btnCorCheck" << correction << QStringList{"leCorrectionSumma", "1500"}
        << QByteArray("correction;1500;docIn;");
    QTest::newRow("correction, return of income")
        << "btnCorCheck" << correction
        << QStringList{"cbCorCheckType", "Возврат прихода (2)", "leCorrectionSumma", "7"}
        << QByteArray("correction;7;docRetIn;");
    // Unlike the validated fields, the correction sum goes out exactly as typed, with the leading
    // zero and the point kept.
    QTest::newRow("correction, expense, sum as typed")
        << "btnCorCheck" << correction
        << QStringList{"cbCorCheckType", "Расход (3)", "leCorrectionSumma", "012.50"}
        << QByteArray("correction;012.50;docOut;");
    QTest::newRow("correction, return of expense, ';' in the sum")
        << "btnCorCheck" << correction
        << QStringList{"cbCorCheckType", "Возврат расхода (4)", "leCorrectionSumma", "10;5"}
        << QByteArray("correction;10,5;docRetOut;");

    const QString mark = QStringLiteral("Получить ФП документа (0-последний)");
    // At the spin box's starting value of 0, the query is for the last document.
    QTest::newRow("fiscal mark of the last document")
        << "btnGetFM" << mark << QStringList() << QByteArray("get_fiscal_mark;0;");
    QTest::newRow("fiscal mark of a document")
        << "btnGetFM" << mark << QStringList{"sbFDNumber", "123456"}
        << QByteArray("get_fiscal_mark;123456;");
    QTest::newRow("header") << "btnPrintClishe" << "Печать клише" << QStringList()
                            << QByteArray("print_clishe;");
    QTest::newRow("advertising") << "btnPrintReklama" << "Печать рекламы" << QStringList()
                                 << QByteArray("print_reklama;");
}

void TstXCommandsDialog::commands()
{
    QFETCH(QString, button);
    QFETCH(QString, caption);
    QFETCH(QStringList, inputs);
    QFETCH(QByteArray, task);

    // Typing stops at the first failed input, so a bad row is reported where it went wrong. An odd
    // element left at the end of the list would be ignored.
    for (int i = 0; i + 1 < inputs.size(); i += 2) {
        enter(*dialog, inputs.at(i), inputs.at(i + 1));
        if (QTest::currentTestFailed())
            return;
    }
    // The caption is checked before the press, so a row pointing at the wrong button fails here
    // rather than at the task.
    QCOMPARE(child<QPushButton>(*dialog, button)->text(), caption);
    press(*dialog, button);

    // Byte for byte, the code view must show the same task decoded from UTF-8, and the problem
    // label must stay hidden.
    QCOMPARE(onlyTask(), task);
    QCOMPARE(child<QTextBrowser>(*dialog, QStringLiteral("tbCode"))->toPlainText(),
             QString::fromUtf8(task));
    QVERIFY(!child<QLabel>(*dialog, QStringLiteral("lblProblem"))->isVisible());
}

void TstXCommandsDialog::lineEndPastedIntoFreeText()
{
    // A line edit takes a line end only from the clipboard.
    QApplication::clipboard()->setText(QStringLiteral("Хлеб\r\nбелый;"));
    auto *title = child<QLineEdit>(*dialog, QStringLiteral("leSaleTitle"));
    bringUp(*dialog, title);
    QTest::keyClick(title, Qt::Key_V, Qt::ControlModifier);
    // The pasted text keeps both "\r" and "\n" in the line edit.
    QCOMPARE(title->text(), QStringLiteral("Хлеб\r\nбелый;"));
    press(*dialog, QStringLiteral("btnSale"));

    // Each of "\r" and "\n" becomes a space, which gives the two spaces, and the ';' becomes ','.
    QCOMPARE(onlyTask(), QByteArray("salemde;Хлеб  белый,;0;0;0;0;"));
}

void TstXCommandsDialog::picture()
{
    const QString path = QDir(home.workPath()).filePath(QStringLiteral("logo.bmp"));
    const QByteArray bytes = writeMonoBmp(path, QSize(48, 20));
    QVERIFY(!bytes.isEmpty());

    QString caption;
    QStringList filters;
    // The handler runs on the next modal window. It records the file dialog's title and filters,
    // types the full path and presses Return, which chooses the file.
    NextModal *choice = NextModal::act([&](QWidget *window) {
        auto *files = qobject_cast<QFileDialog *>(window);
        QVERIFY(files);
        caption = files->windowTitle();
        filters = files->nameFilters();
        auto *name = files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        typeKeys(name, path);
        QTest::keyClick(name, Qt::Key_Return);
    });
    press(*dialog, QStringLiteral("btnSelectImage"));
    // done() confirms the handler ran, so the checks on caption and filters are not made against
    // empty values.
    QVERIFY(choice->done());
    QCOMPARE(caption, QStringLiteral("Open Image"));
    QCOMPARE(filters, QStringList{QStringLiteral("Image Files (*.bmp)")});
    // Choosing writes nothing.
    QVERIFY(taskFiles().isEmpty());

    // The preview keeps the file's own pixel size, 48 by 20, with no scaling.
    QCOMPARE(preview(*dialog).size(), QSize(48, 20));
    const QLabel *label = child<QLabel>(*dialog, QStringLiteral("lblImage"));
    // This is retried because the label reaches its final size only after layout runs.
    QTRY_VERIFY(label->width() >= 48 && label->height() >= 20);

    press(*dialog, QStringLiteral("btnLoadImageToFR"));
    const QByteArray task = onlyTask();
    QVERIFY2(task.startsWith("load_image;") && task.endsWith(";"), task.constData());
    // "load_image;" is 11 bytes and the closing ';' is one more. The bytes between them are the
    // data: mid(11, size − 12).
    const QByteArray data = task.mid(11, task.size() - 12);
    // Standard Base64 on one line: the '+' and '/' alphabet, up to two '=' of padding, and no line
    // breaks.
    QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9+/]+={0,2}$"))
                .match(QString::fromLatin1(data)).hasMatch());
    QCOMPARE(QByteArray::fromBase64(data), bytes);
}

void TstXCommandsDialog::pictureCancelledOrUnreadable()
{
    const QString path = QDir(home.workPath()).filePath(QStringLiteral("logo.bmp"));
    QVERIFY(!writeMonoBmp(path, QSize(16, 16)).isEmpty());
    // chooseFile answers the next file dialog with this path.
    NextModal::chooseFile(path);
    press(*dialog, QStringLiteral("btnSelectImage"));
    QVERIFY(!preview(*dialog).isNull());

    // A cancelled choice forgets the picture chosen before.
    NextModal *cancel = NextModal::reject();
    press(*dialog, QStringLiteral("btnSelectImage"));
    QVERIFY(cancel->done());
    QVERIFY(preview(*dialog).isNull());
    press(*dialog, QStringLiteral("btnLoadImageToFR"));
    QCOMPARE(onlyTask(), QByteArray("load_image;;"));

    // A file that is no picture shows none, yet its bytes are what goes.
    const QString text = QDir(home.workPath()).filePath(QStringLiteral("note.bmp"));
    QFile file(text);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    NextModal::chooseFile(text);
    press(*dialog, QStringLiteral("btnSelectImage"));
    QVERIFY(preview(*dialog).isNull());
    // The earlier "load_image;;" file is still in the folder. It is cleared because onlyTask
    // expects exactly one file.
    QDir(checks()).removeRecursively();
    QVERIFY(QDir().mkpath(checks()));
    press(*dialog, QStringLiteral("btnLoadImageToFR"));
    // Although the file is no picture, its raw bytes are Base64-encoded and sent.
    QCOMPARE(onlyTask(), "load_image;" + QByteArray("not a picture").toBase64() + ';');
}

void TstXCommandsDialog::pictureSizeLimit_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("written");

    // The limit itself is accepted, and one byte more is refused.
    QTest::newRow("1 MiB") << XCommandsDialog::maxImageFileSize << true;
    QTest::newRow("a byte more") << XCommandsDialog::maxImageFileSize + 1 << false;
}

void TstXCommandsDialog::pictureSizeLimit()
{
    QFETCH(qint64, size);
    QFETCH(bool, written);

    const QString path = QDir(home.workPath()).filePath(QStringLiteral("large.bmp"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(QByteArray(int(size), 'x')), size);
    file.close();
    NextModal::chooseFile(path);
    press(*dialog, QStringLiteral("btnSelectImage"));
    // The whole picture is shown as the task's text. Laid out as words, one
    // such line held the dialog for minutes; a few seconds is the most a
    // loaded machine may take.
    constexpr qint64 shownWithinMs = 30000;
    QElapsedTimer clock;
    clock.start();
    press(*dialog, QStringLiteral("btnLoadImageToFR"));
    // Pending events are run inside the timed span, so the layout work caused by the long task
    // text counts toward the limit.
    QCoreApplication::processEvents();
    QVERIFY2(clock.elapsed() < shownWithinMs, qPrintable(QString::number(clock.elapsed())));

    const QLabel *problem = child<QLabel>(*dialog, QStringLiteral("lblProblem"));
    if (written) {
        // The length is 12 bytes of command and separators plus padded Base64: (n + 2) / 3 × 4.
        // For a 4-byte file that is (4 + 2) / 3 = 2 groups, 8 characters, 20 bytes in all.
        QCOMPARE(onlyTask().size(), 12 + (size + 2) / 3 * 4);
        QVERIFY(!problem->isVisible());
    } else {
        // Over the limit, nothing is written and the problem label names the limit.
        QVERIFY(taskFiles().isEmpty());
        QVERIFY(problem->isVisible());
        QVERIFY2(problem->text().contains(QStringLiteral("больше 1 МБ")), qPrintable(problem->text()));
    }
}

void TstXCommandsDialog::pressesWithinOneMillisecond()
{
    // Presses in a row come faster than the clock's millisecond; each must
    // still be a task of its own.
    TaskFileWriter::setClock(&stoppedClock);
    // The guard restores the real clock even when a check below returns early, so later cases get
    // real time again.
    const auto realClock = qScopeGuard([] { TaskFileWriter::setClock(nullptr); });
    constexpr int presses = 20;
    auto *button = child<QPushButton>(*dialog, QStringLiteral("btnXReport"));
    bringUp(*dialog, button);
    for (int i = 0; i < presses; ++i)
        QTest::mouseClick(button, Qt::LeftButton);

    const QStringList files = taskFiles();
    // Twenty files for twenty presses: no press overwrote another's file, even though all share
    // one instant.
    QCOMPARE(files.size(), presses);
    for (const QString &name : files) {
        QVERIFY2(kTaskName.match(name).hasMatch(), qPrintable(name));
        QCOMPARE(readAll(QDir(checks()).filePath(name)), QByteArray("x;"));
    }
}

void TstXCommandsDialog::taskFolderThatIsAFile()
{
    const QString blocked = QDir(home.workPath()).filePath(QStringLiteral("blocked"));
    QFile file(blocked);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // A plain file now sits where the task folder should be, so writing a task into it cannot
    // succeed.
    setTaskFolder(blocked);

    press(*dialog, QStringLiteral("btnZReport"));
    const auto *code = child<QTextBrowser>(*dialog, QStringLiteral("tbCode"));
    const QLabel *problem = child<QLabel>(*dialog, QStringLiteral("lblProblem"));
    // The code view still shows the task even though it was not written.
    QCOMPARE(code->toPlainText(), QStringLiteral("z;"));
    QVERIFY(problem->isVisible());
    QCOMPARE(problem->text(), QStringLiteral("Не удалось записать файл задания в папку %1").arg(blocked));
    // The blocked file stays empty: nothing was written into it or beside it.
    QCOMPARE(readAll(blocked), QByteArray());
    QVERIFY(taskFiles().isEmpty());

    // The folder is read at every press: once it is mended, the next press
    // is written and the failure no longer shown.
    setTaskFolder(checks());
    press(*dialog, QStringLiteral("btnXReport"));
    QCOMPARE(onlyTask(), QByteArray("x;"));
    QVERIFY(!problem->isVisible());
    QCOMPARE(code->toPlainText(), QStringLiteral("x;"));
}

QTEST_MAIN(TstXCommandsDialog)
#include "tst_xcommandsdialog.moc"
