/*
 * Drives the free-receipt dialog through its widgets, found by object name, and checks both what
 * it shows and the task files it writes. Each test gets a fresh CashierFixture from init, which
 * the tests query for written task files, settings and the exchange folder; cleanup drops it
 * afterwards. Rows are added through addPosition, which arms a NextModal handler for the goods
 * picker before clicking, because the picker is modal and the click returns only after it closes.
 * Data-driven tests pair the printing and session buttons with the exact bytes expected in the
 * task file, and the remaining tests cover keys, limits, write failures and keeping the cashier
 * name.
 */
#include "cashierfixture.h"
#include "nextmodal.h"
#include "osettings.h"
#include "taskfilewriter.h"
#include "xprintdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTableWidget>
#include <QtTest>

#include <memory>

namespace {

template<typename T>
T *part(QWidget &window, const QString &name)
{
    // findChild searches all descendants and yields nullptr when no child has that name, so a
    // renamed widget makes the caller crash on dereference rather than fail a compare.
    return window.findChild<T *>(name);
}

QPushButton *button(QWidget &window, const QString &name)
{
    return part<QPushButton>(window, name);
}

QTableWidget *table(QWidget &window)
{
    return part<QTableWidget>(window, QStringLiteral("tblData"));
}

QString total(QWidget &window)
{
    // The label is dereferenced unchecked, so every test that reads the total needs the dialog to
    // have an lblSummTotal label.
    return part<QLabel>(window, QStringLiteral("lblSummTotal"))->text();
}

QString cell(QWidget &window, int row, int column)
{
    const QTableWidgetItem *item = table(window)->item(row, column);
    // A missing item gives the marker text instead of a null dereference, so a wrong row or column
    // fails the compare with readable output.
    return item ? item->text() : QStringLiteral("<none>");
}

const QString kOverLimit = QStringLiteral("больше допустимого");

// A clock that stands still: every task file is named within its millisecond.
QDateTime stoppedClock()
{
    // Returning the same instant on every call lets twoPrintsTwoFiles force two writes into one
    // millisecond.
    return QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30, 400));
}

} // namespace

class TestXPrintDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void form();
    void print_data();
    void print();
    void totals_data();
    void totals();
    void countButtons();
    void removing();
    void keys();
    void overLimitRefused();
    void session_data();
    void session();
    void taskFolderNotWritable();
    void twoPrintsTwoFiles();
    void cashierNameKept();
    void cashierNameNotSaved();
    void writeFailureShownAsPlainText();

private:
    // Adds a row through the goods picker, as the cashier does; with
    // `refused` the over-limit notice is expected instead of a new row.
    void addPosition(XPrintDialog &dialog, const QString &title, double price, double count,
                     QPushButton *trigger = nullptr, bool refused = false);
    void showActive(XPrintDialog &dialog);

    std::unique_ptr<CashierFixture> fixture;
};

void TestXPrintDialog::initTestCase()
{
    // Fixes the default locale to C, so numbers formatted through the default QLocale use a '.'
    // decimal point and no group separators, matching texts such as "21474000.00".
    QLocale::setDefault(QLocale::c());
}

void TestXPrintDialog::init()
{
    // Each test starts from a new fixture, so task files, settings and folders left by one test
    // never reach the next.
    fixture = std::make_unique<CashierFixture>();
    QVERIFY(fixture->isValid());
}

void TestXPrintDialog::cleanup()
{
    fixture.reset();
}

void TestXPrintDialog::addPosition(XPrintDialog &dialog, const QString &title, double price,
                                   double count, QPushButton *trigger, bool refused)
{
    NextModal *notice = nullptr;
    // The handler must be armed before the click: the picker opens modally inside click() and only
    // the handler can fill and close it.
    NextModal *picker = NextModal::act([&](QWidget *window) {
        if (refused)
            notice = NextModal::accept(5000);
        fillPicker(*window, title, price, count);
    });
    // The row count is taken before the click, so the check works whatever rows earlier calls
    // already added.
    const int rows = table(dialog)->rowCount();
    (trigger ? trigger : button(dialog, QStringLiteral("btnAddSalePosition")))->click();
    QVERIFY(picker->done());
    if (refused) {
        QVERIFY(notice && notice->done());
        QVERIFY(notice->seenText().contains(kOverLimit));
        QCOMPARE(table(dialog)->rowCount(), rows);
    } else {
        QCOMPARE(table(dialog)->rowCount(), rows + 1);
    }
}

void TestXPrintDialog::showActive(XPrintDialog &dialog)
{
    dialog.show();
    dialog.activateWindow();
    // Key tests need the dialog active, because QTest key clicks and focus changes go to the
    // active window.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
}

void TestXPrintDialog::form()
{
    XPrintDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Произвольный чек"));
    QTableWidget *rows = table(dialog);
    QStringList headers;
    for (int column = 0; column < rows->columnCount(); ++column)
        headers << rows->horizontalHeaderItem(column)->text();
    QCOMPARE(headers, (QStringList{QStringLiteral("Наименование"), QStringLiteral("Цена"),
                                   QStringLiteral("Количество"), QStringLiteral("НДС"),
                                   QStringLiteral("Сумма")}));
    // Only the title and count column widths are pinned; the other columns are left to the dialog.
    QCOMPARE(rows->columnWidth(0), 400);
    QCOMPARE(rows->columnWidth(2), 100);

    auto *sections = part<QComboBox>(dialog, QStringLiteral("cbSections"));
    QCOMPARE(sections->count(), 10);
    QCOMPARE(sections->itemText(0), QStringLiteral("Отдел 1"));
    QCOMPARE(sections->itemText(9), QStringLiteral("Отдел 10"));
    // Item data runs from 1 to 10 against indexes 0 to 9, which is why print() selects section N
    // with index N - 1.
    QCOMPARE(sections->itemData(9).toInt(), 10);
    QCOMPARE(sections->currentIndex(), 0);

    QVERIFY(part<QRadioButton>(dialog, QStringLiteral("rbNal"))->isChecked());
    QVERIFY(part<QRadioButton>(dialog, QStringLiteral("rbSale"))->isChecked());
    QVERIFY(part<QRadioButton>(dialog, QStringLiteral("cbNalogNone"))->isChecked());
    QVERIFY(!part<QCheckBox>(dialog, QStringLiteral("cbReturnCheck"))->isChecked());
    QCOMPARE(total(dialog), QStringLiteral("0"));
    QCOMPARE(button(dialog, QStringLiteral("pushButton"))->text(), QStringLiteral("Печать чека"));
    QCOMPARE(button(dialog, QStringLiteral("btnRemoveSalePosition"))->text(),
             QStringLiteral("Удалить товар [Del]"));

    // The print and close-session buttons are told apart by colour.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // One reference colour per button, compared by hue alone below.
    const struct { const char *name; QColor colour; } colours[] = {
        {"pushButton", QColor(0, 182, 39)}, {"btnCloseSession", QColor(240, 52, 52)}};
    for (const auto &expected : colours) {
        const QImage image = button(dialog, QLatin1String(expected.name))->grab().toImage();
        // The style shades the colour into a gradient: its hue stays.
        const QColor shown = image.pixelColor(image.width() / 2, 6);
        // Hue is a circle of 360 degrees, so the shorter way round is used: hues 358 and 2 are 4
        // apart, not 356.
        const int hueApart = qAbs(shown.hue() - expected.colour.hue());
        // Saturation above 80 rules out a grey pixel, whose hue would say nothing about the
        // colour.
        QVERIFY2(qMin(hueApart, 360 - hueApart) <= 6 && shown.saturation() > 80,
                 qPrintable(shown.name()));
    }
}

void TestXPrintDialog::print_data()
{
    QTest::addColumn<QStringList>("positions"); // "title|price|count"
    QTest::addColumn<QString>("kind");          // rbSale or rbBuy
    QTest::addColumn<bool>("isReturn");
    QTest::addColumn<QString>("tax");           // the tax radio button
    QTest::addColumn<int>("section");
    QTest::addColumn<bool>("card");
    QTest::addColumn<QString>("contact");
    QTest::addColumn<QString>("cashier");
    QTest::addColumn<QByteArray>("expected");

    const QString sale = QStringLiteral("rbSale");
    const QString buy = QStringLiteral("rbBuy");
    const QString none = QStringLiteral("cbNalogNone");
    const QString vat10 = QStringLiteral("cbNalog10");
    const QString vat18 = QStringLiteral("cbNalog18");
    const QStringList bread{QStringLiteral("Хлеб|45.5|2")};
    const QString cashier = QStringLiteral("Кассир 1");

    // Traced: 45.5 becomes 4550 and count 2 becomes 2000, 45.50 x 2 gives the 9100 total; the 10%
    // button gives 2 and the card gives the final 1, against 0 for cash.
    QTest::newRow("sale by card, 10%") << bread << sale << false << vat10 << 1 << true << QString()
        << cashier << QByteArray("b;0;Кассир 1;\nsmde;Хлеб;4550;2000;2;1;\ntmde;9100;1;\n");
    // 3.33 x 1.5 = 4.995 is written as 499, so the total is 9100 + 499 = 9599; 3.33 appears as 333
    // and 1.5 as 1500.
    QTest::newRow("sale in cash, no tax, two rows") << (bread + QStringList{QStringLiteral("Гвозди|3.33|1.5")})
        << sale << false << none << 1 << false << QString() << cashier
        << QByteArray("b;0;Кассир 1;\nsmde;Хлеб;4550;2000;0;1;\nsmde;Гвозди;333;1500;0;1;\ntmde;9599;0;\n");
    // The return box turns the leading 0 of a sale into 1, and the 18% button gives tax code 1;
    // section 3 follows as the last field.
    QTest::newRow("return of sale, 18%, section 3") << bread << sale << true << vat18 << 3 << false
        << QString() << cashier << QByteArray("b;1;Кассир 1;\nsmde;Хлеб;4550;2000;1;3;\ntmde;9100;0;\n");
    // A buy leads with 2, and a return of a buy leads with 3 in the next row.
    QTest::newRow("buy, section 10") << bread << buy << false << none << 10 << true << QString() << cashier
        << QByteArray("b;2;Кассир 1;\nsmde;Хлеб;4550;2000;0;10;\ntmde;9100;1;\n");
    QTest::newRow("return of buy") << bread << buy << true << vat10 << 2 << false << QString() << cashier
        << QByteArray("b;3;Кассир 1;\nsmde;Хлеб;4550;2000;2;2;\ntmde;9100;0;\n");
    // The length field is 5 for the five letters of "почта", not its 10 UTF-8 bytes.
    QTest::newRow("Cyrillic contact counted in characters") << bread << sale << false << none << 1
        << false << QStringLiteral("почта") << cashier
        << QByteArray("b;0;Кассир 1;\nsmde;Хлеб;4550;2000;0;1;\nset_tlv;1008;5;почта;\ntmde;9100;0;\n");
    QTest::newRow("empty cashier") << bread << sale << false << none << 1 << false << QString() << QString()
        << QByteArray("b;0;;\nsmde;Хлеб;4550;2000;0;1;\ntmde;9100;0;\n");
    // Each ';' in the title, contact and cashier is written as ',', so the separators stay intact,
    // and "%1" passes through as literal text; the contact's length 8 is counted after the swap.
    QTest::newRow("separators in the free texts")
        << QStringList{QStringLiteral("Хлеб;белый %1|1|1")} << sale << false << none << 1 << false
        << QStringLiteral("a;b@c.ru") << QStringLiteral("Иванов;2")
        << QByteArray("b;0;Иванов,2;\nsmde;Хлеб,белый %1;100;1000;0;1;\nset_tlv;1008;8;a,b@c.ru;\ntmde;100;0;\n");
    // With no rows only the header, contact and closing line are written, and the total is 0.
    QTest::newRow("empty receipt") << QStringList() << sale << false << none << 1 << false
        << QStringLiteral("+79990001122") << cashier
        << QByteArray("b;0;Кассир 1;\nset_tlv;1008;12;+79990001122;\ntmde;0;0;\n");
}

void TestXPrintDialog::print()
{
    QFETCH(QStringList, positions);
    QFETCH(QString, kind);
    QFETCH(bool, isReturn);
    QFETCH(QString, tax);
    QFETCH(int, section);
    QFETCH(bool, card);
    QFETCH(QString, contact);
    QFETCH(QString, cashier);
    QFETCH(QByteArray, expected);

    XPrintDialog dialog;
    part<QLineEdit>(dialog, QStringLiteral("leKassirFIO"))->setText(cashier);
    // click() rather than setChecked, so the dialog's own toggle handling runs as for a user.
    part<QRadioButton>(dialog, kind)->click();
    part<QCheckBox>(dialog, QStringLiteral("cbReturnCheck"))->setChecked(isReturn);
    part<QRadioButton>(dialog, tax)->click();
    part<QComboBox>(dialog, QStringLiteral("cbSections"))->setCurrentIndex(section - 1);
    part<QRadioButton>(dialog, card ? QStringLiteral("rbCard") : QStringLiteral("rbNal"))->click();
    part<QLineEdit>(dialog, QStringLiteral("leSalersAdr"))->setText(contact);
    for (const QString &position : positions) {
        const QStringList fields = position.split(QLatin1Char('|'));
        addPosition(dialog, fields.at(0), fields.at(1).toDouble(), fields.at(2).toDouble());
    }

    button(dialog, QStringLiteral("pushButton"))->click();
    // takeTaskFile yields the single file's bytes, so each print must produce exactly one file.
    QCOMPARE(fixture->takeTaskFile(), expected);

    // The rows, the total and the return box go; the other choices stay.
    QCOMPARE(table(dialog)->rowCount(), 0);
    // A fresh dialog shows "0" (see form), while the cleared one shows "0.00"; both texts are
    // pinned.
    QCOMPARE(total(dialog), QStringLiteral("0.00"));
    QVERIFY(!part<QCheckBox>(dialog, QStringLiteral("cbReturnCheck"))->isChecked());
    QVERIFY(part<QRadioButton>(dialog, kind)->isChecked());
    QVERIFY(part<QRadioButton>(dialog, tax)->isChecked());
    QCOMPARE(part<QComboBox>(dialog, QStringLiteral("cbSections"))->currentIndex(), section - 1);
    QCOMPARE(part<QRadioButton>(dialog, QStringLiteral("rbCard"))->isChecked(), card);
    QCOMPARE(part<QLineEdit>(dialog, QStringLiteral("leSalersAdr"))->text(), contact);
}

void TestXPrintDialog::totals_data()
{
    QTest::addColumn<double>("price");
    QTest::addColumn<double>("count");
    QTest::addColumn<QString>("tax");
    QTest::addColumn<QString>("sum");
    QTest::addColumn<QString>("vat");

    // 3.33 x 1.5 = 4.995 must show 4.99: the sum is cut to whole kopecks, never rounded up.
    QTest::newRow("truncated, not rounded") << 3.33 << 1.5 << "cbNalogNone" << "4.99" << "0.00";
    // VAT is taken out of the sum, not added: 4.99 x 18 / 118 = 0.7611, cut to 0.76.
    QTest::newRow("4.99 at 18%") << 3.33 << 1.5 << "cbNalog18" << "4.99" << "0.76";
    // 4.99 x 10 / 110 = 0.4536, cut to 0.45.
    QTest::newRow("4.99 at 10%") << 3.33 << 1.5 << "cbNalog10" << "4.99" << "0.45";
    // 10.00 x 0.001 is exactly one kopeck and must not be cut to zero.
    QTest::newRow("one thousandth") << 10.0 << 0.001 << "cbNalogNone" << "0.01" << "0.00";
    // The exact product 50.00 x 0.063 is 3.15; the row requires that cutting to kopecks does not
    // lose one to binary error in the product.
    QTest::newRow("0.063 at 50.00") << 50.0 << 0.063 << "cbNalogNone" << "3.15" << "0.00";
    QTest::newRow("1.10 at 10%") << 1.1 << 1.0 << "cbNalog10" << "1.10" << "0.10";
    QTest::newRow("118.00 at 18%") << 118.0 << 1.0 << "cbNalog18" << "118.00" << "18.00";
    // 2 000 000.00 x 10.737 = 21 474 000.00 is accepted; its VAT 21474000 x 18 / 118 = 3275694.915
    // is cut to 3275694.91, not rounded to .92.
    QTest::newRow("largest row") << 2000000.0 << 10.737 << "cbNalog18" << "21474000.00" << "3275694.91";
}

void TestXPrintDialog::totals()
{
    QFETCH(double, price);
    QFETCH(double, count);
    QFETCH(QString, tax);
    QFETCH(QString, sum);
    QFETCH(QString, vat);

    XPrintDialog dialog;
    addPosition(dialog, QStringLiteral("Товар"), price, count);
    // Choosing the rate recomputes the rows already there.
    part<QRadioButton>(dialog, tax)->click();
    QCOMPARE(cell(dialog, 0, 4), sum);
    QCOMPARE(cell(dialog, 0, 3), vat);
    QCOMPARE(total(dialog), sum);

    // A second row adds to the total exactly.
    addPosition(dialog, QStringLiteral("Копейка"), 0.01, 1);
    QCOMPARE(cell(dialog, 1, 4), QStringLiteral("0.01"));
    // Compared in whole kopecks to avoid float text: "4.99" gives 499 + 1 = 500, shown as "5.00";
    // the largest row gives "21474000.01".
    const qint64 kopecks = qRound64(sum.toDouble() * 100) + 1;
    QCOMPARE(total(dialog), QStringLiteral("%1.%2").arg(kopecks / 100).arg(kopecks % 100, 2, 10, QLatin1Char('0')));
}

void TestXPrintDialog::countButtons()
{
    XPrintDialog dialog;
    QPushButton *up = button(dialog, QStringLiteral("btnCountUp"));
    QPushButton *down = button(dialog, QStringLiteral("btnCountDown"));

    // Nothing to change in an empty table.
    up->click();
    down->click();
    QCOMPARE(table(dialog)->rowCount(), 0);

    addPosition(dialog, QStringLiteral("Гиря"), 1.0, 1.5);
    QCOMPARE(cell(dialog, 0, 2), QStringLiteral("1.500"));
    // The buttons step the count by one whole unit: 1.500 goes to 0.500.
    down->click();
    QCOMPARE(cell(dialog, 0, 2), QStringLiteral("0.500"));
    QCOMPARE(cell(dialog, 0, 4), QStringLiteral("0.50"));
    // A step that would take the count to zero or below is ignored, leaving 0.500.
    down->click();
    QCOMPARE(cell(dialog, 0, 2), QStringLiteral("0.500"));
    up->click();
    // Two steps up: 0.500 to 2.500, and the total follows at 2.50.
    up->click();
    QCOMPARE(cell(dialog, 0, 2), QStringLiteral("2.500"));
    QCOMPARE(total(dialog), QStringLiteral("2.50"));

    // Without a current row the buttons change nothing.
    table(dialog)->setCurrentCell(-1, -1);
    up->click();
    down->click();
    QCOMPARE(cell(dialog, 0, 2), QStringLiteral("2.500"));
    QCOMPARE(total(dialog), QStringLiteral("2.50"));
}

void TestXPrintDialog::removing()
{
    XPrintDialog dialog;
    for (const char *name : {"Первый", "Второй", "Третий"})
        addPosition(dialog, QString::fromUtf8(name), 1.0, 1);
    QTableWidget *rows = table(dialog);
    QPushButton *remove = button(dialog, QStringLiteral("btnRemoveSalePosition"));

    // Of several selected rows only the current one goes.
    rows->setCurrentCell(1, 0);
    // Every row is selected but row 1 is current, so the button acts on the current row alone,
    // leaving the first and third.
    rows->selectAll();
    remove->click();
    QCOMPARE(rows->rowCount(), 2);
    QCOMPARE(cell(dialog, 0, 0), QStringLiteral("Первый"));
    QCOMPARE(cell(dialog, 1, 0), QStringLiteral("Третий"));
    QCOMPARE(total(dialog), QStringLiteral("2.00"));

    rows->setCurrentCell(-1, -1);
    // With no current row nothing is removed and the total stays.
    remove->click();
    QCOMPARE(rows->rowCount(), 2);
    QCOMPARE(total(dialog), QStringLiteral("2.00"));
}

// Insert adds, Del removes the current row, Ctrl+R prints.
void TestXPrintDialog::keys()
{
    XPrintDialog dialog;
    showActive(dialog);
    QTableWidget *rows = table(dialog);
    rows->setFocus();

    // Only a title is set, the price and count keep the picker's defaults, so the check covers the
    // row's title alone.
    NextModal *picker = NextModal::act([](QWidget *window) {
        part<QLineEdit>(*window, QStringLiteral("leTitle"))->setText(QStringLiteral("Вставка"));
        button(*window, QStringLiteral("btnAdd"))->click();
    });
    QTest::keyClick(rows, Qt::Key_Insert);
    QVERIFY(picker->done());
    QCOMPARE(rows->rowCount(), 1);
    QCOMPARE(cell(dialog, 0, 0), QStringLiteral("Вставка"));

    addPosition(dialog, QStringLiteral("Второй"), 2.0, 1);
    // addPosition's picker took the activation, so the dialog is made active again before the next
    // key press.
    showActive(dialog);
    rows->setFocus();
    rows->setCurrentCell(0, 0);
    QTest::keyClick(rows, Qt::Key_Delete);
    QCOMPARE(rows->rowCount(), 1);
    QCOMPARE(cell(dialog, 0, 0), QStringLiteral("Второй"));

    // In a text field Del stays a text key.
    auto *contact = part<QLineEdit>(dialog, QStringLiteral("leSalersAdr"));
    contact->setFocus();
    contact->setText(QStringLiteral("ab"));
    contact->setCursorPosition(0);
    // The Delete shortcut must not fire while a line edit has focus: the key deletes the 'a' and
    // the table keeps its row.
    QTest::keyClick(contact, Qt::Key_Delete);
    QCOMPARE(contact->text(), QStringLiteral("b"));
    QCOMPARE(rows->rowCount(), 1);

    // A button's shortcut clicks it a moment later, as a press would.
    QTest::keyClick(contact, Qt::Key_R, Qt::ControlModifier);
    // QTRY_COMPARE polls, since the shortcut's click lands after keyClick returns.
    QTRY_COMPARE(fixture->taskFiles().size(), 1);
    // Only "Второй" remains, at 2.00 x 1, and the contact field now holds "b", hence length 1.
    QCOMPARE(fixture->takeTaskFile(),
             QByteArray("b;0;;\nsmde;Второй;200;1000;0;1;\nset_tlv;1008;1;b;\ntmde;200;0;\n"));
}

void TestXPrintDialog::overLimitRefused()
{
    XPrintDialog dialog;
    // 2 000 000.00 x 100 000 would be a row of 200 000 000 000.00.
    addPosition(dialog, QStringLiteral("Слиток"), 2000000, 100000, nullptr, true);

    // 2 000 000.00 x 10 = 20 000 000.00 fits; one step up to 11 would make 22 000 000.00 and is
    // refused, leaving 10.000.
    addPosition(dialog, QStringLiteral("Слиток"), 2000000, 10);
    NextModal *notice = NextModal::accept(5000);
    button(dialog, QStringLiteral("btnCountUp"))->click();
    QVERIFY(notice->done());
    QVERIFY(notice->seenText().contains(kOverLimit));
    QCOMPARE(cell(dialog, 0, 2), QStringLiteral("10.000"));

    // The total may not pass the limit either; up to it is fine.
    addPosition(dialog, QStringLiteral("Довесок"), 2000000, 0.74, nullptr, true);
    // 0.73 gives 1 460 000 and a total of 21 460 000.00, which is accepted.
    addPosition(dialog, QStringLiteral("Довесок"), 2000000, 0.73);
    QCOMPARE(total(dialog), QStringLiteral("21460000.00"));

    button(dialog, QStringLiteral("pushButton"))->click();
    // The accepted total reaches the task file in kopecks: 21 460 000.00 is 2146000000.
    QVERIFY(fixture->takeTaskFile().endsWith("tmde;2146000000;0;\n"));
}

void TestXPrintDialog::session_data()
{
    QTest::addColumn<QString>("button");
    // A null string means no prompt may appear, while the empty string "" means the prompt is
    // answered with nothing.
    QTest::addColumn<QString>("password"); // null: no prompt expected
    QTest::addColumn<bool>("wrongBox");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("open session") << "btnOpenSession" << QString() << false << QByteArray("open_session;");
    QTest::newRow("X and sections reports") << "btnXReport" << QString() << false
                                            << QByteArray("x;\nrep_sections");
    QTest::newRow("cancel receipt") << "btnAnnulate" << QString() << false << QByteArray("g;");
    QTest::newRow("close session") << "btnCloseSession" << "7315" << false << QByteArray("z;");
    // A wrong password writes nothing and must bring up a further box, which is accepted.
    QTest::newRow("close session, wrong password") << "btnCloseSession" << "7316" << true << QByteArray();
    // An empty answer writes nothing and brings up no box at all.
    QTest::newRow("close session, no password") << "btnCloseSession" << "" << false << QByteArray();
}

void TestXPrintDialog::session()
{
    QFETCH(QString, button);
    QFETCH(QString, password);
    QFETCH(bool, wrongBox);
    QFETCH(QByteArray, expected);

    XPrintDialog dialog;
    addPosition(dialog, QStringLiteral("Хлеб"), 10, 1);
    // The box is ticked before the action to show which actions clear it.
    part<QCheckBox>(dialog, QStringLiteral("cbReturnCheck"))->setChecked(true);

    NextModal *box = nullptr;
    NextModal *prompt = NextModal::act([&](QWidget *window) {
        // The box watcher is armed only once the prompt is really open, so box stays null for
        // every button that asks for no password.
        box = NextModal::accept(5000);
        auto *input = qobject_cast<QInputDialog *>(window);
        QVERIFY(input);
        input->setTextValue(password);
        input->accept();
    });
    ::button(dialog, button)->click();
    // The prompt handler must have run exactly when a password was given, empty or not.
    QCOMPARE(prompt->done(), !password.isNull());
    // Both watchers are disarmed whether or not they fired.
    prompt->disarm();
    if (box) {
        QCOMPARE(box->done(), wrongBox);
        box->disarm();
    }

    // An empty expectation means no task file at all, not an empty one.
    if (expected.isEmpty())
        QCOMPARE(fixture->taskFiles(), QStringList());
    else
        QCOMPARE(fixture->takeTaskFile(), expected);

    // Only the cancel empties the receipt, and even it keeps the return box.
    const bool cancelled = button == QLatin1String("btnAnnulate");
    QCOMPARE(table(dialog)->rowCount(), cancelled ? 0 : 1);
    QCOMPARE(total(dialog), cancelled ? QStringLiteral("0.00") : QStringLiteral("10.00"));
    // Even the cancel, which empties the rows, leaves the return box ticked.
    QVERIFY(part<QCheckBox>(dialog, QStringLiteral("cbReturnCheck"))->isChecked());
}

// A file where the task folder belongs: the cashier is told and keeps the
// receipt to print again.
void TestXPrintDialog::taskFolderNotWritable()
{
    const QString folder = fixture->work().exchangePath();
    // rmdir removes only an empty folder; the check below confirms the path is free before a plain
    // file takes its place.
    QDir().rmdir(folder);
    QVERIFY(!QFileInfo::exists(folder));
    QFile blocker(folder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    XPrintDialog dialog;
    addPosition(dialog, QStringLiteral("Хлеб"), 10, 1);
    // The print, cancel and open-session buttons each meet the blocked folder in turn, and each
    // must leave the receipt as it was.
    for (const char *name : {"pushButton", "btnAnnulate", "btnOpenSession"}) {
        NextModal *box = NextModal::accept(5000);
        button(dialog, QLatin1String(name))->click();
        QVERIFY2(box->done(), name);
        QVERIFY(box->seenText().contains(QStringLiteral("Не удалось записать задание")));
        QCOMPARE(table(dialog)->rowCount(), 1);
        QCOMPARE(total(dialog), QStringLiteral("10.00"));
    }
    // The dialog must not have removed or replaced the blocking file.
    QVERIFY(QFileInfo(folder).isFile());
}

void TestXPrintDialog::twoPrintsTwoFiles()
{
    TaskFileWriter::setClock(&stoppedClock);
    // The guard restores the real clock even when a failed QCOMPARE returns early from the test.
    const auto realClock = qScopeGuard([] { TaskFileWriter::setClock(nullptr); });
    XPrintDialog dialog;
    QPushButton *print = button(dialog, QStringLiteral("pushButton"));
    // Two prints of an empty receipt at the same stopped instant must still yield two task files,
    // not one overwriting the other.
    print->click();
    print->click();
    const QStringList names = fixture->taskFiles();
    QCOMPARE(names.size(), 2);
    for (const QString &name : names)
        QCOMPARE(fixture->work().read(name), QByteArray("b;0;;\ntmde;0;0;\n"));
}

void TestXPrintDialog::cashierNameKept()
{
    // The stored name is set before the dialog is built, so the dialog must read it at
    // construction.
    fixture->work().changeSettings([](OSettings &settings) {
        settings.kassirFIO = QStringLiteral("Прежняя");
    });
    {
        XPrintDialog dialog;
        showActive(dialog);
        auto *name = part<QLineEdit>(dialog, QStringLiteral("leKassirFIO"));
        QCOMPARE(name->text(), QStringLiteral("Прежняя"));
        name->setFocus();
        name->setText(QStringLiteral("Петрова А."));
        // Enter ends the entry; it presses no button of the window.
        QTest::keyClick(name, Qt::Key_Return);
        QCOMPARE(fixture->taskFiles(), QStringList());
    }
    // Read after the dialog is destroyed at the end of the block; the stored name must be the
    // edited one.
    QCOMPARE(OSettings().kassirFIO, QStringLiteral("Петрова А."));
    XPrintDialog next;
    QCOMPARE(part<QLineEdit>(next, QStringLiteral("leKassirFIO"))->text(), QStringLiteral("Петрова А."));
}

// A folder where the settings file belongs: the name cannot be stored, and
// the cashier is told so once, as the settings window tells it.
void TestXPrintDialog::cashierNameNotSaved()
{
    XPrintDialog dialog;
    showActive(dialog);
    // A folder in place of the settings file makes every save attempt fail.
    QVERIFY(QFile::remove(OSettings::fileName));
    QVERIFY(QDir().mkdir(OSettings::fileName));
    auto *name = part<QLineEdit>(dialog, QStringLiteral("leKassirFIO"));
    name->setFocus();
    // Markup in the name checks that the failure box shows its text plain.
    name->setText(QStringLiteral("Петрова <b>А.</b>"));

    // The box takes the focus from the field, which must not tell the
    // failure a second time, over the first box or after it.
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    int boxes = 0;
    bool toldAgain = false;
    bool boxActive = false;
    NextModal *box = NextModal::act([&](QWidget *window) {
        // A second watcher, armed while the first box is up, catches any repeated report of the
        // same failure.
        NextModal *again = NextModal::accept(5000);
        // The box must be truly active, as it would be for the cashier, so the field loses focus
        // to it.
        boxActive = QTest::qWaitForWindowActive(window);
        toldAgain = again->done();
        again->disarm();
        // Every visible message box is counted and closed, so more than one box shows up in the
        // count rather than staying open.
        for (QWidget *top : QApplication::topLevelWidgets()) {
            auto *shown = qobject_cast<QMessageBox *>(top);
            if (!shown || !shown->isVisible())
                continue;
            ++boxes;
            text = shown->text();
            format = shown->textFormat();
            shown->accept();
        }
    });
    QTest::keyClick(name, Qt::Key_Return);
    QVERIFY(box->done());
    QVERIFY(boxActive);
    QCOMPARE(boxes, 1);
    QVERIFY(!toldAgain);
    QCOMPARE(text, QStringLiteral("Не удалось сохранить настройки в файл %1.")
                       .arg(QDir().absoluteFilePath(OSettings::fileName)));
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(fixture->taskFiles(), QStringList());
    // Mended, so that the field's last focus change stores the name quietly.
    QVERIFY(QDir().rmdir(OSettings::fileName));
}

// The task folder's path goes into the box as it is: a name that looks like
// markup is shown, not read.
void TestXPrintDialog::writeFailureShownAsPlainText()
{
    // The folder's name holds markup and an entity; a file at that path makes the write fail, so
    // the path reaches the message box.
    const QString folder = QDir().absoluteFilePath(QStringLiteral("<b>Чеки &amp; <i>всё"));
    QFile blocker(folder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    fixture->work().changeSettings([&](OSettings &settings) { settings.path = folder; });

    XPrintDialog dialog;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    NextModal *box = NextModal::act([&](QWidget *window) {
        auto *shown = qobject_cast<QMessageBox *>(window);
        QVERIFY(shown);
        text = shown->text();
        format = shown->textFormat();
        shown->accept();
    });
    button(dialog, QStringLiteral("btnOpenSession"))->click();
    QVERIFY(box->done());
    // The message quotes the path exactly as set, and it is shown as plain text, so the markup
    // stays visible.
    QCOMPARE(text, QStringLiteral("Не удалось записать задание в папку %1").arg(folder));
    QCOMPARE(format, Qt::PlainText);
}

QTEST_MAIN(TestXPrintDialog)
#include "tst_xprintdialog.moc"
