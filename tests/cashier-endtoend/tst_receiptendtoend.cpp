// A receipt composed in the receipt window, opened from the main window,
// printed on the emulated register through the engine and the core that the
// main window's keeper runs.
#include "cashierfixture.h"
#include "guisettings.h"
#include "localport.h"
#include "mainconsole.h"
#include "nextmodal.h"
#include "shtrihemulator.h"
#include "testhome.h"
#include "webtestserver.h"
#include "xprintdialog.h"
#include "xsaleposition.h"

#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QInputDialog>
#include <QJsonArray>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QtTest>

#include <memory>

namespace {

// Written into the GUI settings and typed into the password prompt.
const QString kPassword = QStringLiteral("Пароль7");
// The core's start, the engine's first scans and status polls, two tasks.
constexpr int kCoreStartMs = 60000;
// Upper bound for both receipt tasks to get their answer files.
constexpr int kTasksServedMs = 120000;

template<typename T>
T *part(QWidget &window, const QString &name)
{
    // findChild searches all descendants by object name and returns null when none matches.
    return window.findChild<T *>(name);
}

// Little-endian whole number of `width` hex bytes of a logged frame.
qint64 frameNumber(const QStringList &bytes, int first, int width)
{
    // Bytes are hex strings read from the highest index down, so the first byte is least
    // significant. For example, "8C 23 00 00 00" gives 0x238C = 9100. A missing byte reads as an
    // empty string, which converts to 0.
    qint64 value = 0;
    for (int i = first + width - 1; i >= first; --i)
        value = value * 256 + bytes.value(i).toInt(nullptr, 16);
    return value;
}

QList<QStringList> framesOf(const ShtrihEmulator &emulator, const QString &command)
{
    QList<QStringList> found;
    // Each logged frame is a string of space-separated hex bytes; the third byte is compared with
    // the command.
    for (const QJsonValue &frame : emulator.json(QStringLiteral("frames")).array()) {
        const QStringList bytes = frame.toString().split(QLatin1Char(' '));
        if (bytes.value(2) == command)
            found << bytes;
    }
    return found;
}

} // namespace

class TstReceiptEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void openingAsksThePassword_data();
    void openingAsksThePassword();
    void priceListReloadAsksNone();
    void receiptPrintedOnTheRegister();

private:
    void writeSettings(const QString &host, quint16 port);
    void servePriceList();
    QString rootPath(const QString &relative) const { return root->path(relative); }

    // Reset in cleanup in the reverse of creation: window first, then server, then the folder
    // tree.
    std::unique_ptr<TestHome> root;
    std::unique_ptr<WebTestServer> server;
    std::unique_ptr<MainConsole> window;
};

// An installation's layout: the supervisor works in "gui" and finds its
// core in "../Nordel.CORE".
void TstReceiptEndToEnd::init()
{
    root = std::make_unique<TestHome>(TestHome::Layout(QStringLiteral("gui")));
    QVERIFY(root->isValid());
    // Creates the core folder the layout expects and the tasks folder that the settings point at.
    for (const char *folder : {"Nordel.CORE", "tasks"})
        QVERIFY(QDir(root->path()).mkpath(QLatin1String(folder)));
    server = std::make_unique<WebTestServer>();
    QVERIFY(server->isRunning());
}

void TstReceiptEndToEnd::cleanup()
{
    // The window goes first, while its settings folder and the price server still exist.
    window.reset();
    server.reset();
    root.reset();
}

void TstReceiptEndToEnd::writeSettings(const QString &host, quint16 port)
{
    // Points the GUI at the core's host and port and at the tasks folder. It also sets the
    // password the prompt checks and the price-list URL on the test server.
    writeGuiSettings(root->workPath(), {{"Connect/host", host},
                                        {"Connect/port", port},
                                        {"Connect/path", rootPath(QStringLiteral("tasks"))},
                                        {"Connect/pswd", kPassword},
                                        {"WebAPI/scriptPriceList", server->url(QStringLiteral("/price"))}});
}

// One group with one loaf.
void TstReceiptEndToEnd::servePriceList()
{
    // GET /price answers 200 with a price-list document.
    server->setRoutes({{QStringLiteral("GET /price"),
                        WebTestServer::answers({WebTestServer::answer(
                            200, QString::fromUtf8(priceListDocument(
                                     QStringLiteral("<GroupItem id=\"1\" title=\"Хлеб\"/>"),
                                     QStringLiteral("<Item id=\"7\" groupId=\"1\" title=\"Батон\" price=\"45.5\"/>"))))})}});
}

void TstReceiptEndToEnd::openingAsksThePassword_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("opened");

    // A null entry closes the prompt without a value, and the wrong password "7315" shows an error
    // box.
    QTest::newRow("F6") << "F6" << kPassword << true;
    QTest::newRow("button") << "button" << kPassword << true;
    QTest::newRow("menu") << "menu" << kPassword << true;
    QTest::newRow("F6, wrong password") << "F6" << "7315" << false;
    QTest::newRow("button, cancelled") << "button" << QString() << false;
}

void TstReceiptEndToEnd::openingAsksThePassword()
{
    QFETCH(QString, way);
    QFETCH(QString, entry);
    QFETCH(bool, opened);

    // Port 1 and a host the keeper leaves alone: no core is wanted here.
    writeSettings(QStringLiteral("localhost"), 1);
    window = std::make_unique<MainConsole>();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));

    QString receiptTitle;
    NextModal *receipt = nullptr;
    // The prompt's action arms a second one before accepting. Whatever dialog the answered prompt
    // opens, whether the receipt window or an error box, is therefore caught.
    NextModal *prompt = NextModal::act([&](QWidget *dialog) {
        receipt = NextModal::act([&](QWidget *shown) {
            receiptTitle = shown->windowTitle();
            // The receipt window belongs to no window and blocks them all.
            if (qobject_cast<XPrintDialog *>(shown) && !shown->parent()
                && shown->windowModality() == Qt::ApplicationModal)
                receiptTitle += QStringLiteral(" (parentless, modal)");
            // Rejects any dialog caught, the receipt window included, so the opening call returns.
            if (auto *message = qobject_cast<QDialog *>(shown))
                message->reject();
        });
        auto *input = qobject_cast<QInputDialog *>(dialog);
        // The cancelled row closes the prompt without a value.
        if (entry.isNull()) {
            dialog->close();
            return;
        }
        input->setTextValue(entry);
        input->accept();
    });

    // F6, the cashier button and the menu action are three ways to open the same prompt.
    if (way == QLatin1String("F6"))
        QTest::keyClick(window.get(), Qt::Key_F6);
    else if (way == QLatin1String("button"))
        part<QPushButton>(*window, QStringLiteral("btnKassirMode"))->click();
    else
        part<QAction>(*window, QStringLiteral("actionPrintCheck"))->trigger();

    QVERIFY(prompt->done());
    if (opened) {
        QVERIFY(receipt && receipt->done());
        QCOMPARE(receiptTitle, QStringLiteral("Произвольный чек (parentless, modal)"));
    } else {
        // A wrong password shows its box, which the armed action closes; a
        // cancelled prompt shows nothing.
        QCOMPARE(receipt && receipt->done(), entry == QLatin1String("7315"));
        QVERIFY(!receiptTitle.contains(QStringLiteral("Произвольный чек")));
    }
    // Disarmed so that an action which caught nothing cannot act on a later dialog.
    if (receipt)
        receipt->disarm();
}

void TstReceiptEndToEnd::priceListReloadAsksNone()
{
    writeSettings(QStringLiteral("localhost"), 1);
    servePriceList();
    window = std::make_unique<MainConsole>();
    // Catches any dialog for three seconds; the reload must show none.
    NextModal *anyDialog = NextModal::act([](QWidget *dialog) { dialog->close(); }, 3000);
    part<QAction>(*window, QStringLiteral("action_UpdatePriceList"))->trigger();
    // The one loaf from servePriceList is stored.
    QTRY_COMPARE(storedItems(), QStringList{QStringLiteral("7|1||Батон|45.5")});
    QVERIFY(!anyDialog->done());
    anyDialog->disarm();
}

void TstReceiptEndToEnd::receiptPrintedOnTheRegister()
{
    ShtrihEmulator emulator;
    QVERIFY(emulator.start());
    // A free local port, on which the started core is to listen.
    const quint16 corePort = freeLocalPort();
    const QDir coreFolder(rootPath(QStringLiteral("Nordel.CORE")));
    // Copies the core program and the register plug-in into the core folder, under the names used
    // there.
    QVERIFY(QFile::copy(QStringLiteral(NORDEL_CORE_FILE), coreFolder.filePath(QStringLiteral("Nordel.CORE"))));
    QVERIFY(QFile::copy(QStringLiteral(SHTRIH_PLUGIN_FILE),
                        coreFolder.filePath(QStringLiteral("libplugin_shtrih_brenmor.so"))));
    QFile configuration(coreFolder.filePath(QStringLiteral("nordel.core.cfg.xml")));
    QVERIFY(configuration.open(QIODevice::WriteOnly));
    // The core listens on corePort and reaches the emulated register at its port path. The path is
    // escaped to fit the XML attribute.
    configuration.write(QStringLiteral("<Brenmor tcpPort=\"%1\"><connection pluginLibrary=\"plugin_shtrih_brenmor.dll\" "
                                       "portName=\"%2\" boudrate=\"115200\"/></Brenmor>")
                            .arg(corePort)
                            .arg(emulator.portPath().toHtmlEscaped())
                            .toUtf8());
    configuration.close();

    writeSettings(QStringLiteral("127.0.0.1"), corePort);
    servePriceList();

    window = std::make_unique<MainConsole>();
    // The window's keeper starts the core; this waits up to a minute until it listens.
    QTRY_VERIFY_WITH_TIMEOUT(isListeningLocally(corePort), kCoreStartMs);
    part<QAction>(*window, QStringLiteral("action_UpdatePriceList"))->trigger();
    // Loaded before the receipt so that the picker lists the loaf.
    QTRY_COMPARE(storedItems().size(), 1);
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));

    // The cashier's part, run inside the receipt window: a sale of two
    // loaves from the price list, paid in cash, then a return of one typed
    // position paid by card.
    QStringList steps;
    // Arms an action for the next picker dialog; other dialogs are ignored. fill is copied into
    // the action because the action runs after pick returns.
    auto pick = [&steps](const std::function<void(XSalePosition &)> &fill) {
        NextModal::act([&steps, fill](QWidget *shown) {
            auto *picker = qobject_cast<XSalePosition *>(shown);
            if (!picker)
                return;
            fill(*picker);
            steps << QStringLiteral("picked");
            part<QPushButton>(*picker, QStringLiteral("btnAdd"))->click();
        });
    };
    NextModal *receipt = nullptr;
    NextModal *prompt = NextModal::act([&](QWidget *dialog) {
        receipt = NextModal::act([&](QWidget *shown) {
            auto *receiptWindow = qobject_cast<XPrintDialog *>(shown);
            if (!receiptWindow)
                return;
            // Keys go to the active window; each picker leaves it inactive.
            auto insert = [&steps, receiptWindow](QTableWidget *rows) {
                receiptWindow->activateWindow();
                // Recorded in steps rather than asserted, so a failure shows in the final compare
                // instead of stopping inside the dialog.
                if (!QTest::qWaitForWindowActive(receiptWindow))
                    steps << QStringLiteral("receipt window not active");
                rows->setFocus();
                // Insert opens the picker that pick armed just before.
                QTest::keyClick(rows, Qt::Key_Insert);
            };
            auto *rows = part<QTableWidget>(*receiptWindow, QStringLiteral("tblData"));

            pick([](XSalePosition &picker) {
                auto *goods = part<QListWidget>(picker, QStringLiteral("lwItems"));
                QTest::mouseClick(goods->viewport(), Qt::LeftButton, Qt::NoModifier,
                                  goods->visualItemRect(goods->item(0)).center());
                // Two loaves at 45.50 make the 91.00 sale checked on paper.
                part<QDoubleSpinBox>(picker, QStringLiteral("vCount"))->setValue(2);
            });
            insert(rows);
            // Sends the sale. The return below is set up in the same window afterwards.
            part<QPushButton>(*receiptWindow, QStringLiteral("pushButton"))->click();

            part<QCheckBox>(*receiptWindow, QStringLiteral("cbReturnCheck"))->setChecked(true);
            part<QRadioButton>(*receiptWindow, QStringLiteral("rbCard"))->click();
            pick([](XSalePosition &picker) {
                // A typed position at 80 with the default count of 1 gives the 80.00 return.
                part<QLineEdit>(picker, QStringLiteral("leTitle"))->setText(QStringLiteral("Кефир"));
                part<QDoubleSpinBox>(picker, QStringLiteral("vPrice"))->setValue(80);
            });
            insert(rows);
            part<QPushButton>(*receiptWindow, QStringLiteral("pushButton"))->click();
            steps << QStringLiteral("printed");
            // Closing the receipt window ends the modal call started by F6.
            receiptWindow->reject();
        });
        auto *input = qobject_cast<QInputDialog *>(dialog);
        input->setTextValue(kPassword);
        input->accept();
    });
    QTest::keyClick(window.get(), Qt::Key_F6);
    QVERIFY(prompt->done());
    QVERIFY(receipt && receipt->done());
    QCOMPARE(steps, (QStringList{QStringLiteral("picked"), QStringLiteral("picked"), QStringLiteral("printed")}));

    // Both tasks run and answered, one line per command, each with code 0.
    const QDir tasks(rootPath(QStringLiteral("tasks")));
    auto answers = [&tasks] {
        // Sorted by name, so the last file read gives lastLine.
        return tasks.entryList({QStringLiteral("checkManual-*.txt.answer")}, QDir::Files, QDir::Name);
    };
    QTRY_COMPARE_WITH_TIMEOUT(answers().size(), 2, kTasksServedMs);
    QByteArray lastLine;
    for (const QString &name : answers()) {
        QFile file(tasks.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
        // Each answer file holds three lines, each starting with its expected code and result 0.
        QCOMPARE(lines.size(), 3);
        const QList<QByteArray> codes{"b", "smde", "tmde"};
        for (int i = 0; i < 3; ++i)
            QVERIFY2(lines.at(i).startsWith(codes.at(i) + ";0;"), lines.at(i).constData());
        lastLine = lines.last();
    }

    // The register printed the sale and the return with their sums.
    const QString paper = emulator.command(QStringLiteral("paper"));
    for (const QString &line : {QStringLiteral("ПРОДАЖА"), QStringLiteral("Батон 2.000 x 45.50 = 91.00"),
                                QStringLiteral("ИТОГ 91.00"), QStringLiteral("ВОЗВРАТ ПРОДАЖИ"),
                                QStringLiteral("Кефир 1.000 x 80.00 = 80.00"), QStringLiteral("ИТОГ 80.00")})
        QVERIFY2(paper.contains(line), qPrintable(paper));
    // Exactly one frame each of commands 80 and 82 is sent.
    QVERIFY(framesOf(emulator, QStringLiteral("80")).size() == 1);
    QVERIFY(framesOf(emulator, QStringLiteral("82")).size() == 1);
    // Closing: the first paid in cash, the second by card (the second sum).
    const QList<QStringList> closings = framesOf(emulator, QStringLiteral("85"));
    QCOMPARE(closings.size(), 2);
    // Bytes 7 to 11 of the first closing hold 9100, which is 91.00 in hundredths. Bytes 12 to 16
    // of the second hold the return's 8000.
    QCOMPARE(frameNumber(closings.at(0), 7, 5), qint64(9100));
    QCOMPARE(frameNumber(closings.at(0), 12, 5), qint64(0));
    QCOMPARE(frameNumber(closings.at(1), 7, 5), qint64(0));
    QCOMPARE(frameNumber(closings.at(1), 12, 5), qint64(8000));

    // The status label shows the text of the last answer.
    const QString lastText = QString::fromUtf8(lastLine.split(';').value(2));
    QVERIFY(!lastText.isEmpty());
    QTRY_COMPARE(part<QLabel>(*window, QStringLiteral("lblKkmState"))->text(), lastText);
}

QTEST_MAIN(TstReceiptEndToEnd)
#include "tst_receiptendtoend.moc"
