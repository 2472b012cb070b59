/*
 * Tests QKkmValues by feeding it control-protocol answers built by local helpers through
 * `slotParseAnswer`. It then checks its public fields, its two signals, the kkmInfo.ini export and
 * the task files it writes in the work folder. Every test gets a fresh TestHome whose settings
 * file is written before the values object is created, so settings must be in place first. One
 * test runs the whole loop through TestEngine against a FakeCore to check the order of the
 * automatic shift change.
 */
#include <QtTest>

#include "guisettings.h"
#include "qcontrolprotocol.h"
#include "qkkmvalues.h"
#include "testengine.h"
#include "testhome.h"

#include <memory>
#include <sys/stat.h>

// Lets QDomDocument serve as the element type of the `QList<QDomDocument>` data column.
Q_DECLARE_METATYPE(QDomDocument)

namespace {

// Every built answer carries the same fixed error text. Only the error id and the attributes vary.
QDomDocument answer(const QString &errorId, const QString &command,
                    const QControlProtocol::Attributes &attributes)
{
    return QControlProtocol::answer(errorId, QStringLiteral("Ошибок нет"), command, attributes);
}

// A getMoneyReg answer for one register. Any error id other than the default "0" makes it a failed
// answer.
QDomDocument moneyReg(int id, const QString &value, const QString &errorId = QStringLiteral("0"))
{
    return answer(errorId, QStringLiteral("getMoneyReg"),
                  {{"idReg", QString::number(id)}, {"Value", value}});
}

QDomDocument status(int mode, int docNumber, int online = 1,
                    const QControlProtocol::Attributes &extra = {})
{
    // The defaults give a fixed last closed session of 41, which `statusAnswer` checks for.
    QControlProtocol::Attributes attributes{{"modeFR", QString::number(mode)},
                                            {"currentDocNumber", QString::number(docNumber)},
                                            {"isOnline", QString::number(online)},
                                            {"numberLastClousedSession", "41"}};
    // Extra attributes are inserted after the defaults, so one with a default's name replaces it.
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        attributes.insert(it.key(), it.value());
    return answer("0", QStringLiteral("getDeviceStatus"), attributes);
}

// The file's identity on the disk: a file written anew (to a temporary name
// renamed into place) is another inode.
ino_t inodeOf(const QString &path)
{
    struct stat status {};
    // Gives 0 when `stat` fails, so a missing file always counts as different from a file that
    // exists.
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // The marker keeps a missing file from comparing equal to an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

// Each test has its own exchange folder, which is also the working folder
// holding the settings file that the status answers read.
class tst_QKkmValues : public QObject
{
    Q_OBJECT

private:
    // Replaced in `init` and dropped in `cleanup`, so no file outlives a test.
    std::unique_ptr<TestHome> folder;

    QString file(const QString &name) const { return QDir(folder->workPath()).filePath(name); }

    QVariant exported(const QString &key) const
    {
        // Reads the export in the work folder, not the `Answers/kkmInfo.ini` line written by
        // `slotExportToFile`.
        QSettings ini(file("kkmInfo.ini"), QSettings::IniFormat);
        return ini.value(key);
    }

    void writeSettings(bool isOldFR, bool isAutoZReport)
    {
        // The exchange path points at the work folder itself, so task files land where the tests
        // list them.
        writeGuiSettings(folder->workPath(), {{"Connect/path", folder->workPath()},
                                              {"Connect/isOldFR", isOldFR},
                                              {"Connect/isAutoZReport", isAutoZReport}});
    }

private slots:
    void init()
    {
        folder = std::make_unique<TestHome>();
        QVERIFY(folder->isValid());
        // By default the register is an old one and the automatic Z report is off, so no status
        // answer writes task files unless a test changes this.
        writeSettings(true, false);
    }

    void cleanup()
    {
        folder.reset();
    }

    void nothingBeforeTheFirstAnswer()
    {
        const QKkmValues values(folder->workPath());
        QVERIFY(!values.isOnline);
        // -1 marks a sum not yet answered. Before any answer, nothing is exported.
        QCOMPARE(values.notClearedSumma, qint64(-1));
        QCOMPARE(values.lastClosedSession, qint64(-1));
        QVERIFY(!QFile::exists(file("kkmInfo.ini")));
    }

    void registerAnswers_data()
    {
        QTest::addColumn<QList<QDomDocument>>("answers");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("key");
        QTest::addColumn<qlonglong>("stored");

        QTest::newRow("credit register")
            << QList<QDomDocument>{moneyReg(197, "1550")}
            << "В кассе НАЛИЧНЫМИ 0, КРЕДИТОМ 15.5, ТАРОЙ 0, КАРТАМИ 0. ВСЕГО = 15.5"
            << "kkm_registers/section_2_sale" << 1550LL;
        // Register 300 is not mapped, so the totals keep only the cash from 193. It still emits an
        // update, as the count check below needs.
        QTest::newRow("unknown register changes nothing but is announced")
            << QList<QDomDocument>{moneyReg(193, "100"), moneyReg(300, "999")}
            << "В кассе НАЛИЧНЫМИ 1, КРЕДИТОМ 0, ТАРОЙ 0, КАРТАМИ 0. ВСЕГО = 1"
            << "kkm_registers/section_1_sale" << 100LL;
        // Cards are (1000 - 123456) / 100 = -1224.56, and tare is (50 - 25) / 100 = 0.25. The
        // total is -1224.31, so a negative balance is printed as it is.
        QTest::newRow("returns larger than sales")
            << QList<QDomDocument>{moneyReg(205, "1000"), moneyReg(207, "123456"), moneyReg(201, "50"),
                                   moneyReg(203, "25")}
            << "В кассе НАЛИЧНЫМИ 0, КРЕДИТОМ 0, ТАРОЙ 0.25, КАРТАМИ -1224.56. ВСЕГО = -1224.31"
            << "kkm_registers/section_3_sale_return" << 123456LL;
        // The summary prints at most six significant digits. 1234567.89 shows as 1.23457e+06 and
        // 12345.67 as 12345.7, while the export keeps the exact units.
        QTest::newRow("six significant digits")
            << QList<QDomDocument>{moneyReg(193, "123456789"), moneyReg(195, "0"), moneyReg(197, "1234567")}
            << "В кассе НАЛИЧНЫМИ 1.23457e+06, КРЕДИТОМ 12345.7, ТАРОЙ 0, КАРТАМИ 0. ВСЕГО = 1.24691e+06"
            << "kkm_registers/section_2_sale" << 1234567LL;
        // Over 21 million roubles no longer fits 32 bits and must not read as 0.
        QTest::newRow("sum past 32 bits")
            << QList<QDomDocument>{moneyReg(193, "3000000000")}
            << "В кассе НАЛИЧНЫМИ 3e+07, КРЕДИТОМ 0, ТАРОЙ 0, КАРТАМИ 0. ВСЕГО = 3e+07"
            << "kkm_registers/section_1_sale" << 3000000000LL;
        // A value that is not a number is stored and summed as 0.
        QTest::newRow("value that is no number")
            << QList<QDomDocument>{moneyReg(199, "12a")}
            << "В кассе НАЛИЧНЫМИ 0, КРЕДИТОМ 0, ТАРОЙ 0, КАРТАМИ 0. ВСЕГО = 0"
            << "kkm_registers/section_2_sale_return" << 0LL;
    }

    void registerAnswers()
    {
        QFETCH(QList<QDomDocument>, answers);
        QFETCH(QString, summary);
        QFETCH(QString, key);
        QFETCH(qlonglong, stored);
        QKkmValues values(folder->workPath());
        QSignalSpy updated(&values, &QKkmValues::sigRegistryUpdated);
        for (const QDomDocument &document : qAsConst(answers))
            values.slotParseAnswer(document);
        // One update signal per answer, whether or not the register is known.
        QCOMPARE(updated.size(), answers.size());
        QCOMPARE(updated.last().at(0).toString(), summary);
        QCOMPARE(exported(key).toLongLong(), stored);
        // Register answers leave the not-cleared sum at -1.
        QCOMPARE(exported("kkm_info/not_cleared_summa").toLongLong(), -1LL);
    }

    void failedAnswerClearsAndWritesNothing()
    {
        QKkmValues values(folder->workPath());
        // These three answers set every field that the failed answer must reset. The export is
        // then removed, so any later write would show up.
        values.slotParseAnswer(answer("0", "GetNotClearedSumma", {{"Value", "777"}}));
        values.slotParseAnswer(moneyReg(193, "500"));
        values.slotParseAnswer(status(2, 10));
        QVERIFY(QFile::remove(file("kkmInfo.ini")));
        QSignalSpy updated(&values, &QKkmValues::sigRegistryUpdated);

        // Error id "1": each value goes back to its start, with no signal and no file.
        values.slotParseAnswer(moneyReg(193, "900", "1"));
        QCOMPARE(values.regMoneySale, qint64(0));
        QCOMPARE(values.notClearedSumma, qint64(-1));
        QCOMPARE(values.lastClosedSession, qint64(-1));
        QCOMPARE(values.currentDocNumber, qint64(0));
        QCOMPARE(updated.size(), 0);
        QVERIFY(!QFile::exists(file("kkmInfo.ini")));

        // The reset document number makes the next status ask for registers.
        QSignalSpy needRegisters(&values, &QKkmValues::sigNeedUpdateRegisters);
        values.slotParseAnswer(status(2, 10));
        QCOMPARE(needRegisters.size(), 1);
    }

    void notClearedSum()
    {
        QKkmValues values(folder->workPath());
        // 4294967296 is 2^32, a value that fits in neither 32-bit half.
        values.slotParseAnswer(answer("0", "GetNotClearedSumma", {{"Value", "4294967296"}}));
        QCOMPARE(values.notClearedSumma, qint64(4294967296LL));
        QCOMPARE(exported("kkm_info/not_cleared_summa").toLongLong(), 4294967296LL);
    }

    void statusAnswer()
    {
        QKkmValues values(folder->workPath());
        QSignalSpy needRegisters(&values, &QKkmValues::sigNeedUpdateRegisters);
        const QDomDocument first = status(2, 57);
        values.slotParseAnswer(first);
        values.slotParseAnswer(status(2, 57));
        // The same document number a second time does not ask for registers again. A new number
        // does.
        QCOMPARE(needRegisters.size(), 1);
        values.slotParseAnswer(status(2, 58));
        QCOMPARE(needRegisters.size(), 2);

        QVERIFY(values.isOnline);
        QVERIFY(!values.isSessionClosed);
        QCOMPARE(values.lastClosedSession, qint64(41));
        // The status text is the answer serialized with an indent of 1. The export keeps the same
        // text.
        QCOMPARE(values.kkmStatus, status(2, 58).toString(1));
        QCOMPARE(exported("kkm_info/is_online").toString(), QString("true"));
        QCOMPARE(exported("kkm_info/is_session_closed").toString(), QString("false"));
        QCOMPARE(exported("kkm_info/last_closed_sid").toLongLong(), 41LL);
        QCOMPARE(exported("kkm_info/last_doc_number").toLongLong(), 58LL);
        QCOMPARE(exported("kkm_info/status_xml").toString(), values.kkmStatus);
    }

    void statusTextKeptWhateverTheError()
    {
        QKkmValues values(folder->workPath());
        // Error 255 still replaces the status text, and its isOnline 0 is applied.
        const QDomDocument failed = answer("255", "getDeviceStatus", {{"isOnline", "0"}});
        values.slotParseAnswer(failed);
        QCOMPARE(values.kkmStatus, failed.toString(1));
        QVERIFY(!values.isOnline);
    }

    void emptyAnswerMeansOffLine()
    {
        QKkmValues values(folder->workPath());
        values.slotParseAnswer(status(2, 1));
        values.slotParseAnswer(moneyReg(193, "100"));
        // An empty document marks the register off line but keeps the register values already
        // read.
        values.slotParseAnswer(QDomDocument());
        QVERIFY(!values.isOnline);
        QCOMPARE(values.regMoneySale, qint64(100));
        QCOMPARE(exported("kkm_info/is_online").toString(), QString("false"));
    }

    void otherKeysOfTheExportAreKept()
    {
        {
            QSettings ini(file("kkmInfo.ini"), QSettings::IniFormat);
            ini.setValue("shop/name", "corner");
        }
        QKkmValues values(folder->workPath());
        values.slotParseAnswer(moneyReg(193, "1"));
        QCOMPARE(exported("shop/name").toString(), QString("corner"));
    }

    // A status every few seconds while the register is off line: values
    // that did not change leave the file as it is, anything else writes it.
    void exportWrittenOnlyWhenItChanges_data()
    {
        QTest::addColumn<QString>("between"); // done to the file between the two answers
        QTest::addColumn<int>("secondDocNumber");
        QTest::addColumn<bool>("rewritten");
        QTest::newRow("same values") << "" << 7 << false;
        QTest::newRow("another document number") << "" << 8 << true;
        QTest::newRow("file removed") << "remove" << 7 << true;
        QTest::newRow("file edited by another program") << "edit" << 7 << true;
    }

    // The inode shows whether the export was written anew. A removed file gives 0 before. A file
    // edited by QSettings differs from what was last written, so it is rewritten and the edited
    // key is kept.
    void exportWrittenOnlyWhenItChanges()
    {
        QFETCH(QString, between);
        QFETCH(int, secondDocNumber);
        QFETCH(bool, rewritten);
        QKkmValues values(folder->workPath());
        values.slotParseAnswer(status(2, 7));
        if (between == "remove") {
            QVERIFY(QFile::remove(file("kkmInfo.ini")));
        } else if (between == "edit") {
            QSettings ini(file("kkmInfo.ini"), QSettings::IniFormat);
            ini.setValue("shop/name", "corner");
        }
        const ino_t before = inodeOf(file("kkmInfo.ini"));

        values.slotParseAnswer(status(2, secondDocNumber));
        QCOMPARE(inodeOf(file("kkmInfo.ini")) != before, rewritten);
        QCOMPARE(exported("kkm_info/last_doc_number").toInt(), secondDocNumber);
        QCOMPARE(exported("kkm_info/is_online").toString(), QString("true"));
        if (between == "edit")
            QCOMPARE(exported("shop/name").toString(), QString("corner"));
    }

    void automaticTaskFiles_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("online");
        QTest::addColumn<bool>("isOldFR");
        QTest::addColumn<bool>("isAutoZReport");
        QTest::addColumn<QStringList>("files");
        // Mode 3, an expired shift, with the automatic Z report writes the Z report and both
        // shift-opening files. Mode 4, a closed shift, writes only the opening files.
        QTest::newRow("expired shift, auto Z on")
            << 3 << 1 << true << true
            << QStringList{"autoSessionOpen.txt", "autoSessionOpen2.txt", "autoZReport.txt"};
        QTest::newRow("closed shift, auto Z on")
            << 4 << 1 << true << true << QStringList{"autoSessionOpen.txt", "autoSessionOpen2.txt"};
        // With a newer register, a closed shift asks for the not-cleared sum through kkmStatus.txt
        // instead.
        QTest::newRow("closed shift asks for the not-cleared sum")
            << 4 << 1 << false << false << QStringList{"kkmStatus.txt"};
        QTest::newRow("closed shift, old register, auto Z off") << 4 << 1 << true << false << QStringList{};
        QTest::newRow("closed shift off line") << 4 << 0 << false << false << QStringList{};
        QTest::newRow("open shift") << 2 << 1 << false << true << QStringList{};
    }

    void automaticTaskFiles()
    {
        QFETCH(int, mode);
        QFETCH(int, online);
        QFETCH(bool, isOldFR);
        QFETCH(bool, isAutoZReport);
        QFETCH(QStringList, files);
        writeSettings(isOldFR, isAutoZReport);
        QKkmValues values(folder->workPath());
        values.slotParseAnswer(status(mode, 5, online));

        // Only .txt files are listed, sorted by name to match the expected lists, so the settings
        // and export files do not count.
        const QStringList written = QDir(folder->workPath()).entryList({"*.txt"}, QDir::Files, QDir::Name);
        QCOMPARE(written, files);
        const QMap<QString, QByteArray> contents{
            {"kkmStatus.txt", "a;"},
            {"autoZReport.txt", "z;"},
            {"autoSessionOpen.txt", "open_session;"},
            {"autoSessionOpen2.txt", "b;Контроль открытия смены;\ng;\n"}};
        for (const QString &name : written)
            QCOMPARE(readFile(file(name)), contents.value(name));
    }

    void shiftChangeRunsInOrder_data()
    {
        // The engine's clock against the real one in the pass whose status
        // poll finds the shift expired; then the ages the files are given
        // against the next pass's clock (0 leaves them as written).
        QTest::addColumn<int>("clockMs");
        QTest::addColumn<int>("zReportAgeMs");
        QTest::addColumn<int>("openingAgeMs");
        QTest::newRow("of age in the pass that writes them") << 2000 << 0 << 0;
        QTest::newRow("of age together at the next pass") << 500 << 0 << 0;
        QTest::newRow("Z report of age first") << 500 << 1500 << 500;
        QTest::newRow("shift opening of age first") << 500 << 500 << 1500;
    }

    // The automatic shift change through the engine's loop: however the
    // files' times fall against its scans, the Z report closes the expired
    // shift before it is opened again.
    void shiftChangeRunsInOrder()
    {
        QFETCH(int, clockMs);
        QFETCH(int, zReportAgeMs);
        QFETCH(int, openingAgeMs);
        writeSettings(true, true);
        FakeCore core;
        // The core answers the first command with a status in mode 3, the expired shift that makes
        // the engine write the task files.
        core.enqueue({status(3, 5).toByteArray(1), {}, 0, false});
        TestEngine engine;
        engine.setServer(QStringLiteral("127.0.0.1"), core.port(), 0);
        engine.setWorkDir(folder->workPath());
        engine.prepareLoop();

        // The engine's clock runs ahead of the real one by `clockMs`. This decides whether the
        // files just written are already old enough in the same pass.
        engine.clockBase = QDateTime::currentDateTime().addMSecs(clockMs);
        engine.runPass();
        QCOMPARE(core.commands().value(0), QStringLiteral("getDeviceStatus"));

        // The next passes, a second apart on the engine's clock.
        engine.clockBase = engine.clockBase.addMSecs(1000);
        const QList<QPair<QString, int>> ages{{QKkmValues::zReportTask, zReportAgeMs},
                                              {QKkmValues::openSessionTask, openingAgeMs},
                                              {QKkmValues::openSessionCheckTask, openingAgeMs}};
        for (const auto &age : ages) {
            // An age of 0 leaves the file time as written. The other rows backdate one task
            // against the next pass's clock, so the Z report or the opening is old enough first.
            if (age.second == 0)
                continue;
            QFile task(file(age.first));
            // `setFileTime` needs an open file, hence the read-write open.
            QVERIFY(task.open(QIODevice::ReadWrite));
            QVERIFY(task.setFileTime(engine.now().addMSecs(-age.second),
                                     QFileDevice::FileModificationTime));
        }
        // Two more passes, each a second later, must be enough to send every task whatever its
        // age.
        for (int pass = 0; pass < 2; ++pass) {
            engine.runPass();
            engine.clockBase = engine.clockBase.addMSecs(1000);
        }

        // The Z report always comes before the shift is opened and its check receipt is opened and
        // cancelled.
        QCOMPARE(core.commands(), (QStringList{"getDeviceStatus", "ZReport", "OpenSession",
                                               "OpenCheck", "CancelCheck"}));
        // Every task file has been consumed.
        QCOMPARE(QDir(folder->workPath()).entryList({"*.txt"}, QDir::Files), QStringList());
    }

    void sessionStateOfRegistersThatReportIt_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("isSessionOpen");
        QTest::addColumn<bool>("closed");
        // Mode 4 counts as closed even when the flag says the session is open. Otherwise the flag
        // decides, and no flag in an open mode means open.
        QTest::newRow("mode 4 is closed whatever it says") << 4 << "1" << true;
        QTest::newRow("closed by the flag") << 2 << "0" << true;
        QTest::newRow("open by the flag") << 2 << "1" << false;
        QTest::newRow("no flag, open mode") << 2 << QString() << false;
    }

    void sessionStateOfRegistersThatReportIt()
    {
        QFETCH(int, mode);
        QFETCH(QString, isSessionOpen);
        QFETCH(bool, closed);
        QKkmValues values(folder->workPath());
        QControlProtocol::Attributes extra;
        // A null string leaves the attribute out of the answer entirely.
        if (!isSessionOpen.isNull())
            extra.insert("isSessionOpen", isSessionOpen);
        values.slotParseAnswer(status(mode, 1, 1, extra));
        QCOMPARE(values.isSessionClosed, closed);
        QCOMPARE(exported("kkm_info/is_session_closed").toBool(), closed);
    }

    // A window's copy sees the same answers as the engine's: only the
    // engine's may write, or a Z report would be dropped twice.
    void displayOnlyWritesNothing()
    {
        // A newer register with the automatic Z report would write task files for modes 3 and 4 if
        // the object were not display-only.
        writeSettings(false, true);
        QVERIFY(QDir(folder->workPath()).mkdir("Answers"));
        QKkmValues values(folder->workPath());
        values.setDisplayOnly(true);
        QSignalSpy updated(&values, &QKkmValues::sigRegistryUpdated);
        QSignalSpy needRegisters(&values, &QKkmValues::sigNeedUpdateRegisters);

        values.slotParseAnswer(status(3, 9));
        values.slotParseAnswer(status(4, 10));
        values.slotParseAnswer(moneyReg(193, "250"));
        values.slotParseAnswer(answer("0", "GetNotClearedSumma", {{"Value", "5"}}));
        values.slotParseAnswer(QDomDocument());
        values.slotExportToFile();
        values.slotExportToFileStatus();
        values.slotSendZReport();
        values.slotSendOpenSession();
        values.slotSendReqNotClearedSumma();

        // Only the settings file is left, so neither the export nor any task file was written.
        QCOMPARE(QDir(folder->workPath()).entryList(QDir::Files), QStringList{"nordel.gui.ini"});
        QVERIFY(QDir(file("Answers")).isEmpty());
        QCOMPARE(updated.size(), 1);
        // Display-only still parses. Two statuses with different document numbers ask twice for
        // registers, and the fields below follow the answers.
        QCOMPARE(needRegisters.size(), 2);
        QCOMPARE(values.regMoneySale, qint64(250));
        QCOMPARE(values.notClearedSumma, qint64(5));
        QVERIFY(values.isSessionClosed);
        QVERIFY(!values.isOnline);
    }

    void registerLineExport()
    {
        QKkmValues values(folder->workPath());
        values.slotParseAnswer(moneyReg(193, "1"));
        values.slotParseAnswer(moneyReg(203, "-8"));
        values.slotExportToFile();
        // Register units are written raw, without a decimal point, as nine ';'-separated fields
        // with no line end. Register 193 fills the first field and 203 the eighth.
        QCOMPARE(readFile(file("Answers/kkmInfo.ini")), QByteArray("1;0;0;0;0;0;0;-8;-1"));
    }
};

QTEST_GUILESS_MAIN(tst_QKkmValues)
#include "tst_qkkmvalues.moc"
