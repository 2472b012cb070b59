/*
 * Tests the converter, which reads a task file line by line, turns each known code into a
 * ControlProtocol request and returns the queue of records. Along the way it logs each line, emits
 * a signal per line, deletes the task file and sets taskId from a timestamp and a digest. The
 * receipt kind opened by one line governs later sale lines, also in later files handled by the
 * same converter. A subclass overrides file deletion and rename to test the retry path, and other
 * tests compare a large task against stored requests and log lines.
 */
#include <QtTest>

#include "guisettings.h"
#include "logcapture.h"
#include "testhome.h"
#include "xconvert.h"
#include "xconvertlog.h"

namespace {

QString wrapped(const QString &element)
{
    // Wraps one expected element the way every queued request is expected to look; an empty
    // element gives a request with nothing inside.
    return QStringLiteral("<ControlProtocol messageType=\"request\">%1</ControlProtocol>").arg(element);
}

QString closeCheck(const QString &sums, const QString &taxes = QStringLiteral(
                       "Tax1=\"0\" Tax2=\"0\" Tax3=\"0\" Tax4=\"0\""))
{
    // Builds the expected payment element: four sums, then four taxes that default to zero.
    return QStringLiteral("<CloseCheck Text=\"\" Discount=\"0\" %1 %2/>").arg(sums, taxes);
}

QString sale(const QString &element, const QString &head, int group, int tax = 0)
{
    // Builds the expected sale element; element is the operation name taken from the receipt kind.
    return QStringLiteral("<%1 %2 Group=\"%3\" Tax1=\"%4\" Tax2=\"0\" Tax3=\"0\" Tax4=\"0\"/>")
        .arg(element, head).arg(group).arg(tax);
}

// A converter whose file deletion and rename can be made to fail: the tests
// run as root, who may delete anything.
class StubbornConvert : public XConvert
{
public:
    // The count covers every convert call on this object, because deleteCalls is never reset.
    int deleteFailures = 0; // how many deletions fail before one succeeds
    bool renameFails = false;
    int deleteCalls = 0;

protected:
    bool deleteTaskFile() override
    {
        ++deleteCalls;
        // The first deleteFailures calls fail without touching the file; later calls fall through
        // to the real deletion.
        return deleteCalls > deleteFailures && XConvert::deleteTaskFile();
    }
    bool renameTaskFile(const QString &newName) override
    {
        // When set, every rename fails without reaching the real rename.
        return !renameFails && XConvert::renameTaskFile(newName);
    }
};

} // namespace

class tst_XConvert : public QObject
{
    Q_OBJECT

private:
    TestHome home;
    int fileCounter = 0;

    QString writeTask(const QByteArray &content)
    {
        // The counter gives every task its own file, since a converted file is deleted or renamed.
        const QString path = home.workPath(QStringLiteral("task-%1.txt").arg(++fileCounter));
        QFile file(path);
        // qFatal stops the run, because QVERIFY cannot be used in a function that returns a value.
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot write a task file");
        return path;
    }

    static QByteArray dataFile(const char *name)
    {
        // Resolves the name against the test's data folder; missing data reads as empty.
        QFile file(QTest::qFindTestData(QString::fromLatin1(name), __FILE__, __LINE__));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Keeps only the request texts, in queue order.
    static QStringList requests(const QList<XConvert::sCommand> &queue)
    {
        QStringList texts;
        for (const XConvert::sCommand &command : queue)
            texts << command.request;
        return texts;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        // The slip printer is off for every test here, which the slip row relies on.
        QVERIFY(writeGuiSettings(home.workPath(), {{"Connect/path", "checks"},
                                                   {"Other/isUsePrinter", false}}));
    }

    void language_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("elements");

        // Codes match in any letter case, and n gives the same report as x.
        QTest::newRow("code in any case, n is X too")
            << QByteArray("X;\nx;\nn;\n") << QStringList{"<XReport/>", "<XReport/>", "<XReport/>"};
        // The first line has no semicolon and is not at the end, so only the last line, z without
        // a line end, gives a request.
        QTest::newRow("code without ; matches only at the very end")
            << QByteArray("x\nz") << QStringList{"<ZReport/>"};
        // For i the amount is in whole units with up to two decimals: 0.29 gives 29, and -5 gives
        // a cash-out of 500. Zero, a comma, and amounts beyond 2147483647 hundredths in either
        // direction give nothing, while -21474836.47 just fits. For imde the amount is already in
        // hundredths: -300 gives 300, and 0 and -2147483648 give nothing.
        QTest::newRow("cash in and out, exact and refused")
            << QByteArray("i;0.29;\ni;-5;\ni;0;\ni;1,5;\ni;21474836.48;\ni;-21474836.48;\n"
                          "i;-21474836.47;\nimde;-300;\nimde;0;\nimde;-2147483648;\n")
            << QStringList{"<CashIn Summa=\"29\"/>", "<CashOut Summa=\"500\"/>",
                           "<CashOut Summa=\"2147483647\"/>", "<CashOut Summa=\"300\"/>"};
        // Type 1 opens a ReturnSale, and the next s line is sold as ReturnSale. Its price 10.50
        // becomes 1050 and its amount 1.5 becomes 1500; tax comes from field 4 and group is 0.
        QTest::newRow("return sale, group read from the line end")
            << QByteArray("b;1;Cashier;\ns;Milk;10.50;1.5;1;\n")
            << QStringList{"<OpenCheck operator=\"Cashier\" type=\"ReturnSale\"/>",
                           sale("ReturnSale", "Text=\"Milk\" Price=\"1050\" Amount=\"1500\"", 0, 1)};
        // smde takes price and amount as they stand and reads group 3 from field 5. The six-piece
        // s line gets group 1, while salemde and sale, which have no group field, give group 0 and
        // group 1.
        QTest::newRow("group: smde takes field 5, s only at exactly 6 pieces")
            << QByteArray("smde;Milk;1050;1500;1;3;\ns;Milk;10.50;1.5;1;3;\nsalemde;Tea;5;1000;2;\nsale;Tea;0.05;1;2")
            << QStringList{sale("Sale", "Text=\"Milk\" Price=\"1050\" Amount=\"1500\"", 3, 1),
                           sale("Sale", "Text=\"Milk\" Price=\"1050\" Amount=\"1500\"", 1, 1),
                           sale("Sale", "Text=\"Tea\" Price=\"5\" Amount=\"1000\"", 0, 2),
                           sale("Sale", "Text=\"Tea\" Price=\"5\" Amount=\"1000\"", 1, 2)};
        QTest::newRow("sale line with too few pieces")
            << QByteArray("s;Milk;1;1\nsmde;Milk;1;1\n") << QStringList{};
        // Type 4 is unknown: it opens with an empty type, yet the sale that follows keeps the Buy
        // kind set by type 2.
        QTest::newRow("unknown receipt type keeps the kind")
            << QByteArray("b;2;A;\nb;4;Cashier;\nsmde;Nails;100;1000;0;\n")
            << QStringList{"<OpenCheck operator=\"A\" type=\"Buy\"/>",
                           "<OpenCheck operator=\"Cashier\" type=\"\"/>",
                           sale("Buy", "Text=\"Nails\" Price=\"100\" Amount=\"1000\"", 0)};
        // After e the sale is a plain Sale again, although ReturnBuy was opened.
        QTest::newRow("e ends the receipt kind")
            << QByteArray("b;3;K;\ne;\nsmde;A;1;1;0;1;\n")
            << QStringList{"<OpenCheck operator=\"K\" type=\"ReturnBuy\"/>",
                           sale("Sale", "Text=\"A\" Price=\"1\" Amount=\"1\"", 1)};
        // Type 1 pays into Summa2, a missing type pays cash, and type 3 pays into Summa4, so -1
        // gives -100. Unknown type 7 falls back to cash. After t the next sale is a plain Sale.
        QTest::newRow("t pays by type and ends the receipt kind")
            << QByteArray("b;1;K;\nt;100.50;1;\nt;100.50;\nt;-1;3;\nt;2;7;\nsmde;A;1;1;0;1;\n")
            << QStringList{"<OpenCheck operator=\"K\" type=\"ReturnSale\"/>",
                           closeCheck("SummaCash=\"0\" Summa2=\"10050\" Summa3=\"0\" Summa4=\"0\""),
                           closeCheck("SummaCash=\"10050\" Summa2=\"0\" Summa3=\"0\" Summa4=\"0\""),
                           closeCheck("SummaCash=\"0\" Summa2=\"0\" Summa3=\"0\" Summa4=\"-100\""),
                           closeCheck("SummaCash=\"200\" Summa2=\"0\" Summa3=\"0\" Summa4=\"0\""),
                           sale("Sale", "Text=\"A\" Price=\"1\" Amount=\"1\"", 1)};
        // A single amount gives an empty request, and type 0 or 2 picks SummaCash or Summa3. Three
        // numbers give an empty request, eight give four sums and four taxes, and no field gives
        // nothing: six lines, five requests.
        QTest::newRow("tmde forms")
            << QByteArray("tmde;5000;\ntmde;5000;0;\ntmde;5000;2;\ntmde;1;2;3;\ntmde;1;2;3;4;5;6;7;8;\ntmde;\n")
            << QStringList{QString(),
                           closeCheck("SummaCash=\"5000\" Summa2=\"0\" Summa3=\"0\" Summa4=\"0\""),
                           closeCheck("SummaCash=\"0\" Summa2=\"0\" Summa3=\"5000\" Summa4=\"0\""),
                           QString(),
                           closeCheck("SummaCash=\"1\" Summa2=\"2\" Summa3=\"3\" Summa4=\"4\"",
                                      "Tax1=\"5\" Tax2=\"6\" Tax3=\"7\" Tax4=\"8\"")};
        QTest::newRow("tmde without a payment still ends the receipt kind")
            << QByteArray("b;1;K;\ntmde;5000;\nsmde;A;1;1;0;1;\n")
            << QStringList{"<OpenCheck operator=\"K\" type=\"ReturnSale\"/>", QString(),
                           sale("Sale", "Text=\"A\" Price=\"1\" Amount=\"1\"", 1)};
        // With a document type the text keeps its markers as they are; text alone gives no type,
        // and a fourth field or no field gives nothing.
        QTest::newRow("pm takes exactly 3 or 4 pieces")
            << QByteArray("pm;a#kkm_br#b;docCheck;\npm;text;\npm;text;docCheck;x;\npm\n")
            << QStringList{"<PrintTextLineLong Text=\"a#kkm_br#b\" DocumentType=\"docCheck\"/>",
                           "<PrintTextLineLong Text=\"text\"/>"};
        QTest::newRow("codes without fields")
            << QByteArray("z;\nc;\ng;\na;\nd;\ncut_check;\nrep_sections;\ncontinue_print;\nopen_session;\n"
                          "open_session_fn;\nget_num_sale_check;\nget_num_returnsale_check;\n"
                          "get_num_buy_check;\nget_num_returnbuy_check;\nprint_clishe;\nprint_reklama;\n")
            << QStringList{"<ZReport/>", "<RepeatDocument/>", "<CancelCheck/>", "<GetNotClearedSumma/>",
                           "<getDeviceStatus/>", "<CutCheck/>", "<SectionsReport/>", "<ContinuePrint/>",
                           "<OpenSession/>", "<OpenSessionFN/>", "<GetNumSaleCheck/>",
                           "<GetNumReturnSaleCheck/>", "<GetNumBuyCheck/>", "<GetNumReturnBuyCheck/>",
                           "<PrintClishe/>", "<PrintReklama/>"};
        // Texts keep their inner and outer blanks. A doc_id that is not a number becomes 0, as the
        // last two lines show.
        QTest::newRow("codes with text and number fields")
            << QByteArray("p; two  blanks ;\nPRINT_BOLD;Bold;\nprint_font;3;Big;\nfeed;5;\nopen_cash_box;1;\n"
                          "print_image;120;\nload_image;Qk0+AAAA;\nm;193;\n"
                          "set_tlv;1008;16;buyer@example.org;\ncorrection;12345;docRetIn;\n"
                          "get_fiscal_mark;0;\nget_fiscal_mark;x;\n")
            << QStringList{"<PrintTextLine Text=\" two  blanks \"/>", "<PrintTextLineBold Text=\"Bold\"/>",
                           "<PrintTextLineFont FontId=\"3\" Text=\"Big\"/>", "<FeedDocument Positions=\"5\"/>",
                           "<OpenCashBox BoxId=\"1\"/>", "<PrintImage StartLine=\"1\" EndLine=\"120\"/>",
                           "<LoadImage Image=\"Qk0+AAAA\"/>", "<getMoneyReg idReg=\"193\"/>",
                           "<SetTLV type=\"1008\" len=\"16\" data=\"buyer@example.org\"/>",
                           "<CorrectionCheck type=\"docRetIn\" summa=\"12345\"/>",
                           "<GetFiskalMarkById doc_id=\"0\"/>", "<GetFiskalMarkById doc_id=\"0\"/>"};
        // Each of these lines lacks a field its code needs, so none is queued.
        QTest::newRow("too few pieces yield nothing")
            << QByteArray("p\nprint_font;3\nset_tlv;1008;16\ncorrection;5\nm\nb;1\nfeed\nget_fiscal_mark")
            << QStringList{};
        // Less-than, greater-than, ampersand and double quote are escaped, and the apostrophe is
        // not. A text field without a closing semicolon keeps its line end, written as a character
        // reference.
        QTest::newRow("texts stay texts")
            << QByteArray("p;a<b & \"c\" 'd';\np;line end kept\nb;0;<Ivanov/>;\n")
            << QStringList{"<PrintTextLine Text=\"a&lt;b &amp; &quot;c&quot; 'd'\"/>",
                           "<PrintTextLine Text=\"line end kept&#10;\"/>",
                           "<OpenCheck operator=\"&lt;Ivanov/&gt;\" type=\"Sale\"/>"};
        // The length is given so the NUL stays in the data. The BOM is skipped, CR LF ends a line,
        // and the NUL cuts the text to abc.
        QTest::newRow("UTF-8, BOM, CR LF and NUL")
            << QByteArray("\xEF\xBB\xBFp;Молоко;\r\np;abc\0def;\r\nx;\r\n", 37)
            << QStringList{"<PrintTextLine Text=\"Молоко\"/>", "<PrintTextLine Text=\"abc\"/>", "<XReport/>"};
        QTest::newRow("unknown codes and empty lines")
            << QByteArray("\n;\nhello;1;\nxreport;\n") << QStringList{};
        // printSlip queues no request, yet the next line still converts.
        QTest::newRow("slip with the slip printer off queues nothing")
            << QByteArray("printSlip;PGI-dGV4dDwvYj4=;\nx;\n") << QStringList{"<XReport/>"};
    }

    void language()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, elements);
        XConvert converter;
        QStringList expected;
        for (const QString &element : qAsConst(elements))
            expected << wrapped(element);
        // Each row compares the whole queue, so an extra or missing request fails it.
        QCOMPARE(requests(converter.convert(writeTask(content))), expected);
    }

    void receiptKindCarriesOverFiles()
    {
        XConvert converter;
        // The first file only opens a Buy receipt; the second file's sale must take that kind.
        converter.convert(writeTask("b;2;K;\n"));
        const QStringList second = requests(converter.convert(writeTask("smde;A;1;1;0;1;\n")));
        QCOMPARE(second, QStringList{wrapped(sale("Buy", "Text=\"A\" Price=\"1\" Amount=\"1\"", 1))});
    }

    void recordsKeepTheirCodeAndEveryLineIsLogged()
    {
        XConvert converter;
        LogCapture log;
        const QList<XConvert::sCommand> queue =
            converter.convert(writeTask("B;0;K;\nfoo;1;\nSmDe;A;1;1;0;1;\nTmde;100;0;\n"));
        const QStringList capturedLog = log.take();

        QCOMPARE(queue.size(), 3);
        // The code is kept as written in the file, letter case included.
        QCOMPARE(queue.at(0).code, QString("B"));
        QCOMPARE(queue.at(1).code, QString("SmDe"));
        QCOMPARE(queue.at(2).code, QString("Tmde"));
        for (const XConvert::sCommand &command : queue) {
            // convert fills none of these fields in a record.
            QVERIFY(command.text.isEmpty());
            QVERIFY(command.result.isEmpty());
            QVERIFY(command.answer.isNull());
        }
        QCOMPARE(capturedLog.filter(QRegularExpression("^Код команды ")).size(), 4);
        QCOMPARE(capturedLog.filter(QRegularExpression("^CMD_Q= ")).size(), 3);
        // The log line gives the number of semicolon pieces; B;0;K; splits into four, counting the
        // empty piece after the last semicolon.
        QVERIFY(capturedLog.contains(QStringLiteral("Len params= 4")));
    }

    // A large task file of every code, with texts full of markup, controls,
    // CR LF and broken UTF-8: its requests as they were stored when they were
    // last known good, byte for byte.
    void mixedTaskGivesTheStoredRequests()
    {
        QFile task(QFINDTESTDATA("data/mixed-task.txt"));
        QFile stored(QFINDTESTDATA("data/mixed-task.requests"));
        QVERIFY(task.open(QIODevice::ReadOnly));
        QVERIFY(stored.open(QIODevice::ReadOnly));
        // One stored request per line, in queue order, compared as UTF-8 bytes.
        const QList<QByteArray> expected = stored.readAll().split('\n');

        XConvert converter;
        const QStringList got = requests(converter.convert(writeTask(task.readAll())));
        QCOMPARE(got.size(), expected.size() - 1); // the stored file ends with a line end
        for (int i = 0; i < got.size(); ++i)
            QCOMPARE(got.at(i).toUtf8(), expected.at(i));
    }

    // The log of the same file, as it was when last known good: every line
    // with its level, byte for byte.
    void mixedTaskLogsTheStoredLines()
    {
        const QByteArray task = dataFile("data/mixed-task.txt");
        const QList<QByteArray> expected = dataFile("data/mixed-task.log").split('\n');
        // Stops the test from passing on an empty comparison when a data file is missing.
        QVERIFY(!task.isEmpty() && expected.size() > 1);

        XConvert converter;
        LogCapture log;
        converter.convert(writeTask(task));
        // taggedLines gives each captured line with its level, matching the stored log line for
        // line.
        const QStringList tagged = log.taggedLines();
        QCOMPARE(tagged.size(), expected.size() - 1);
        for (int i = 0; i < tagged.size(); ++i)
            QCOMPARE(tagged.at(i).toUtf8(), expected.at(i));
    }

    // Log values are quoted as the debug stream quotes them: every character
    // of the basic plane between two others, every pair of surrogates, and
    // surrogates out of pairs.
    void logValuesQuotedAsTheDebugStream()
    {
        // Returns an empty string on a match, or the built and streamed forms side by side; each
        // loop stops at the first mismatch.
        const auto compare = [](const QString &value) {
            QString streamed;
            QDebug(&streamed).nospace() << value;
            QString built;
            XConvertLog::appendQuoted(built, value);
            return built == streamed ? QString() : built + QLatin1String(" instead of ") + streamed;
        };
        QString mismatch;
        // Every code unit of the basic plane, unpaired surrogates included, placed between two
        // plain characters.
        for (uint code = 0; code <= 0xFFFF && mismatch.isEmpty(); ++code)
            mismatch = compare(QLatin1Char('a') + QChar(ushort(code)) + QLatin1Char('1'));
        // Inside long plain runs too, at every place of an eight-unit step.
        for (uint code = 0; code <= 0xFFFF && mismatch.isEmpty(); ++code)
            mismatch = compare(QString(int(code % 9), QLatin1Char('p')) + QChar(ushort(code))
                               + QLatin1String("-plain-run-"));
        // Every code point above the basic plane, as a well-formed surrogate pair followed by a
        // plain character.
        for (uint code = 0x10000; code <= 0x10FFFF && mismatch.isEmpty(); ++code) {
            const QChar pair[] = {QChar::highSurrogate(code), QChar::lowSurrogate(code)};
            mismatch = compare(QString(pair, 2) + QLatin1Char('f'));
        }
        // A lone high surrogate, a low surrogate before a high one, and two highs followed by one
        // low.
        const QString strays[] = {QString(QChar(0xD800)), QString(QChar(0xDC00)) + QChar(0xD800),
                                  QString(QChar(0xDBFF)) + QChar(0xDBFF) + QChar(0xDFFF)};
        for (const QString &stray : strays) {
            if (mismatch.isEmpty())
                mismatch = compare(stray);
        }
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }

    // The line-by-line debug output can be switched off on its own; the
    // queue stays the same.
    void lineLogCanBeFilteredOut()
    {
        XConvert converter;
        // Switches off only the debug level of the converter's category while the log is captured.
        QLoggingCategory::setFilterRules(QStringLiteral("nordel.engine.convert.debug=false"));
        LogCapture log;
        const QStringList queue = requests(converter.convert(writeTask("d;\nx;\n")));
        const QStringList capturedLog = log.take();
        // Reset before any check, so a failed check cannot leave the filter on for later tests.
        QLoggingCategory::setFilterRules(QString());

        QCOMPARE(queue, (QStringList{wrapped("<getDeviceStatus/>"), wrapped("<XReport/>")}));
        // None of the per-line debug lines may appear, while the requests stay the same.
        QVERIFY2(capturedLog.filter(QRegularExpression("^(Код команды|CMD_Q=|\\.Команда)")).isEmpty(),
                 qPrintable(capturedLog.join('\n')));
    }

    void taskIdAndFileHandling_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("digest");
        QTest::newRow("empty file") << QByteArray() << QByteArray("d41d8cd98f00b204e9800998ecf8427e");
        // md5 of "x;\n" computed apart from the code
        QTest::newRow("LF") << QByteArray("x;\n") << QByteArray("37d250bb06c8cdc7b2a8c5e80e1e85f8");
        // Gives the same digest as the LF row, so the digest is taken over the text with CR LF
        // read as LF.
        QTest::newRow("CR LF reads as LF") << QByteArray("x;\r\n") << QByteArray("37d250bb06c8cdc7b2a8c5e80e1e85f8");
    }

    void taskIdAndFileHandling()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, digest);
        XConvert converter;
        const QString path = writeTask(content);
        const QDateTime before = QDateTime::currentDateTime();
        converter.convert(path);
        const QDateTime after = QDateTime::currentDateTime();

        // A converted task file is removed.
        QVERIFY(!QFile::exists(path));
        const QByteArray id = converter.taskId;
        // Seventeen digits of local time to the millisecond, two dashes and 32 lowercase hex
        // digits; mid(19) skips the stamp and the dashes.
        QVERIFY2(QRegularExpression("^\\d{17}--[0-9a-f]{32}$").match(QString::fromLatin1(id)).hasMatch(), id);
        QCOMPARE(id.mid(19), digest);
        const QDateTime stamp = QDateTime::fromString(QString::fromLatin1(id.left(17)), "yyyyMMddhhmmsszzz");
        // The stamp must fall between the clock readings taken around the call, with one
        // millisecond allowed below the earlier one.
        QVERIFY(stamp >= before.addMSecs(-1) && stamp <= after);
    }

    void sameContentGetsItsOwnId()
    {
        // Back to back, well within one millisecond.
        XConvert converter;
        const QString first = writeTask("d;\n");
        const QString second = writeTask("d;\n");
        converter.convert(first);
        const QByteArray firstId = converter.taskId;
        converter.convert(second);
        QVERIFY(converter.taskId != firstId);
        // The digest part with its dashes matches, so only the stamp differs; convert must make it
        // differ even when both calls fall in one millisecond.
        QCOMPARE(converter.taskId.mid(17), firstId.mid(17));
    }

    void missingFileIsReported()
    {
        XConvert converter;
        converter.convert(writeTask("x;\n"));
        const QByteArray previousId = converter.taskId;
        QSignalSpy errors(&converter, &XConvert::sigError);
        // A file that cannot be opened gives an empty queue, exactly one error signal with this
        // text, and leaves the last taskId as it was.
        QVERIFY(converter.convert(home.workPath("no-such.txt")).isEmpty());
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), QString("Ошибка открытия файла с заданием для печати чека"));
        QCOMPARE(converter.taskId, previousId);
    }

    void deletionRetries_data()
    {
        QTest::addColumn<int>("deleteFailures");
        QTest::addColumn<bool>("renameFails");
        QTest::addColumn<int>("warnings");
        QTest::addColumn<bool>("leftAsBad");
        // With n failed deletions the file is deleted on attempt n+1 and one warning is logged per
        // failure. After three failures the file is renamed with _bad instead, so the original
        // path is gone in every row.
        QTest::newRow("second attempt deletes") << 1 << false << 1 << false;
        QTest::newRow("third attempt deletes") << 2 << false << 2 << false;
        QTest::newRow("three failures rename to _bad") << 3 << false << 3 << true;
    }

    void deletionRetries()
    {
        QFETCH(int, deleteFailures);
        QFETCH(bool, renameFails);
        QFETCH(int, warnings);
        QFETCH(bool, leftAsBad);
        StubbornConvert converter;
        converter.deleteFailures = deleteFailures;
        converter.renameFails = renameFails;
        const QString path = writeTask("x;\nz;\n");

        LogCapture log;
        const QList<XConvert::sCommand> queue = converter.convert(path);
        const QStringList capturedLog = log.take();

        QCOMPARE(queue.size(), 2);
        QVERIFY(!QFile::exists(path));
        QCOMPARE(QFile::exists(path + "_bad"), leftAsBad);
        const QStringList failures = capturedLog.filter("Не могу удалить файл-задание");
        QCOMPARE(failures.size(), warnings);
        for (int i = 0; i < warnings; ++i)
            QVERIFY2(failures.at(i).startsWith(QStringLiteral("[попытка %1] ").arg(i + 1)), qPrintable(failures.at(i)));
    }

    void fileThatStaysIsNeverConvertedAgain()
    {
        StubbornConvert converter;
        // Deletion and rename both always fail, so the file stays where it is.
        converter.deleteFailures = 1000;
        converter.renameFails = true;
        const QString path = writeTask("z;\n");

        QCOMPARE(converter.convert(path).size(), 1);
        QVERIFY(QFile::exists(path));
        // The same file met again gives an empty queue instead of a repeat of its requests.
        QVERIFY(converter.convert(path).isEmpty());

        // A new task written under the same name is a new task.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x;\nx;\n");
        file.close();
        // The same path with new content is converted again, giving both of its requests.
        QCOMPARE(converter.convert(path).size(), 2);
    }

    void storeTaskSignalPerLine()
    {
        XConvert converter;
        QSignalSpy stored(&converter, &XConvert::sigStoreTask);
        const QString path = writeTask("x;\nunknown;\n");
        converter.convert(path);
        // One signal per line, unknown codes included. The first argument is the task path, and
        // the second is the line with its line end.
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored.at(0).at(0).toString(), path);
        QCOMPARE(stored.at(1).at(1).toString(), QString("unknown;\n"));
    }
};

QTEST_GUILESS_MAIN(tst_XConvert)
#include "tst_xconvert.moc"
