/*
 * Decodes binary answers from a Shtrih-style fiscal register into QKkmShtrih_State and renders the
 * decoded status for display and export. parseStateAnswer takes the full status answer, fills the
 * status fields and then calls setFlagsFR to split the 16-bit flags word into booleans.
 * generateStatusMessageHTML and getStatusAttributes only read those fields, so they show whatever
 * the last full status answer held. The other parse methods share parseErrorCode for the error
 * byte and readField for a length-checked little-endian value, and return results through
 * out-parameters; parseFnStatusAnswer also stores lastFdId.
 */
#include "qkkmshtrih_state.h"

#include <QDebug>
#include <QLocale>

namespace {

// One entry of the code-to-text lookup that errorText searches in order; the first matching code
// wins.
struct ErrorTextRow
{
    int code;
    const char *text;
};

// Device error codes and their texts, as the register's documentation lists
// them. Codes missing here are reported as unknown.
const ErrorTextRow kErrorTexts[] = {
    {0, "Ошибок нет"},
    {1, "Неисправен накопитель ФП 1, ФП 2 или часы"},
    {2, "Отсутствует ФП 1"},
    {3, "Отсутствует ФП 2"},
    {4, "Некорректные параметры в команде обращения к ФП"},
    {5, "Нет запрошенных данных"},
    {6, "ФП в режиме вывода данных"},
    {7, "Некорректные параметры в команде для данной реализации ФП"},
    {8, "Команда не поддерживается в данной реализации ФП"},
    {9, "Некорректная длина команды"},
    {10, "Формат данных не BCD"},
    {11, "Неисправна ячейка памяти ФП при записи итога"},
    {17, "Не введена лицензия"},
    {18, "Заводской номер уже введен"},
    {19, "Текущая дата меньше даты последней записи в ФП"},
    {20, "Область сменных итогов ФП переполнена"},
    {21, "Смена уже открыта"},
    {22, "Смена не открыта"},
    {23, "Номер первой смены больше номера последней смены"},
    {24, "Дата первой смены больше даты последней смены"},
    {25, "Нет данных в ФП"},
    {26, "Область перерегистраций в ФП переполнена"},
    {27, "Заводской номер не введен"},
    {28, "В заданном диапазоне есть поврежденная запись"},
    {29, "Повреждена последняя запись сменных итогов"},
    {31, "Отсутствует память регистров"},
    {32, "Переполнение денежного регистра при добавлении"},
    {33, "Вычитаемая сумма больше содержимого денежного регистра"},
    {34, "Неверная дата"},
    {35, "Нет записи активизации"},
    {36, "Область активизаций переполнена"},
    {37, "Нет активизации с запрашиваемым номером"},
    {51, "Некорректные параметры в команде"},
    {53, "Некорректный параметр при данных настройках"},
    {54, "Некорректные параметры в команде для данной реализации ФР"},
    {55, "Команда не поддерживается в данной реализации ФР"},
    {56, "Ошибка в ПЗУ"},
    {57, "Внутренняя ошибка ПО ФР"},
    {58, "Переполнение накопления по надбавкам в смене"},
    {60, "ЭКЛЗ: неверный регистрационный номер"},
    {62, "Переполнение накопления по секциям в смене"},
    {63, "Переполнение накопления по скидкам в смене"},
    {64, "Переполнение диапазона скидок"},
    {65, "Переполнение диапазона оплаты наличными"},
    {66, "Переполнение диапазона оплаты типом 2"},
    {67, "Переполнение диапазона оплаты типом 3"},
    {68, "Переполнение диапазона оплаты типом 4"},
    {69, "Cумма всех типов оплаты меньше итога чека"},
    {70, "Не хватает наличности в кассе"},
    {71, "Переполнение накопления по налогам в смене"},
    {72, "Переполнение итога чека"},
    {74, "Открыт чек - операция невозможна"},
    {75, "Буфер чека переполнен"},
    {76, "Переполнение накопления по обороту налогов в смене"},
    {77, "Вносимая безналичной оплатой сумма больше суммы чека"},
    {78, "Смена превысила 24 часа"},
    {79, "Неверный пароль"},
    {80, "Идет печать предыдущей команды"},
    {81, "Переполнение накоплений наличными в смене"},
    {82, "Переполнение накоплений по типу оплаты 2 в смене"},
    {83, "Переполнение накоплений по типу оплаты 3 в смене"},
    {84, "Переполнение накоплений по типу оплаты 4 в смене"},
    {86, "Нет документа для повтора"},
    {87, "ЭКЛЗ: количество закрытых смен не совпадает с ФП"},
    {88, "Ожидание команды продолжения печати"},
    {89, "Документ открыт другим оператором"},
    {91, "Переполнение диапазона надбавок"},
    {92, "Понижено напряжение 24В"},
    {93, "Таблица не определена"},
    {94, "Некорректная операция"},
    {95, "Отрицательный итог чека"},
    {96, "Переполнение при умножении"},
    {97, "Переполнение диапазона цены"},
    {98, "Переполнение диапазона количества"},
    {99, "Переполнение диапазона отдела"},
    {100, "ФП отсутствует"},
    {101, "Не хватает денег в секции"},
    {102, "Переполнение денег в секции"},
    {103, "Ошибка связи с ФП"},
    {104, "Не хватает денег по обороту налогов"},
    {105, "Переполнение денег по обороту налогов"},
    {106, "Ошибка питания в момент ответа по I2C"},
    {107, "Нет чековой ленты"},
    {108, "Нет контрольной ленты"},
    {109, "Не хватает денег по налогу"},
    {110, "Переполнение денег по налогу"},
    {111, "Переполнение по выплате в смене"},
    {112, "Переполнение ФП"},
    {113, "Ошибка отрезчика"},
    {114, "Команда не поддерживается в данном подрежиме"},
    {115, "Команда не поддерживается в данном режиме"},
    {116, "Ошибка ОЗУ"},
    {117, "Ошибка питания"},
    {118, "Ошибка принтера: нет импульсов с тахогенератора"},
    {119, "Ошибка принтера: нет сигнала с датчиков"},
    {120, "Замена ПО"},
    {121, "Замена ФП"},
    {122, "Поле не редактируется"},
    {123, "Ошибка оборудования"},
    {124, "Не совпадает дата"},
    {125, "Неверный формат даты"},
    {126, "Неверное значение в поле длины"},
    {127, "Переполнение диапазона итога чека"},
    {128, "Ошибка связи с ФП"},
    {129, "Ошибка связи с ФП"},
    {130, "Ошибка связи с ФП"},
    {131, "Ошибка связи с ФП"},
    {132, "Переполнение наличности"},
    {133, "Переполнение по продажам в смене"},
    {134, "Переполнение по покупкам в смене"},
    {135, "Переполнение по возвратам продаж в смене"},
    {136, "Переполнение по возвратам покупок в смене"},
    {137, "Переполнение по внесению в смене"},
    {138, "Переполнение по надбавкам в чеке"},
    {139, "Переполнение по скидкам в чеке"},
    {140, "Отрицательный итог надбавки в чеке"},
    {141, "Отрицательный итог скидки в чеке"},
    {142, "Нулевой итог чека"},
    {143, "Касса не фискализирована"},
    {144, "Поле превышает размер, установленный в настройках"},
    {145, "Выход за границу поля печати при данных настройках шрифта"},
    {146, "Наложение полей"},
    {147, "Восстановление ОЗУ прошло успешно"},
    {148, "Исчерпан лимит операций в чеке"},
    {160, "Ошибка связи с ЭКЛЗ"},
    {161, "ЭКЛЗ отсутствует"},
    {162, "ЭКЛЗ: Некорректный формат или параметр команды"},
    {163, "Некорректное состояние ЭКЛЗ"},
    {164, "Авария ЭКЛЗ"},
    {165, "Авария КС в составе ЭКЛЗ"},
    {166, "Исчерпан временной ресурс ЭКЛЗ"},
    {167, "ЭКЛЗ переполнена"},
    {168, "ЗКЛЗ: Неверные дата и время"},
    {169, "ЭКЛЗ: Нет запрошенных данных"},
    {170, "Переполнение ЭКЛЗ (отрицательный итог документа)"},
    {176, "ЭКЛЗ: Переполнение в параметре количество"},
    {177, "ЭКЛЗ: Переполнение в параметре сумма"},
    {178, "ЭКЛЗ: Уже активизирована"},
    {192, "Контроль даты и времени (подтвердите дату и время)"},
    {193, "ЭКЛЗ: суточный отчёт с гашением прервать нельзя"},
    {194, "Превышение напряжения в блоке питания"},
    {195, "Несовпадение итогов чека и ЭКЛЗ"},
    {196, "Несовпадение номеров смен"},
    {197, "Буфер подкладного документа пуст"},
    {198, "Подкладной документ отсутствует"},
    {199, "Поле не редактируется в данном режиме"},
    {255, "Ошибка интерфейса"},
};

// Returned by errorText for any low byte with no row in kErrorTexts.
const char kUnknownError[] = "Неопознанная ошибка";

// A full status answer (command 0x11) counts STX and checksum.
constexpr int kStatusAnswerLength = 51;

// Assembles width bytes starting at offset as an unsigned little-endian number by walking from the
// highest byte down. For example, bytes 0x34 0x12 with width 2 give 0x12 on the first pass and
// then 0x1234. Widths above 8 would shift bytes out of the 64-bit result. Callers must make sure
// that offset plus width fits inside bytes.
quint64 readLittleEndian(const QByteArray &bytes, int offset, int width)
{
    quint64 value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | quint8(bytes.at(offset + i));
    return value;
}

// Reads one byte as unsigned, so values from 0x80 up come out as 128 to 255 and not as negative
// chars.
quint8 byteAt(const QByteArray &bytes, int offset)
{
    return quint8(bytes.at(offset));
}

// A year byte counts from 2000.
QDate dateAt(const QByteArray &bytes, int offset)
{
    // The day byte sits at offset, the month at offset + 1 and the year at offset + 2. A
    // combination that is not a real date yields an invalid QDate.
    return QDate(2000 + byteAt(bytes, offset + 2), byteAt(bytes, offset + 1), byteAt(bytes, offset));
}

// Joins two raw Latin-1 characters with a dot, so the bytes '1' and '2' become "1.2".
QString versionAt(const QByteArray &bytes, int offset)
{
    return QString(QChar::fromLatin1(bytes.at(offset))) + QLatin1Char('.')
        + QChar::fromLatin1(bytes.at(offset + 1));
}

// Encodes a boolean as "1" or "0" for the attribute map.
QString digit(bool flag)
{
    return flag ? QStringLiteral("1") : QStringLiteral("0");
}

// Value cells of the HTML status table: the text shown when the flag is set
// and when it is clear.
struct FlagCell
{
    const char *set;
    const char *clear;
};

// Presets for flagRow, each pairing the set and clear colouring of one kind of indicator. Several
// rows reuse the same preset, for example both paper rolls use kRollCell.
const FlagCell kRollCell = {"<font color='green'>Есть</font>", "<font color='red'>Нет</font>"};
const FlagCell kSensorCell = {"<font color='red'>Да</font>", "<font color='green'>Нет</font>"};
const FlagCell kPaperCell = {"<font color='green'>Бумага есть</font>", "<font color='red'>Бумаги нет</font>"};
const FlagCell kLeverCell = {"<font color='green'>Опущен</font>", "<font color='red'>Поднят</font>"};
const FlagCell kCoverCell = {"<font color='blue'>Поднята</font>", "<font color='green'>Опущена</font>"};
const FlagCell kDrawerCell = {"<font color='blue'>Открыт</font>", "<font color='green'>Закрыт</font>"};
const FlagCell kPrecisionCell = {"<font color='blue'>Увеличенная точность</font>",
                                 "<font color='blue'>Нормальная точность</font>"};

// Indexed by the low four bits of modeFR in modeText, so it needs exactly 16 entries; the index
// can never go past the end.
const char *const kModeTexts[16] = {
    "<font color='green'>Принтер в рабочем режиме.</font>",
    "<font color='green'>Выдача данных.</font>",
    "<font color='green'>Открытая смена, 24 часа не кончились.</font>",
    "<font color='red'>Открытая смена, 24 часа кончились.</font>",
    "<font color='blue'>Закрытая смена.</font>",
    "<font color='red'>Блокировка по неправильному паролю налогового инспектора.</red>",
    "<font color='blue'>Ожидание подтверждения ввода даты.</font>",
    "Разрешение изменения положения десятичной точки.",
    "<font color='blue'>Открытый документ:</font>",
    "<font color='blue'>Режим разрешения технологического обнуления.</font>",
    "<font color='blue'>Тестовый прогон.</font>",
    "<font color='blue'>Печать полного фискального отчета.</font>",
    "<font color='blue'>Печать отчёта ЭКЛЗ.</font>",
    "<font color='blue'>Работа с фискальным подкладным документом:</font>",
    "<font color='blue'>Печать подкладного документа.</font>",
    "<font color='blue'>Фискальный подкладной документ сформирован.</font>",
};

// Builds one two-column HTML row. The label is decoded as UTF-8 because the labels are Cyrillic
// literals.
QString tableRow(const char *label, const QString &value)
{
    return QStringLiteral("<tr><td>") + QString::fromUtf8(label) + QStringLiteral("</td> <td>")
        + value + QStringLiteral("</td></tr>");
}

// Picks the set or clear text of a FlagCell according to the flag and wraps it in a table row.
QString flagRow(const char *label, bool flag, const FlagCell &cell)
{
    return tableRow(label, QString::fromUtf8(flag ? cell.set : cell.clear));
}

} // namespace

QKkmShtrih_State::QKkmShtrih_State(QObject *parent)
    : QObject(parent)
{
}

// Only the low byte of code takes part in the lookup, so -1 and 0x1FF both match the row for 255.
// The lookup is a linear scan of kErrorTexts.
QString QKkmShtrih_State::errorText(int code)
{
    const int lowByte = code & 0xFF;
    for (const ErrorTextRow &row : kErrorTexts) {
        if (row.code == lowByte)
            return QString::fromUtf8(row.text);
    }
    return QString::fromUtf8(kUnknownError);
}

// Marks the register as unreachable without touching the last decoded status fields.
void QKkmShtrih_State::setOffline()
{
    isOnline = false;
    deviceErrorCode = CodeInterfaceError;
}

// Updates the status from a status answer and reports the device's error code and text. An empty
// answer means no reply, so the register is marked offline. Any non-empty answer marks it online,
// but the fields are decoded only from an answer of exactly kStatusAnswerLength bytes. In every
// other case code stays CodeInterfaceError.
void QKkmShtrih_State::parseStateAnswer(const QByteArray &answer, int &code, QString &text)
{
    // Start from the interface-error result so that every early return leaves code and text set.
    code = CodeInterfaceError;
    text = errorText(code);
    if (answer.isEmpty()) {
        isOnline = false;
        return;
    }
    // The register answered, but a short (error) answer carries no fields:
    // keep the last decoded ones.
    isOnline = true;
    if (answer.size() != kStatusAnswerLength)
        return;

    // Byte 3 is the error byte of the answer. The bytes after it are read at fixed offsets, ending
    // with the six-byte INN at offsets 44 to 49, just before the final checksum byte.
    code = byteAt(answer, 3);
    text = errorText(code);
    operatorNumber = byteAt(answer, 4);
    versionSoftFR = versionAt(answer, 5);
    // Multi-byte counters are little-endian; readLittleEndian puts the byte at the lower offset
    // into the low end of the value.
    buildSoftFR = quint16(readLittleEndian(answer, 7, 2));
    dateSoftFR = dateAt(answer, 9);
    numberFR = byteAt(answer, 12);
    currentDocNumber = quint16(readLittleEndian(answer, 13, 2));
    flagsFR = quint16(readLittleEndian(answer, 15, 2));
    modeFR = byteAt(answer, 17);
    subModeFR = byteAt(answer, 18);
    portFR = byteAt(answer, 19);
    versionSoftFiscalMemory = versionAt(answer, 20);
    buildSoftFiscalMemory = quint16(readLittleEndian(answer, 22, 2));
    dateSoftFiscalMemory = dateAt(answer, 24);
    dateFR = dateAt(answer, 27);
    timeFR = QTime(byteAt(answer, 30), byteAt(answer, 31), byteAt(answer, 32));
    flagsFiscalMemory = byteAt(answer, 33);
    serialNumber = quint32(readLittleEndian(answer, 34, 4));
    numberLastClousedSession = quint16(readLittleEndian(answer, 38, 2));
    countFreeRecordsInFiscalMemory = quint16(readLittleEndian(answer, 40, 2));
    countRefiscalizations = byteAt(answer, 42);
    countLeftRefiscalizations = byteAt(answer, 43);
    // Six bytes are read, so the value can be as large as 2^48 - 1 and only fits in a 64-bit
    // field.
    inn = readLittleEndian(answer, 44, 6);
    // The booleans are refreshed only here, so they always match the flagsFR decoded from the same
    // answer.
    setFlagsFR(flagsFR);
}

// Copies bit n of flags into the nth boolean listed below. For example, flags 0x0021 sets
// isRollOperationJournalPresent (bit 0) and isEklzPresent (bit 5) and clears the other fourteen.
void QKkmShtrih_State::setFlagsFR(quint16 flags)
{
    // The order of this array is the bit layout of the flags word; reordering it reassigns the
    // bits to different booleans.
    bool *const bits[16] = {
        &isRollOperationJournalPresent, &isRollCheckTapePresent,
        &isUpperSensorPresent, &isLowerSensorPresent,
        &isDecimalPointPosition, &isEklzPresent,
        &isOpticalSensorOperationJournal, &isOpticalSensorCheckTape,
        &isLeverThermalHeadControlTape, &isLeverThermalHeadCheckTape,
        &isCapOpen, &isMoneyBoxOpen,
        &isErrorRightSensor, &isErrorLeftSensor,
        &isEklzFull, &isBufferNotEmpty,
    };
    for (int bit = 0; bit < 16; ++bit)
        *bits[bit] = (flags >> bit) & 1;
}

// The high four bits of modeFR are masked off, so 0x24 and 0x04 both select entry 4.
QString QKkmShtrih_State::modeText() const
{
    return QString::fromUtf8(kModeTexts[modeFR & 0x0F]);
}

// Builds the HTML status table from the fields decoded last. Rows whose flags have never been set
// show their clear texts.
QString QKkmShtrih_State::generateStatusMessageHTML() const
{
    // A missing ЭКЛЗ takes priority over the full flag, so isEklzFull is shown only when
    // isEklzPresent is set.
    QString eklz;
    if (!isEklzPresent)
        eklz = QStringLiteral("<font color='red'>ЭКЛЗ отсутствует</font>");
    else if (isEklzFull)
        eklz = QStringLiteral("<font color='red'>Близка к заполнению</font>");
    else
        eklz = QStringLiteral("<font color='red'>Норма</font>");

    // Weekday and month names in the date header follow the system locale, so the same status
    // renders differently on different machines.
    const QLocale locale = QLocale::system();
    QString html = QStringLiteral("<table width='100%'>");
    html += QStringLiteral("<tr><td colspan='2'>Заводской номер <b>") + QString::number(serialNumber)
        + QStringLiteral("</b>, ИНН <b>") + QString::number(inn) + QStringLiteral("</b>   </td></tr>");
    html += QStringLiteral("<tr><td colspan='2'><b>") + modeText()
        + QStringLiteral("</b>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;<b>")
        + locale.toString(dateFR, QStringLiteral("ddd d MMMM yyyy")) + QLatin1Char(' ')
        + timeFR.toString(QStringLiteral("hh:mm:ss")) + QStringLiteral("</b></td></tr>");
    html += tableRow("Состояние ЭКЛЗ", eklz);
    html += flagRow("Рулон операционного журнала", isRollOperationJournalPresent, kRollCell);
    html += flagRow("Рулон чековой ленты", isRollCheckTapePresent, kRollCell);
    html += flagRow("Верхний датчик подкладного документа", isUpperSensorPresent, kSensorCell);
    html += flagRow("Нижний датчик подкладного документа", isLowerSensorPresent, kSensorCell);
    html += flagRow("Контрольная лента", isOpticalSensorOperationJournal, kPaperCell);
    html += flagRow("Чековая лента", isOpticalSensorCheckTape, kPaperCell);
    html += flagRow("Рычаг термоголовки контрольной ленты", isLeverThermalHeadControlTape, kLeverCell);
    html += flagRow("Рычаг термоголовки чековой ленты", isLeverThermalHeadCheckTape, kLeverCell);
    html += flagRow("Крышка корпуса ФР", isCapOpen, kCoverCell);
    html += flagRow("Денежный ящик", isMoneyBoxOpen, kDrawerCell);
    html += flagRow("Отказ датчика А принтера", isErrorRightSensor, kSensorCell);
    html += flagRow("Отказ датчика Б принтера", isErrorLeftSensor, kSensorCell);
    // This row shows bit 15 of flagsFR through the precision texts.
    html += flagRow("Увеличенная точность количества", isBufferNotEmpty, kPrecisionCell);
    html += QStringLiteral("</table>");
    return html;
}

// Exports the status as string pairs. When the register is offline, the map holds only isOnline =
// "0". Otherwise every numeric field is written in decimal, every flag as "1" or "0", and the HTML
// table is added.
QMap<QString, QString> QKkmShtrih_State::getStatusAttributes() const
{
    QMap<QString, QString> map;
    map.insert(QStringLiteral("isOnline"), digit(isOnline));
    if (!isOnline)
        return map;

    // Shared helper: every numeric field is widened to quint64 and written in decimal under its
    // own name.
    const auto number = [&map](const char *key, quint64 value) {
        map.insert(QString::fromLatin1(key), QString::number(value));
    };
    number("deviceErrorCode", deviceErrorCode);
    number("operatorNumber", operatorNumber);
    number("numberFR", numberFR);
    number("modeFR", modeFR);
    number("subModeFR", subModeFR);
    number("portFR", portFR);
    number("flagsFiscalMemory", flagsFiscalMemory);
    number("countRefiscalizations", countRefiscalizations);
    number("countLeftRefiscalizations", countLeftRefiscalizations);
    number("buildSoftFR", buildSoftFR);
    number("flagsFR", flagsFR);
    number("currentDocNumber", currentDocNumber);
    number("buildSoftFiscalMemory", buildSoftFiscalMemory);
    number("numberLastClousedSession", numberLastClousedSession);
    number("countFreeRecordsInFiscalMemory", countFreeRecordsInFiscalMemory);
    number("serialNumber", serialNumber);
    number("inn", inn);
    map.insert(QStringLiteral("versionSoftFR"), versionSoftFR);
    map.insert(QStringLiteral("versionSoftFiscalMemory"), versionSoftFiscalMemory);
    // The firmware dates use QDate's default text format, while dateFR below uses the fixed
    // yyyy.MM.dd pattern. Consumers must parse the two formats differently.
    map.insert(QStringLiteral("dateSoftFR"), dateSoftFR.toString());
    map.insert(QStringLiteral("dateSoftFiscalMemory"), dateSoftFiscalMemory.toString());
    map.insert(QStringLiteral("dateFR"), dateFR.toString(QStringLiteral("yyyy.MM.dd")));
    map.insert(QStringLiteral("timeFR"), timeFR.toString());

    // Key names match the member names, and the order follows the bit order used in setFlagsFR.
    const std::pair<const char *, bool> flags[] = {
        {"isRollOperationJournalPresent", isRollOperationJournalPresent},
        {"isRollCheckTapePresent", isRollCheckTapePresent},
        {"isUpperSensorPresent", isUpperSensorPresent},
        {"isLowerSensorPresent", isLowerSensorPresent},
        {"isDecimalPointPosition", isDecimalPointPosition},
        {"isEklzPresent", isEklzPresent},
        {"isOpticalSensorOperationJournal", isOpticalSensorOperationJournal},
        {"isOpticalSensorCheckTape", isOpticalSensorCheckTape},
        {"isLeverThermalHeadControlTape", isLeverThermalHeadControlTape},
        {"isLeverThermalHeadCheckTape", isLeverThermalHeadCheckTape},
        {"isCapOpen", isCapOpen},
        {"isMoneyBoxOpen", isMoneyBoxOpen},
        {"isErrorRightSensor", isErrorRightSensor},
        {"isErrorLeftSensor", isErrorLeftSensor},
        {"isEklzFull", isEklzFull},
        {"isBufferNotEmpty", isBufferNotEmpty},
    };
    for (const auto &flag : flags)
        map.insert(QString::fromLatin1(flag.first), digit(flag.second));

    // The HTML is stored as base64 of its UTF-8 bytes, so its markup and Cyrillic text travel as a
    // plain ASCII value; readers must decode base64 and then UTF-8.
    map.insert(QStringLiteral("statusMessageHTML"),
               QString::fromLatin1(generateStatusMessageHTML().toUtf8().toBase64()));
    return map;
}

// ---- Answer parsers ---------------------------------------------------------

void QKkmShtrih_State::parseErrorCode(const QByteArray &answer, int &code, QString &text) const
{
    // Answers shorter than MinAnswerSize have no error byte to read, so they get the synthetic
    // CodeShortAnswer.
    if (answer.size() < MinAnswerSize) {
        code = CodeShortAnswer;
    } else {
        // Extended commands carry 0xFF and a sub-code: the error byte moves by one.
        const int offset = byteAt(answer, 2) == 0xFF ? 4 : 3;
        // For a plain answer the error byte is byte 3; when byte 2 is 0xFF the error byte is byte
        // 4.
        code = byteAt(answer, offset);
    }
    text = errorText(code);
}

namespace {

// Where a parser finds its value in the answer and how long the answer must
// be for the value to be read at all.
struct ValueField
{
    // Index of the first byte of the value in the answer.
    int offset;
    // Number of bytes in the value, read little-endian.
    int width;
    // Shortest answer from which the value is read. For every field except kFiskalMarkField this
    // equals offset plus width; for example, kSumField needs 5 + 5 = 10 bytes.
    int minimumLength;
};

constexpr ValueField kSumField = {5, 5, 10};
constexpr ValueField kNotClearedSumField = {5, 8, 13};
constexpr ValueField kMoneyRegField = {5, 6, 12};
constexpr ValueField kOperRegField = {5, 2, 8};
constexpr ValueField kDocNumField = {5, 2, 8};
// The last fiscal document number sits at bytes 31 to 34, so the answer must hold at least 35
// bytes.
constexpr ValueField kLastFdField = {31, 4, 35};
// The fiscal mark sits at bytes 16 to 19, but the answer must be 21 bytes long before it is read.
constexpr ValueField kFiskalMarkField = {16, 4, 21};
// Fiscal session and correction answers: three fields and one minimum.
constexpr int kRecordMinimumLength = 15;

// Returns 0 when the answer is too short. A zero value is therefore ambiguous, and callers should
// check the code filled in by parseErrorCode.
quint64 readField(const QByteArray &answer, const ValueField &field)
{
    if (answer.size() < field.minimumLength)
        return 0;
    return readLittleEndian(answer, field.offset, field.width);
}

} // namespace

// Each parser below first fills code and text from the error byte and then reads its own field. A
// short answer therefore gives an error code together with a zero value, not stale data.
void QKkmShtrih_State::parseSumAnswer(const QByteArray &answer, int &code, QString &text,
                                      qint64 &sum) const
{
    parseErrorCode(answer, code, text);
    sum = qint64(readField(answer, kSumField));
}

void QKkmShtrih_State::parseNotClearedSummaAnswer(const QByteArray &answer, int &code,
                                                  QString &text, qint64 &sum) const
{
    parseErrorCode(answer, code, text);
    sum = qint64(readField(answer, kNotClearedSumField));
}

void QKkmShtrih_State::parseMoneyRegAnswer(const QByteArray &answer, int &code, QString &text,
                                           qint64 &value) const
{
    parseErrorCode(answer, code, text);
    value = qint64(readField(answer, kMoneyRegField));
}

void QKkmShtrih_State::parseOperRegAnswer(const QByteArray &answer, int &code, QString &text,
                                          qint64 &value) const
{
    parseErrorCode(answer, code, text);
    value = qint64(readField(answer, kOperRegField));
}

void QKkmShtrih_State::parseDocNumAnswer(const QByteArray &answer, int &code, QString &text,
                                         qint64 &docNum) const
{
    parseErrorCode(answer, code, text);
    docNum = qint64(readField(answer, kDocNumField));
}

// Unlike the other parsers, this one also stores the document number in lastFdId. The answer of
// one call overwrites that value, even when it yields 0.
void QKkmShtrih_State::parseFnStatusAnswer(const QByteArray &answer, int &code, QString &text,
                                           quint32 &lastFd)
{
    parseErrorCode(answer, code, text);
    lastFd = quint32(readField(answer, kLastFdField));
    // The debug output appears only when the answer is long enough for lastFd to come from the
    // answer rather than from readField's zero fallback.
    if (answer.size() >= kLastFdField.minimumLength) {
        qDebug() << "Len correct";
        qDebug() << "fDocID=" << lastFd;
    }
    lastFdId = lastFd;
}

void QKkmShtrih_State::parseFiscalDocumentAnswer(const QByteArray &answer, int &code,
                                                 QString &text, quint32 &fiskalMark) const
{
    parseErrorCode(answer, code, text);
    fiskalMark = quint32(readField(answer, kFiskalMarkField));
}

void QKkmShtrih_State::parseOpenSessionFNAnswer(const QByteArray &answer, int &code,
                                                QString &text, OpenSessionFNRecord &record) const
{
    parseErrorCode(answer, code, text);
    // The record is reset before the length check, so a short answer returns a default record and
    // never leaves data from an earlier call.
    record = OpenSessionFNRecord();
    // The session number, document number and fiscal mark fill bytes 5 to 14, so 15 bytes are
    // needed.
    if (answer.size() < kRecordMinimumLength)
        return;
    record.sessionNumber = quint16(readLittleEndian(answer, 5, 2));
    record.numberFD = readLittleEndian(answer, 7, 4);
    record.fiskalMark = readLittleEndian(answer, 11, 4);
}

void QKkmShtrih_State::parseCorrectionCheckAnswer(const QByteArray &answer, int &code,
                                                  QString &text,
                                                  CorrectionCheckRecord &record) const
{
    parseErrorCode(answer, code, text);
    // As with the session record, the record is reset before the length check, and the same
    // three-field layout at bytes 5 to 14 is read.
    record = CorrectionCheckRecord();
    if (answer.size() < kRecordMinimumLength)
        return;
    record.checkNumber = quint16(readLittleEndian(answer, 5, 2));
    record.numberFD = quint32(readLittleEndian(answer, 7, 4));
    record.fiskalMark = quint32(readLittleEndian(answer, 11, 4));
}
