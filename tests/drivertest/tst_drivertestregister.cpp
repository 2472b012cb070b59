// The driver-test dialog end to end: its task files run by the engine on the
// real core with the Shtrih-M plug-in, driving the register emulator.
#include "coreprocess.h"
#include "dialoginput.h"
#include "shtrihcorestart.h"
#include "shtrihemulator.h"
#include "testengine.h"
#include "xcommandsdialog.h"

#include <QDomDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

namespace {

// The start delay of the engine, a status poll and six tasks.
constexpr int kTasksServedMs = 90000;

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
    void receiptReportAndQueriesArePrintedAndAnswered();
};

void TstDriverTestRegister::receiptReportAndQueriesArePrintedAndAnswered()
{
    ShtrihEmulator emulator;
    QVERIFY(emulator.start());
    CoreProcess core;
    QVERIFY(startShtrihCore(core, emulator.portPath()));

    TestFolder folder;
    XMonitoringThread engine(0);
    engine.setServer(QStringLiteral("127.0.0.1"), core.announcedPort(), 0);
    engine.setWorkDir(folder.checks());
    engine.start();

    XCommandsDialog dialog(nullptr);
    dialog.show();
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
    QVERIFY(engine.stop(10000));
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
