/*
 * Drives the sale-position dialog XSalePosition through its widgets, which it finds by object
 * name, against a price list served by a local web test server. initTestCase starts the server
 * once. init builds a fresh CashierFixture before each test and points its settings at the
 * server's /price route and a default sale name; cleanup drops the fixture. Tests that need goods
 * call fillStore, which loads the list through XPriceList before the dialog is built; the other
 * tests see no goods. Each test reads the dialog's result back with getSalePosition, where prices
 * are in hundredths and quantities in thousandths.
 */
#include "cashierfixture.h"
#include "nextmodal.h"
#include "webtestserver.h"
#include "xpricelist.h"
#include "xsaleposition.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

template<typename T>
T *part(QWidget &window, const char *name)
{
    // Yields null if no descendant carries that object name, and callers use the result unchecked,
    // so these names must match the dialog's widgets.
    return window.findChild<T *>(QLatin1String(name));
}

QStringList lines(QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

void clickLine(QListWidget *list, int row)
{
    // A real mouse click on the viewport, not a setCurrentRow call, so the dialog reacts as it
    // would to a cashier. clickFillsKeyboardDoesNot depends on the dialog telling clicks apart
    // from key moves.
    const QRect rect = list->visualItemRect(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
}

// Replaces what a spin box shows by typing, as a cashier does, without
// leaving the field.
void typeInto(QDoubleSpinBox *box, const QString &text)
{
    box->setFocus();
    // Selecting first makes the typed text replace the shown value instead of being inserted into
    // it.
    box->selectAll();
    QTest::keyClicks(box, text);
}

} // namespace

class TestXSalePosition : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstGroupListedAtOnce();
    void clickFillsKeyboardDoesNot_data();
    void clickFillsKeyboardDoesNot();
    void typedValues_data();
    void typedValues();
    void emptyListGivesPlainForm();
    void acceptedOnlyByAdd_data();
    void acceptedOnlyByAdd();

private:
    void fillStore();
    std::unique_ptr<WebTestServer> server;
    std::unique_ptr<CashierFixture> fixture;
};

void TestXSalePosition::initTestCase()
{
    // The dialog's number texts follow the default locale. The C locale gives point decimals,
    // which every expected text assumes unless a data row sets another locale.
    QLocale::setDefault(QLocale::c());
    server = std::make_unique<WebTestServer>();
    QVERIFY(server->isRunning());
}

void TestXSalePosition::init()
{
    fixture = std::make_unique<CashierFixture>();
    QVERIFY(fixture->isValid());
    // This runs before each test, so every dialog built afterwards sees this default title and
    // this price-list address.
    fixture->work().changeSettings([this](OSettings &settings) {
        settings.defSaleName = QStringLiteral("Товар");
        settings.scriptPriceList = server->url(QStringLiteral("/price"));
    });
}

void TestXSalePosition::cleanup()
{
    fixture.reset();
    // clickFillsKeyboardDoesNot switches the default locale per row; restoring C here keeps a
    // comma locale out of the next test's expected texts.
    QLocale::setDefault(QLocale::c());
}

// The price list as the main window loads it, from the web server.
void TestXSalePosition::fillStore()
{
    // The list has two groups, one with the negative id -2, and four goods. 2500000 lies past the
    // dialog's price range and 0.126 has a third decimal, so picking them exercises clamping and
    // rounding.
    const QByteArray document = priceListDocument(
        QStringLiteral("<GroupItem id=\"5\" title=\"Хлеб\"/><GroupItem id=\"-2\" title=\"Прочее\"/>"),
        QStringLiteral("<Item id=\"1\" groupId=\"5\" title=\"Батон\" price=\"45.5\"/>"
                       "<Item id=\"2\" groupId=\"-2\" title=\"Пакет\" price=\"3\"/>"
                       "<Item id=\"3\" groupId=\"5\" title=\"Каравай\" price=\"2500000\"/>"
                       "<Item id=\"4\" groupId=\"5\" title=\"Сушка\" price=\"0.126\"/>"));
    // The route matches the scriptPriceList address set in init and answers with status 200 and
    // the document.
    server->setRoutes({{QStringLiteral("GET /price"),
                        WebTestServer::answers({WebTestServer::answer(200, QString::fromUtf8(document))})}});
    XPriceList list;
    // XPriceList reports success through sigErrorMessage as well, so the test waits for that
    // signal and then checks its text. 20 s bounds the download.
    QSignalSpy done(&list, &XPriceList::sigErrorMessage);
    list.loadPriceList();
    QVERIFY(done.wait(20000));
    QCOMPARE(done.first().first().toString(), QStringLiteral("Прайс-лист успешно обновлен"));
}

void TestXSalePosition::firstGroupListedAtOnce()
{
    fillStore();
    // The list is already stored when the dialog is built, so the dialog fills the group combo and
    // shows the first group's goods without any user action.
    XSalePosition picker;
    auto *groups = part<QComboBox>(picker, "cbGroup");
    auto *items = part<QListWidget>(picker, "lwItems");
    QCOMPARE(groups->count(), 2);
    QCOMPARE(groups->currentText(), QStringLiteral("Хлеб"));
    // Each line reads 'title | price руб.', with the price in short general form, so 2500000 shows
    // as 2.5e+06 while 45.5 and 0.126 keep their digits.
    QCOMPARE(lines(items), (QStringList{QStringLiteral("Батон | 45.5 руб."),
                                        QStringLiteral("Каравай | 2.5e+06 руб."),
                                        QStringLiteral("Сушка | 0.126 руб.")}));

    // A group with a negative id finds its goods too.
    groups->setCurrentIndex(1);
    // Changing only the combo's index refills the item list.
    QCOMPARE(lines(items), QStringList{QStringLiteral("Пакет | 3 руб.")});
    QVERIFY(!groups->isHidden());
    QVERIFY(!items->isHidden());
}

void TestXSalePosition::clickFillsKeyboardDoesNot_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("title");
    QTest::addColumn<qint64>("price");
    QTest::addColumn<QString>("priceText");

    // price is in hundredths, and priceText has two decimals with the locale's separator: 45.5
    // gives 4550 and '45.50', or '45,50' under the Russian locale.
    QTest::newRow("point locale") << QLocale::c() << 0 << QStringLiteral("Батон") << qint64(4550)
                                  << QStringLiteral("45.50");
    QTest::newRow("comma locale") << QLocale(QLocale::Russian, QLocale::Russia) << 0
                                  << QStringLiteral("Батон") << qint64(4550) << QStringLiteral("45,50");
    // Каравай's 2500000 is clamped to the price field's top of 2000000, which is 200000000
    // hundredths. Сушка's 0.126 rounds to 0.13, which is 13.
    QTest::newRow("price past the field's range") << QLocale::c() << 1 << QStringLiteral("Каравай")
                                                  << qint64(200000000) << QStringLiteral("2000000.00");
    QTest::newRow("price rounded to kopecks") << QLocale::c() << 2 << QStringLiteral("Сушка")
                                              << qint64(13) << QStringLiteral("0.13");
}

void TestXSalePosition::clickFillsKeyboardDoesNot()
{
    QFETCH(QLocale, locale);
    QFETCH(int, row);
    QFETCH(QString, title);
    QFETCH(qint64, price);
    QFETCH(QString, priceText);

    QLocale::setDefault(locale);
    fillStore();
    XSalePosition picker;
    picker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&picker));
    auto *items = part<QListWidget>(picker, "lwItems");
    auto *name = part<QLineEdit>(picker, "leTitle");
    auto *count = part<QDoubleSpinBox>(picker, "vCount");
    // The quantity is set before the click so the check below can show that a click keeps it: 2
    // becomes 2000 thousandths.
    count->setValue(2);

    // The clicked good's title must overwrite this typed name.
    name->setText(QStringLiteral("Набрано"));
    clickLine(items, row);
    QCOMPARE(name->text(), title);
    XSalePosition::sSalePosition position = picker.getSalePosition();
    QCOMPARE(position.title, title);
    QCOMPARE(position.price, price);
    QCOMPARE(position.priceText, priceText);
    QCOMPARE(position.count, qint64(2000));

    // Moving through the list with the keys leaves every field alone.
    name->setText(QStringLiteral("Своё"));
    items->setFocus();
    QTest::keyClick(items, Qt::Key_Down);
    QTest::keyClick(items, Qt::Key_Up);
    // A row is current, so the keys did move the selection. Title and price still hold the typed
    // name and the clicked price.
    QVERIFY(items->currentRow() >= 0);
    position = picker.getSalePosition();
    QCOMPARE(position.title, QStringLiteral("Своё"));
    QCOMPARE(position.price, price);
}

void TestXSalePosition::typedValues_data()
{
    QTest::addColumn<QString>("priceTyped");
    QTest::addColumn<QString>("countTyped");
    QTest::addColumn<qint64>("price");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("countText");

    // Nothing leaves the fields after typing, so getSalePosition must read text that is still
    // being edited: '45.5' and '1.5' give 4550 and 1500, and countText shows three decimals.
    QTest::newRow("45.5 and 1.5, not yet written out")
        << QStringLiteral("45.5") << QStringLiteral("1.5") << qint64(4550) << qint64(1500)
        << QStringLiteral("1.500");
    // The field bounds: 0.001 is one thousandth, 100000 is 100000000 thousandths, and 2000000 is
    // 200000000 hundredths.
    QTest::newRow("smallest quantity") << QStringLiteral("10") << QStringLiteral("0.001")
                                       << qint64(1000) << qint64(1) << QStringLiteral("0.001");
    QTest::newRow("largest quantity") << QStringLiteral("0.01") << QStringLiteral("100000")
                                      << qint64(1) << qint64(100000000) << QStringLiteral("100000.000");
    QTest::newRow("largest price") << QStringLiteral("2000000") << QStringLiteral("2.25")
                                   << qint64(200000000) << qint64(2250) << QStringLiteral("2.250");
}

void TestXSalePosition::typedValues()
{
    QFETCH(QString, priceTyped);
    QFETCH(QString, countTyped);
    QFETCH(qint64, price);
    QFETCH(qint64, count);
    QFETCH(QString, countText);

    // fillStore is not called here, so the dialog has no goods and only the typed values count.
    XSalePosition picker;
    picker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&picker));
    typeInto(part<QDoubleSpinBox>(picker, "vPrice"), priceTyped);
    typeInto(part<QDoubleSpinBox>(picker, "vCount"), countTyped);

    const XSalePosition::sSalePosition position = picker.getSalePosition();
    QCOMPARE(position.price, price);
    QCOMPARE(position.count, count);
    QCOMPARE(position.countText, countText);
}

void TestXSalePosition::emptyListGivesPlainForm()
{
    XSalePosition picker;
    picker.show();
    // Focus is checked below, so the window must be active, not only exposed.
    QVERIFY(QTest::qWaitForWindowActive(&picker));
    auto *name = part<QLineEdit>(picker, "leTitle");
    QVERIFY(part<QComboBox>(picker, "cbGroup")->isHidden());
    QVERIFY(part<QListWidget>(picker, "lwItems")->isHidden());
    QCOMPARE(QApplication::focusWidget(), name);
    QCOMPARE(name->text(), QStringLiteral("Товар"));
    // With the cursor at the end, typing appends to the default name.
    QCOMPARE(name->cursorPosition(), name->text().size());
    QCOMPARE(picker.windowTitle(), QStringLiteral("Добавление / редактирование товара"));

    const XSalePosition::sSalePosition position = picker.getSalePosition();
    QCOMPARE(position.title, QStringLiteral("Товар"));
    // An untouched form gives price 0 and quantity 1, which is 1000 thousandths shown as '1.000'.
    QCOMPARE(position.price, qint64(0));
    QCOMPARE(position.count, qint64(1000));
    QCOMPARE(position.countText, QStringLiteral("1.000"));
}

void TestXSalePosition::acceptedOnlyByAdd_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("clickAdd");
    QTest::addColumn<int>("result");

    QTest::newRow("button") << 0 << true << int(QDialog::Accepted);
    // Enter pressed in the name field also accepts the dialog, while Escape rejects it.
    QTest::newRow("Enter in the name") << int(Qt::Key_Return) << false << int(QDialog::Accepted);
    QTest::newRow("Escape") << int(Qt::Key_Escape) << false << int(QDialog::Rejected);
}

void TestXSalePosition::acceptedOnlyByAdd()
{
    QFETCH(int, key);
    QFETCH(bool, clickAdd);
    QFETCH(int, result);

    // The callback is given the window that the next modal exec opens. It clicks Add, or presses
    // the row's key in the name field. exec below returns the dialog's result, and done() shows
    // that the callback ran.
    NextModal *driver = NextModal::act([&](QWidget *window) {
        if (clickAdd)
            QTest::mouseClick(part<QPushButton>(*window, "btnAdd"), Qt::LeftButton);
        else
            QTest::keyClick(part<QLineEdit>(*window, "leTitle"), Qt::Key(key));
    });
    XSalePosition picker;
    QCOMPARE(picker.exec(), result);
    QVERIFY(driver->done());
}

QTEST_MAIN(TestXSalePosition)
#include "tst_xsaleposition.moc"
