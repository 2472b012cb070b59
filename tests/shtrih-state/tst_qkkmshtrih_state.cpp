/*
 * Feeds hand-built answer frames to the QKkmShtrih_State parsers and checks the values, codes and
 * texts they produce, with no register or core involved. The error-text lookup is checked row by
 * row and against the register's whole list of codes. The status parser is checked on a full
 * answer, on a changed error byte and on answers of the wrong size. Its attribute map and HTML
 * message are checked for flags, row order and mode texts. The value, record and fiscal storage
 * parsers are each checked on a correct answer and on a shortened one.
 */
#include <QtTest>

#include "hexbytes.h"
#include "qkkmshtrih_state.h"

namespace {

// A full status answer worked out by hand: operator 30, firmware "A.2" build
// 271 of 3 June 2018, hall number 1, document 12345, flags 0x8001 (bits 0 and
// 15), mode 0x18, sub-mode 3, port 0, fiscal memory "1.0" build 32 of 31 Dec
// 2017, date 14 Feb 2026 23:59:59, memory flags 5, serial 4294967295, last
// session 300, 1000 free records, 2 re-registrations done and 14 left,
// taxpayer number 770123456789.
const char kStatusFrame[] =
    "02 30 11 00 1e 41 32 0f 01 03 06 12 01 39 30 01 80 18 03 00 31 30 20 00 1f 0c 11"
    " 0e 02 1a 17 3b 3b 05 ff ff ff ff 2c 01 e8 03 02 0e 15 61 ef 4e b3 00 4c";

QByteArray statusFrameWithError(quint8 code)
{
    // Byte 3 of the frame holds the error code, so replacing it changes only the reported code and
    // leaves every other field in place.
    QByteArray frame = hexBytes(kStatusFrame);
    frame[3] = char(code);
    return frame;
}

} // namespace

class TestQKkmShtrihState : public QObject
{
    Q_OBJECT

private slots:
    void errorText_data();
    void errorText();
    void errorTableHoldsEveryListedCode();
    void fullStatusAnswer();
    void statusAnswerErrorCode();
    void shortStatusAnswersKeepLastValues_data();
    void shortStatusAnswersKeepLastValues();
    void flagsAndReport();
    void reportModeText_data();
    void reportModeText();
    void valueParsers_data();
    void valueParsers();
    void recordParsers();
    void fnStatusStoresLastDocument();
};

// Codes are reduced modulo 256, so 263 reads as 7 and 512 as 0. Codes missing from the table, such
// as 12 or 200, get the unknown-error text.
void TestQKkmShtrihState::errorText_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << QStringLiteral("Ошибок нет");
    QTest::newRow("11 last of the first block") << 11 << QStringLiteral("Неисправна ячейка памяти ФП при записи итога");
    QTest::newRow("12 gap") << 12 << QStringLiteral("Неопознанная ошибка");
    QTest::newRow("69 latin C") << 69 << QStringLiteral("Cумма всех типов оплаты меньше итога чека");
    QTest::newRow("78") << 78 << QStringLiteral("Смена превысила 24 часа");
    QTest::newRow("130 shared text") << 130 << QStringLiteral("Ошибка связи с ФП");
    QTest::newRow("168 as listed") << 168 << QStringLiteral("ЗКЛЗ: Неверные дата и время");
    QTest::newRow("192") << 192 << QStringLiteral("Контроль даты и времени (подтвердите дату и время)");
    QTest::newRow("199") << 199 << QStringLiteral("Поле не редактируется в данном режиме");
    QTest::newRow("200 unknown") << 200 << QStringLiteral("Неопознанная ошибка");
    QTest::newRow("255") << 255 << QStringLiteral("Ошибка интерфейса");
    QTest::newRow("256+7 modulo 256") << 263 << QStringLiteral("Некорректные параметры в команде для данной реализации ФП");
    QTest::newRow("512 is 0") << 512 << QStringLiteral("Ошибок нет");
}

void TestQKkmShtrihState::errorText()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(QKkmShtrih_State::errorText(code), text);
}

// Builds the set of listed codes and requires every code from 0 to 255 to have a known text
// exactly when it is listed.
void TestQKkmShtrihState::errorTableHoldsEveryListedCode()
{
    // The register's list: 0-11, 17-29, 31-37, 51, 53-58, 60, 62-72, 74-84,
    // 86-89, 91-148, 160-170, 176-178, 192-199, 255.
    const QVector<QPair<int, int>> ranges = {
        {0, 11}, {17, 29}, {31, 37}, {51, 51}, {53, 58}, {60, 60}, {62, 72}, {74, 84},
        {86, 89}, {91, 148}, {160, 170}, {176, 178}, {192, 199}, {255, 255}};
    QSet<int> listed;
    for (const auto &range : ranges) {
        for (int code = range.first; code <= range.second; ++code)
            listed.insert(code);
    }
    // Counting the ranges (12 + 13 + 7 + 1 + 6 + 1 + 11 + 11 + 4 + 58 + 11 + 3 + 8 + 1 = 147)
    // checks that the table above was typed correctly.
    QCOMPARE(listed.size(), 147);
    const QString unknown = QStringLiteral("Неопознанная ошибка");
    // A known text is anything other than the unknown-error string, so a listed code that falls
    // back to that string fails here.
    for (int code = 0; code < 256; ++code)
        QCOMPARE(QKkmShtrih_State::errorText(code) != unknown, listed.contains(code));
}

// The 24 attributes listed here, the 16 flag entries checked in flagsAndReport and
// statusMessageHTML make up all 41 entries of the map.
void TestQKkmShtrihState::fullStatusAnswer()
{
    QKkmShtrih_State state;
    int code = -1;
    QString text;
    state.parseStateAnswer(hexBytes(kStatusFrame), code, text);
    QCOMPARE(code, 0);
    QCOMPARE(text, QStringLiteral("Ошибок нет"));

    const QMap<QString, QString> map = state.getStatusAttributes();
    QCOMPARE(map.size(), 41);
    const QList<QPair<QString, QString>> expected = {
        {"isOnline", "1"}, {"deviceErrorCode", "0"}, {"operatorNumber", "30"},
        {"versionSoftFR", "A.2"}, {"buildSoftFR", "271"}, {"numberFR", "1"},
        {"currentDocNumber", "12345"}, {"flagsFR", "32769"}, {"modeFR", "24"},
        {"subModeFR", "3"}, {"portFR", "0"}, {"versionSoftFiscalMemory", "1.0"},
        {"buildSoftFiscalMemory", "32"}, {"dateFR", "2026.02.14"}, {"timeFR", "23:59:59"},
        {"flagsFiscalMemory", "5"}, {"serialNumber", "4294967295"},
        {"numberLastClousedSession", "300"}, {"countFreeRecordsInFiscalMemory", "1000"},
        {"countRefiscalizations", "2"}, {"countLeftRefiscalizations", "14"},
        {"inn", "770123456789"},
        {"dateSoftFR", QDate(2018, 6, 3).toString()},
        {"dateSoftFiscalMemory", QDate(2017, 12, 31).toString()}};
    for (const auto &pair : expected)
        QCOMPARE(map.value(pair.first), pair.second);
}

void TestQKkmShtrihState::statusAnswerErrorCode()
{
    QKkmShtrih_State state;
    int code = -1;
    QString text;
    // 0xC0 is 192, which has its own text in the table.
    state.parseStateAnswer(statusFrameWithError(0xC0), code, text);
    QCOMPARE(code, 192);
    QCOMPARE(text, QStringLiteral("Контроль даты и времени (подтвердите дату и время)"));
    // The fields are decoded whatever the code says.
    QCOMPARE(state.serialNumber, 4294967295u);
}

void TestQKkmShtrihState::shortStatusAnswersKeepLastValues_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("online");
    // An empty answer means the register is offline, and the map shrinks to the single isOnline
    // entry.
    QTest::newRow("empty: offline") << QByteArray() << false;
    // Answers of the wrong length give code 255 but keep the values from the earlier full parse,
    // including the serial number and all 41 entries.
    QTest::newRow("5-byte error answer") << hexBytes("02 02 11 50 43") << true;
    QTest::newRow("one byte too long") << hexBytes(kStatusFrame) + char(0) << true;
}

void TestQKkmShtrihState::shortStatusAnswersKeepLastValues()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, online);
    QKkmShtrih_State state;
    int code = -1;
    QString text;
    state.parseStateAnswer(hexBytes(kStatusFrame), code, text);
    state.parseStateAnswer(answer, code, text);
    QCOMPARE(code, 255);
    QCOMPARE(text, QStringLiteral("Ошибка интерфейса"));
    QCOMPARE(state.isOnline, online);

    const QMap<QString, QString> map = state.getStatusAttributes();
    QCOMPARE(map.value("isOnline"), online ? QString("1") : QString("0"));
    QCOMPARE(map.size(), online ? 41 : 1);
    if (online)
        QCOMPARE(map.value("serialNumber"), QString("4294967295"));
}

// The flag list follows bit order from 0 to 15. With flags 0x8001 only the first and last entries
// read "1".
void TestQKkmShtrihState::flagsAndReport()
{
    QKkmShtrih_State state;
    int code = -1;
    QString text;
    state.parseStateAnswer(hexBytes(kStatusFrame), code, text);
    const QMap<QString, QString> map = state.getStatusAttributes();
    const QStringList flags = {
        "isRollOperationJournalPresent", "isRollCheckTapePresent", "isUpperSensorPresent",
        "isLowerSensorPresent", "isDecimalPointPosition", "isEklzPresent",
        "isOpticalSensorOperationJournal", "isOpticalSensorCheckTape",
        "isLeverThermalHeadControlTape", "isLeverThermalHeadCheckTape", "isCapOpen",
        "isMoneyBoxOpen", "isErrorRightSensor", "isErrorLeftSensor", "isEklzFull",
        "isBufferNotEmpty"};
    for (int bit = 0; bit < flags.size(); ++bit)
        QCOMPARE(map.value(flags.at(bit)), (bit == 0 || bit == 15) ? QString("1") : QString("0"));

    // The Base64 attribute must decode to exactly what generateStatusMessageHTML builds.
    const QString html = QString::fromUtf8(QByteArray::fromBase64(map.value("statusMessageHTML").toLatin1()));
    QCOMPARE(html, state.generateStatusMessageHTML());
    QVERIFY(html.startsWith("<table width='100%'><tr><td colspan='2'>Заводской номер <b>4294967295</b>, ИНН <b>770123456789</b>   </td></tr>"));
    QVERIFY(html.endsWith("</table>"));
    QVERIFY(html.contains("<font color='blue'>Открытый документ:</font></b>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;<b>"));
    QVERIFY(html.contains(" 23:59:59</b></td></tr>"));
    const QStringList rows = {
        "<td>Состояние ЭКЛЗ</td> <td><font color='red'>ЭКЛЗ отсутствует</font></td>",
        "<td>Рулон операционного журнала</td> <td><font color='green'>Есть</font></td>",
        "<td>Рулон чековой ленты</td> <td><font color='red'>Нет</font></td>",
        "<td>Верхний датчик подкладного документа</td> <td><font color='green'>Нет</font></td>",
        "<td>Чековая лента</td> <td><font color='red'>Бумаги нет</font></td>",
        "<td>Рычаг термоголовки чековой ленты</td> <td><font color='red'>Поднят</font></td>",
        "<td>Крышка корпуса ФР</td> <td><font color='green'>Опущена</font></td>",
        "<td>Денежный ящик</td> <td><font color='green'>Закрыт</font></td>",
        "<td>Отказ датчика Б принтера</td> <td><font color='green'>Нет</font></td>",
        "<td>Увеличенная точность количества</td> <td><font color='blue'>Увеличенная точность</font></td>"};
    // Each row must appear after the previous one. A missing row gives indexOf = -1, which is
    // never greater than last, so it fails too.
    int last = -1;
    for (const QString &row : rows) {
        const int at = html.indexOf(row);
        QVERIFY2(at > last, qPrintable(row));
        last = at;
    }

    // The ЭКЛЗ cell depends on bits 5 and 14 together.
    state.setFlagsFR(1 << 5);
    QVERIFY(state.generateStatusMessageHTML().contains("<font color='red'>Норма</font>"));
    state.setFlagsFR((1 << 5) | (1 << 14));
    QVERIFY(state.generateStatusMessageHTML().contains("<font color='red'>Близка к заполнению</font>"));
}

void TestQKkmShtrihState::reportModeText_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("text");
    QTest::newRow("4 closed") << 4 << QStringLiteral("<font color='blue'>Закрытая смена.</font>");
    // This row keeps the text exactly as the register writes it, including its closing tag.
    QTest::newRow("5 as the register writes it") << 5
        << QStringLiteral("<font color='red'>Блокировка по неправильному паролю налогового инспектора.</red>");
    QTest::newRow("7 plain") << 7 << QStringLiteral("Разрешение изменения положения десятичной точки.");
    // Mode 0x32 is matched by its low bits, which are 2 here.
    QTest::newRow("0x32 low bits 2") << 0x32 << QStringLiteral("<font color='green'>Открытая смена, 24 часа не кончились.</font>");
    QTest::newRow("15") << 15 << QStringLiteral("<font color='blue'>Фискальный подкладной документ сформирован.</font>");
}

void TestQKkmShtrihState::reportModeText()
{
    QFETCH(int, mode);
    QFETCH(QString, text);
    QKkmShtrih_State state;
    state.modeFR = quint8(mode);
    // Only modeFR is set on a default state, and the mode text must be in the first bold cell of
    // the message.
    QVERIFY(state.generateStatusMessageHTML().contains("<tr><td colspan='2'><b>" + text + "</b>&nbsp;"));
}

void TestQKkmShtrihState::valueParsers_data()
{
    QTest::addColumn<QString>("parser");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("code");
    QTest::addColumn<qint64>("value");

    // An empty answer and a four-byte answer both yield code 199 rather than a device code.
    QTest::newRow("error code: empty") << "error" << QByteArray() << 199 << Q_INT64_C(0);
    QTest::newRow("error code: 4 bytes") << "error" << hexBytes("02 01 13 12") << 199 << Q_INT64_C(0);
    QTest::newRow("error code: sale 0x4E") << "error" << hexBytes("02 03 80 4e 1e d3") << 78 << Q_INT64_C(0);
    // With a two-byte command code the error code sits one byte later, so here it is 2 and not the
    // second command byte.
    QTest::newRow("error code: two-byte command") << "error" << hexBytes("02 03 ff 0b 02 f7") << 2 << Q_INT64_C(0);
    // Five little-endian bytes from offset 5, ff 0f a5 d4 e8, give 0xE8D4A50FFF = 999999999999.
    // The shorter answer below yields 0 with code 0.
    QTest::newRow("sum: 999999999999") << "sum" << hexBytes("02 08 89 00 1e ff 0f a5 d4 e8 1a") << 0 << Q_INT64_C(999999999999);
    QTest::newRow("sum: 9 bytes too short") << "sum" << hexBytes("02 07 89 00 1e cb 04 fb 71") << 0 << Q_INT64_C(0);
    QTest::newRow("not cleared: 64 bit") << "notCleared" << hexBytes("02 0b 62 00 1e 08 07 06 05 04 03 02 01 ff") << 0 << Q_INT64_C(0x0102030405060708);
    QTest::newRow("not cleared: 12 bytes") << "notCleared" << hexBytes("02 0a 62 00 1e 08 07 06 05 04 03 02") << 0 << Q_INT64_C(0);
    QTest::newRow("money register: 48 bit") << "moneyReg" << hexBytes("02 09 1a 00 1e 06 05 04 03 02 01 00") << 0 << Q_INT64_C(0x010203040506);
    // A device error code of 0x33 (51) is reported, and the value stays 0 even though the answer
    // has its full length.
    QTest::newRow("money register: device error kept") << "moneyReg" << hexBytes("02 09 1a 33 1e 00 00 00 00 00 00 00") << 51 << Q_INT64_C(0);
    QTest::newRow("money register: 11 bytes") << "moneyReg" << hexBytes("02 08 1a 00 1e 06 05 04 03 02 01") << 0 << Q_INT64_C(0);
    // 2c 01 is 300. One byte fewer makes the parser return 0 with code 0.
    QTest::newRow("operational register 144") << "operReg" << hexBytes("02 05 1b 00 1e 2c 01 00") << 0 << Q_INT64_C(300);
    QTest::newRow("operational register: 7 bytes") << "operReg" << hexBytes("02 04 1b 00 1e 2c 01") << 0 << Q_INT64_C(0);
    QTest::newRow("cash in: DocNum 12345") << "docNum" << hexBytes("02 05 50 00 1e 39 30 00") << 0 << Q_INT64_C(12345);
    // The mark is read from the four bytes 78 56 34 12 after the eleven filler bytes. Dropping the
    // last byte makes it 0.
    QTest::newRow("fiscal document: mark") << "fiskalMark"
        << hexBytes("02 12 ff 0a 00 01 02 03 04 05 06 07 08 09 0a 0b 78 56 34 12 00") << 0 << Q_INT64_C(0x12345678);
    QTest::newRow("fiscal document: 20 bytes") << "fiskalMark" << hexBytes("02 11 ff 0a 00 01 02 03 04 05 06 07 08 09 0a 0b 78 56 34 12") << 0 << Q_INT64_C(0);
}

void TestQKkmShtrihState::valueParsers()
{
    QFETCH(QString, parser);
    QFETCH(QByteArray, answer);
    QFETCH(int, code);
    QFETCH(qint64, value);

    // The sentinels -1 and mark = 1 make sure a parser that leaves its output untouched is caught.
    // The expected text is always errorText of the expected code.
    QKkmShtrih_State state;
    int gotCode = -1;
    QString gotText;
    qint64 gotValue = -1;
    if (parser == "error") {
        state.parseErrorCode(answer, gotCode, gotText);
        gotValue = 0;
    } else if (parser == "sum") {
        state.parseSumAnswer(answer, gotCode, gotText, gotValue);
    } else if (parser == "notCleared") {
        state.parseNotClearedSummaAnswer(answer, gotCode, gotText, gotValue);
    } else if (parser == "moneyReg") {
        state.parseMoneyRegAnswer(answer, gotCode, gotText, gotValue);
    } else if (parser == "operReg") {
        state.parseOperRegAnswer(answer, gotCode, gotText, gotValue);
    } else if (parser == "docNum") {
        state.parseDocNumAnswer(answer, gotCode, gotText, gotValue);
    } else if (parser == "fiskalMark") {
        quint32 mark = 1;
        state.parseFiscalDocumentAnswer(answer, gotCode, gotText, mark);
        gotValue = mark;
    }
    QCOMPARE(gotCode, code);
    QCOMPARE(gotText, QKkmShtrih_State::errorText(code));
    QCOMPARE(gotValue, value);
}

// Each record parser is checked on a full answer and on a short or failed one. A short or failed
// answer clears the fields that were read.
void TestQKkmShtrihState::recordParsers()
{
    QKkmShtrih_State state;
    int code = -1;
    QString text;

    QKkmShtrih_State::OpenSessionFNRecord session;
    // 2d 01 is session 301, e8 03 00 00 is document 1000, and 15 cd 5b 07 is the mark 123456789.
    state.parseOpenSessionFNAnswer(hexBytes("02 0d ff 0b 00 2d 01 e8 03 00 00 15 cd 5b 07 00"), code, text, session);
    QCOMPARE(code, 0);
    QCOMPARE(session.sessionNumber, quint16(301));
    QCOMPARE(session.numberFD, quint64(1000));
    QCOMPARE(session.fiskalMark, quint64(123456789));

    // The session number is set to 7 first, so the zero read back proves the short answer clears
    // the record rather than leaving it as it was.
    session.sessionNumber = 7;
    state.parseOpenSessionFNAnswer(hexBytes("02 07 ff 0b 00 2d 01 e8 03 00"), code, text, session);
    QCOMPARE(code, 0);
    QCOMPARE(session.sessionNumber, quint16(0));
    QCOMPARE(session.numberFD, quint64(0));
    QCOMPARE(session.fiskalMark, quint64(0));

    QKkmShtrih_State::CorrectionCheckRecord correction;
    // ff ff ff ff is the largest 32-bit document number, and 01 00 00 80 sets the top bit of the
    // mark, so both check unsigned reading.
    state.parseCorrectionCheckAnswer(hexBytes("02 0d ff 36 00 05 00 ff ff ff ff 01 00 00 80 00"), code, text, correction);
    QCOMPARE(code, 0);
    QCOMPARE(correction.checkNumber, quint16(5));
    QCOMPARE(correction.numberFD, 4294967295u);
    QCOMPARE(correction.fiskalMark, 0x80000001u);

    // An answer carrying device error 2 reports that code and its text and clears checkNumber.
    state.parseCorrectionCheckAnswer(hexBytes("02 03 ff 36 02 00"), code, text, correction);
    QCOMPARE(code, 2);
    QCOMPARE(text, QStringLiteral("Отсутствует ФП 1"));
    QCOMPARE(correction.checkNumber, quint16(0));
}

void TestQKkmShtrihState::fnStatusStoresLastDocument()
{
    // Fiscal storage status: the last document number sits at bytes 31..34.
    QByteArray answer = hexBytes("02 21 ff 01 00") + QByteArray(26, '\x11') + hexBytes("d2 04 00 00");
    answer.append(char(0));
    QKkmShtrih_State state;
    int code = -1;
    QString text;
    quint32 lastFd = 0;
    state.parseFnStatusAnswer(answer, code, text, lastFd);
    QCOMPARE(code, 0);
    QCOMPARE(lastFd, 1234u);
    QCOMPARE(state.lastFdId, 1234u);

    // Cutting the answer to 34 bytes drops the last byte of the number, and both the output and
    // the stored lastFdId fall back to 0.
    state.parseFnStatusAnswer(answer.left(34), code, text, lastFd);
    QCOMPARE(lastFd, 0u);
    QCOMPARE(state.lastFdId, 0u);
}

// Runs the test without a GUI application.
QTEST_GUILESS_MAIN(TestQKkmShtrihState)
#include "tst_qkkmshtrih_state.moc"
