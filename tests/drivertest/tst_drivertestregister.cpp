// The driver-test dialog opened from the main window, and end to end: its
// task files run by the window's engine on the core that the window's keeper
// starts, with the Shtrih-M plug-in driving the register emulator.
#include "dialoginput.h"
#include "keeperfolder.h"
#include "mainconsole.h"
#include "nextmodal.h"
#include "shtrihemulator.h"
#include "xcommandsdialog.h"

#include <QAction>
#include <QDomDocument>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

namespace {

constexpr int kCoreListensMs = 30000;
// The start delay of the engine, a status poll and six tasks.
constexpr int kTasksServedMs = 90000;

const QString kPassword = QStringLiteral("Админ1");

QVariantMap windowSettings(const QString &host, int corePort)
{
    return {{QStringLiteral("Connect/host"), host},
            {QStringLiteral("Connect/port"), corePort},
            {QStringLiteral("Connect/pswd"), kPassword}};
}

// Opens the driver test from the window's menu, answering the password
// prompt with the entry (or cancelling it) and accepting a wrong-password
// box; the dialogs the window holds afterwards.
QList<XCommandsDialog *> openFromMenu(MainConsole &window, const QString &entry, bool cancel = false)
{
    NextModal *wrongBox = nullptr;
    NextModal::act([&](QWidget *prompt) {
        wrongBox = NextModal::accept(3000);
        auto *input = qobject_cast<QInputDialog *>(prompt);
        input->setTextValue(entry);
        cancel ? input->reject() : input->accept();
    });
    window.findChild<QAction *>(QStringLiteral("action_show_cash_dialog"))->trigger();
    if (wrongBox)
        wrongBox->disarm();
    return window.findChildren<XCommandsDialog *>();
}

struct AnswerLine
{
    QString code;
    QString result;
    QDomElement command; // the command element of the answer document
};

// The lines of an answer file: code;result;text;answer document in URL-safe
// Base64.
QList<AnswerLine> readAnswers(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<AnswerLine> lines;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split(';');
        if (parts.size() < 4)
            continue;
        QDomDocument answer;
        answer.setContent(QByteArray::fromBase64(parts.last(), QByteArray::Base64UrlEncoding));
        QDomElement command = answer.documentElement().firstChildElement();
        while (!command.isNull() && command.tagName() == QLatin1String("error"))
            command = command.nextSiblingElement();
        lines.append({QString::fromUtf8(parts.at(0)), QString::fromUtf8(parts.at(1)), command});
    }
    return lines;
}

// The fiscal mark the emulated register gives a fiscal document.
quint32 fiscalMarkOf(qint64 document)
{
    return quint32((document * 2654435761LL + 12345) & 0xFFFFFFFF);
}

} // namespace

class TstDriverTestRegister : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void openedFromTheMenu_data();
    void openedFromTheMenu();
    void receiptReportAndQueriesArePrintedAndAnswered();

private:
    QTemporaryDir tmp;
};

void TstDriverTestRegister::initTestCase()
{
    // The run folder of each case sets HOME and the working folder.
    QVERIFY(tmp.isValid());
    qputenv("TMPDIR", tmp.path().toUtf8());
}

void TstDriverTestRegister::openedFromTheMenu_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<bool>("opened");

    QTest::newRow("right password") << kPassword << false << true;
    QTest::newRow("wrong password") << "админ1" << false << false;
    QTest::newRow("empty") << QString() << false << false;
    QTest::newRow("cancelled") << kPassword << true << false;
}

void TstDriverTestRegister::openedFromTheMenu()
{
    QFETCH(QString, entry);
    QFETCH(bool, cancel);
    QFETCH(bool, opened);

    // A core reached by name is not one the window starts or ends; nothing
    // answers on port 1.
    KeeperFolder folder(windowSettings(QStringLiteral("localhost"), 1));
    QVERIFY(folder.isValid());
    MainConsole window;
    const QList<XCommandsDialog *> dialogs = openFromMenu(window, entry, cancel);
    QCOMPARE(dialogs.size(), opened ? 1 : 0);
    if (!opened)
        return;

    XCommandsDialog *first = dialogs.first();
    QCOMPARE(first->parentWidget(), &window);
    QVERIFY(first->isVisible());
    QVERIFY(!first->isModal());
    QCOMPARE(first->windowModality(), Qt::NonModal);
    QCOMPARE(first->windowTitle(), QStringLiteral("Тест драйвера"));

    // Each opening is a dialog of its own; the first stays as it was.
    enter(*first, QStringLiteral("leText"), QStringLiteral("первый"));
    const QList<XCommandsDialog *> both = openFromMenu(window, kPassword);
    QCOMPARE(both.size(), 2);
    XCommandsDialog *second = both.at(both.first() == first ? 1 : 0);
    QVERIFY(first->isVisible() && second->isVisible());
    QCOMPARE(child<QLineEdit>(*second, QStringLiteral("leText"))->text(), QString());
    QCOMPARE(child<QLineEdit>(*first, QStringLiteral("leText"))->text(), QStringLiteral("первый"));
}

void TstDriverTestRegister::receiptReportAndQueriesArePrintedAndAnswered()
{
    ShtrihEmulator emulator;
    QVERIFY(emulator.start());
    const quint16 port = freeLocalPort();
    QVERIFY(port != 0);
    KeeperFolder folder(windowSettings(QStringLiteral("127.0.0.1"), port));
    QVERIFY(folder.isValid());
    QVERIFY(folder.installShtrihCore(QStringLiteral(NORDEL_CORE_FILE),
                                     QStringLiteral(SHTRIH_PLUGIN_FILE), emulator.portPath(), port));

    auto window = std::make_unique<MainConsole>();
    QTRY_VERIFY_WITH_TIMEOUT(isListeningLocally(port), kCoreListensMs);
    const QList<XCommandsDialog *> opened = openFromMenu(*window, kPassword);
    QCOMPARE(opened.size(), 1);
    XCommandsDialog &dialog = *opened.first();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    enter(dialog, QStringLiteral("leKassirName"), QStringLiteral("Иванова"));
    press(dialog, QStringLiteral("btnOpenSaleCheck"));
    enter(dialog, QStringLiteral("leSaleTitle"), QStringLiteral("Молоко"));
    enter(dialog, QStringLiteral("leSalePrice"), QStringLiteral("4550"));
    enter(dialog, QStringLiteral("leSaleAmount"), QStringLiteral("2000"));
    enter(dialog, QStringLiteral("sbSectionNumber"), QStringLiteral("1"));
    press(dialog, QStringLiteral("btnSale"));
    enter(dialog, QStringLiteral("leSaleSumma"), QStringLiteral("10000"));
    press(dialog, QStringLiteral("btnPayCheck"));
    press(dialog, QStringLiteral("btnXReport"));
    press(dialog, QStringLiteral("btnGetNumDocs"));
    press(dialog, QStringLiteral("btnGetFM"));

    // One task file a press; the engine takes them in the order of their
    // names, which is the order of the presses.
    const QDir checks(folder.checks());
    const QStringList filters{QStringLiteral("manualCommand-*.txt.answer")};
    QTRY_COMPARE_WITH_TIMEOUT(checks.entryList(filters, QDir::Files).size(), 6, kTasksServedMs);
    window.reset(); // ends the engine and the core
    QVERIFY(!isListeningLocally(port));
    QVERIFY(checks.entryList({QStringLiteral("manualCommand-*.txt")}, QDir::Files).isEmpty());

    const QStringList answerFiles = checks.entryList(filters, QDir::Files, QDir::Name);
    const QList<QStringList> codes{{"b"}, {"salemde"}, {"tmde"}, {"x"},
                                   {"get_num_sale_check", "get_num_returnsale_check",
                                    "get_num_buy_check", "get_num_returnbuy_check"},
                                   {"get_fiscal_mark"}};
    QList<QList<AnswerLine>> answers;
    for (int i = 0; i < answerFiles.size(); ++i) {
        answers << readAnswers(checks.filePath(answerFiles.at(i)));
        QCOMPARE(answers.last().size(), codes.at(i).size());
        for (int k = 0; k < codes.at(i).size(); ++k) {
            const AnswerLine &line = answers.last().at(k);
            QCOMPARE(line.code, codes.at(i).at(k));
            QCOMPARE(line.result, QStringLiteral("0"));
        }
    }

    // The receipt reached the register whole and was printed, then the report.
    QVERIFY2(emulator.receivedInOrder({"80", "85", "40", "1b", "ff0a"}),
             qPrintable(emulator.frameCommands().join(QLatin1Char(' '))));
    const QString paper = emulator.command(QStringLiteral("paper"));
    QVERIFY2(paper.contains(QStringLiteral("Молоко 2.000 x 45.50 = 91.00")), qPrintable(paper));
    QVERIFY2(paper.indexOf(QStringLiteral("ИТОГ 91.00")) < paper.indexOf(QStringLiteral("X-ОТЧЕТ")),
             qPrintable(paper));

    // The queries read what the receipt left: one sale receipt in the
    // session, and the fiscal mark of the receipt, the last document.
    QCOMPARE(answers.at(4).at(0).command.attribute(QStringLiteral("value")), QStringLiteral("1"));
    const qint64 lastFd = emulator.json(QStringLiteral("state")).object().value(QStringLiteral("lastFd")).toInt();
    const QDomElement mark = answers.at(5).at(0).command;
    QCOMPARE(mark.attribute(QStringLiteral("fiskalDocId")).toLongLong(), lastFd);
    QCOMPARE(mark.attribute(QStringLiteral("fiskalMark")).toUInt(), fiscalMarkOf(lastFd));
}

QTEST_MAIN(TstDriverTestRegister)
#include "tst_drivertestregister.moc"
