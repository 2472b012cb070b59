/*
 * Simulates one register behind the FptrInterface calls. A configuration map fixes the register's
 * location, password, counters and injected failures. Each call runs through call(), which may
 * substitute a configured failure, keeps the result for getResultCode and appends a trace line.
 * Setters stage values in m_in, and operations act on them: enterMode makes the staged mode
 * current, receipt calls build m_receipt, and requestStatus or readRegister copy state into
 * m_snapshot, which the getters hand out. Printed lines go to the paper file when one is named.
 */
#include "qfptrstandin.h"

#include <QFile>
#include <QStringList>
#include <QTextStream>

#include <cmath>
#include <cstring>

namespace {

// Result codes of the stand-in driver.
enum Code {
    // Failures are negative and success is zero, as the interface requires.
    Ok = 0,
    NoLink = -1,
    NotInThisMode = -16,
    UnsupportedSetting = -3801,
    BadValue = -3803,
    NoPaper = -3807,
    BadPassword = -3809,
    WrongMode = -3816,
    SessionOver24Hours = -3822,
    SessionAlreadyOpen = -3826,
    ReceiptClosed = -3828,
    ReceiptOpen = -3829,
    PaymentTooSmall = -3835,
    BadRegister = -3840,
};

struct CodeText
{
    int code;
    const char *text;
};

// Searched in order by describe; a code not listed falls back to a generic text carrying its
// number.
const CodeText codeTexts[] = {
    {Ok, "Ошибок нет"},
    {NoLink, "Нет связи"},
    {NotInThisMode, "Не поддерживается в данном режиме устройства"},
    {UnsupportedSetting, "Неподдерживаемая настройка"},
    {BadValue, "Неверное значение параметра"},
    {NoPaper, "Нет бумаги"},
    {BadPassword, "Неверный пароль"},
    {WrongMode, "Неверный режим"},
    {SessionOver24Hours, "Смена превысила 24 часа"},
    {SessionAlreadyOpen, "Смена уже открыта"},
    {ReceiptClosed, "Чек закрыт - операция невозможна"},
    {ReceiptOpen, "Чек открыт - операция невозможна"},
    {PaymentTooSmall, "Сумма оплаты меньше итога чека"},
    {BadRegister, "Неверный номер регистра"},
};

// A session older than this on the simulated clock makes receipts and registrations fail with
// SessionOver24Hours.
constexpr qint64 kSessionLimitSeconds = 24 * 60 * 60;

// The only names the two setting setters accept; any other name gives BadValue.
const QStringList knownSettings = {
    QStringLiteral("Model"),     QStringLiteral("Protocol"),  QStringLiteral("Port"),
    QStringLiteral("BaudRate"),  QStringLiteral("IPAddress"), QStringLiteral("IPPort"),
    QStringLiteral("SearchDir"),
};

QString fromUtf16(const char16_t *text)
{
    // A null pointer gives an empty string instead of being read.
    return text ? QString::fromUtf16(text) : QString();
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString number(double value)
{
    // Fifteen significant digits, so 0.1 prints as "0.1" without binary noise.
    return QString::number(value, 'g', 15);
}

// Money kept to the kopeck, as the register's own counters are.
double kopecks(double value)
{
    // Rounds to two decimals: 99.999 becomes 100.
    return std::round(value * 100.0) / 100.0;
}

} // namespace

QFptrStandIn::QFptrStandIn(const Config &config)
    : m_config(config)
    , m_tracePath(qEnvironmentVariable("NORDEL_ATOL_TRACE"))
    , m_paperPath(qEnvironmentVariable("NORDEL_ATOL_PAPER"))
{
    const QDateTime now = clock();
    m_sessionOpen = config.value(QStringLiteral("sessionOpen")).toInt() != 0;
    // The session is made sessionAge seconds old on the simulated clock; sessionAge=3600 gives one
    // hour, which sessionExpired compares with 24 hours.
    m_sessionOpenedAt = now.addSecs(-config.value(QStringLiteral("sessionAge")).toLongLong());
    m_sessionNumber = config.value(QStringLiteral("sessionNumber"), QStringLiteral("1")).toInt();
    m_register12 = config.value(QStringLiteral("register12")).toDouble();
    m_register14 = config.value(QStringLiteral("register14")).toDouble();
    m_checkNumber = config.value(QStringLiteral("checkNumber")).toInt();
    m_fdNumber = config.value(QStringLiteral("fdNumber")).toInt();
    // A missing or malformed fdDateTime stays invalid until a document is made.
    m_fdDateTime = QDateTime::fromString(config.value(QStringLiteral("fdDateTime")), Qt::ISODate);
    m_fiscalMark = config.value(QStringLiteral("fiscalMark")).toDouble();
    // Counters for receipt types 1, 2, 4 and 5, the types that registration gives sales, returns,
    // buys and buy returns; readRegister 53 reads the one for the staged check type.
    for (int type : {1, 2, 4, 5})
        m_counts[type] = config.value(QStringLiteral("count.%1").arg(type)).toInt();
}

QFptrStandIn::~QFptrStandIn() = default;

QFptrStandIn::Config QFptrStandIn::readConfig(const QString &fileName)
{
    Config config;
    QFile file(fileName);
    // No name or an unreadable file yields an empty map, so every value takes its default.
    if (fileName.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return config;
    QTextStream in(&file);
    in.setCodec("UTF-8");
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        const int equals = line.indexOf(QLatin1Char('='));
        // Comment lines and lines with no key before "=" are skipped. Only the first "=" splits a
        // line, so a value may contain more, as in "fail.beep=1,3:-1".
        if (line.startsWith(QLatin1Char('#')) || equals <= 0)
            continue;
        // A repeated key keeps its last value, since insert replaces the earlier one.
        config.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return config;
}

QString QFptrStandIn::describe(int code)
{
    for (const CodeText &entry : codeTexts)
        if (entry.code == code)
            return QString::fromUtf8(entry.text);
    return QStringLiteral("Ошибка %1").arg(code);
}

template <typename Body>
int QFptrStandIn::call(const char *name, const QString &arguments, Body body, bool setsResult)
{
    // Cleared so that each trace line shows only the values read by its own call.
    m_traceValues.clear();
    // The failure check comes first, and a failing call never runs its body, so it changes no
    // state.
    int code = injectedFailure(QString::fromLatin1(name));
    if (code == Ok)
        code = body();
    // Getters pass false, so getResultCode still reports the last operation after values have been
    // read.
    if (setsResult)
        m_lastCode = code;
    // For example "setEnabled(1) = -1", followed by " -> values" when a getter read something.
    QString line = QStringLiteral("%1(%2) = %3").arg(QString::fromLatin1(name), arguments).arg(code);
    if (!m_traceValues.isEmpty())
        line += QStringLiteral(" -> ") + m_traceValues;
    trace(line);
    return code;
}

int QFptrStandIn::injectedFailure(const QString &name)
{
    // Every call is counted by name, failed or not, starting at 1.
    const int occurrence = ++m_callCounts[name];
    // A rule has the form "<which>:<code>": fail.openCheck=2,3:-3829 fails the second and third
    // openCheck calls, and "*" before the colon fails every call.
    const QString rule = m_config.value(QStringLiteral("fail.") + name);
    const int colon = rule.lastIndexOf(QLatin1Char(':'));
    // No rule, or no text before the colon, means no failure; a code that does not parse reads as
    // 0, which is Ok.
    if (colon <= 0)
        return Ok;
    const QString which = rule.left(colon);
    const int code = rule.mid(colon + 1).toInt();
    if (which == QLatin1String("*"))
        return code;
    const QStringList numbers = which.split(QLatin1Char(','));
    return numbers.contains(QString::number(occurrence)) ? code : Ok;
}

void QFptrStandIn::trace(const QString &line) const
{
    if (m_tracePath.isEmpty())
        return;
    // Opened for each line and closed again at once, so every line is written as soon as it is
    // traced.
    QFile file(m_tracePath);
    if (file.open(QIODevice::Append | QIODevice::Text))
        file.write(line.toUtf8() + '\n');
}

void QFptrStandIn::print(const QString &line) const
{
    if (m_paperPath.isEmpty())
        return;
    // Each printed line is appended to the paper file the same way.
    QFile file(m_paperPath);
    if (file.open(QIODevice::Append | QIODevice::Text))
        file.write(line.toUtf8() + '\n');
}

bool QFptrStandIn::locationMatches() const
{
    // Compares the applied settings, not the staged ones, with the register's configured location.
    const QString port = m_settings.value(QStringLiteral("Port"));
    if (port == QLatin1String("TCPIP")) {
        const QString address = m_config.value(QStringLiteral("ipAddress"));
        // Over TCP/IP the configuration must name an ipAddress; on the register's side the port
        // defaults to 5555.
        return !address.isEmpty() && m_settings.value(QStringLiteral("IPAddress")) == address
                && m_settings.value(QStringLiteral("IPPort"))
                == m_config.value(QStringLiteral("ipPort"), QStringLiteral("5555"));
    }
    const QString registerPort = m_config.value(QStringLiteral("port"));
    // Otherwise Port must equal the configured port exactly, so a register with no port configured
    // is reachable only over TCP/IP.
    if (registerPort.isEmpty() || port != registerPort)
        return false;
    // Compared as text, with "2" as the register's default; an unset Protocol setting is empty and
    // never matches.
    if (m_settings.value(QStringLiteral("Protocol"))
        != m_config.value(QStringLiteral("protocol"), QStringLiteral("2")))
        return false;
    const QString speed = m_config.value(QStringLiteral("baudrate"));
    // The baud rate matters only when the configuration names one.
    return speed.isEmpty() || m_settings.value(QStringLiteral("BaudRate")) == speed;
}

QDateTime QFptrStandIn::clock() const
{
    // The clockOffset seconds shift the simulated time, so a session can be tested near or past
    // its 24 hours.
    return QDateTime::currentDateTime().addSecs(
            m_config.value(QStringLiteral("clockOffset")).toLongLong());
}

bool QFptrStandIn::sessionExpired() const
{
    // The comparison is strict: at exactly 86400 seconds the session still counts as current.
    return m_sessionOpen && m_sessionOpenedAt.secsTo(clock()) > kSessionLimitSeconds;
}

int QFptrStandIn::needMode(int mode) const
{
    // The link is checked first, so an unlinked register reports NoLink, not WrongMode.
    if (!linked())
        return NoLink;
    return m_mode == mode ? Ok : WrongMode;
}

int QFptrStandIn::textOut(char16_t *buffer, int size, const QString &value)
{
    if (!buffer || size <= 0)
        return BadValue;
    // At most size-1 characters are copied and a terminator always follows: with size 4, "12345"
    // comes out as "123".
    const int length = qMin(value.size(), size - 1);
    std::memcpy(buffer, value.utf16(), sizeof(char16_t) * length);
    buffer[length] = 0;
    return Ok;
}

// --- properties -------------------------------------------------------------
// A property setter keeps its value (unless the call is made to fail) and
// shows it in the trace; a value getter hands out what it is given, shows it
// after "->" and leaves the last result as it was.

template <typename T>
int QFptrStandIn::setValue(const char *name, T *field, const T &value, const QString &shown)
{
    return call(name, shown, [&] {
        // The field is reached only when no injected failure stopped the body, so a failed setter
        // leaves the old value.
        if (field)
            *field = value;
        return int(Ok);
    });
}

int QFptrStandIn::setInt(const char *name, int value, int *field)
{
    return setValue(name, field, value, QString::number(value));
}

int QFptrStandIn::setNumber(const char *name, double value, double &field)
{
    return setValue(name, &field, value, number(value));
}

int QFptrStandIn::setString(const char *name, const char16_t *value, QString &field)
{
    const QString text = fromUtf16(value);
    return setValue(name, &field, text, quoted(text));
}

int QFptrStandIn::setEmphasis(const char *name, int bit, int on)
{
    // The bit is set or cleared in the current value: with A and C on the emphasis is 5, and
    // printStyledString treats 7 as bold.
    const int emphasis = on ? (m_in.emphasis | bit) : (m_in.emphasis & ~bit);
    return setValue(name, &m_in.emphasis, emphasis, QString::number(on));
}

template <typename T>
int QFptrStandIn::getValue(const char *name, T &out, const T &value, const QString &shown)
{
    // A getter traces no arguments, shows the value it hands out after "->" and leaves the last
    // result as it was.
    return call(name, QString(), [&] {
        out = value;
        m_traceValues = shown;
        return int(Ok);
    }, false);
}

int QFptrStandIn::getInt(const char *name, int &out, int value)
{
    return getValue(name, out, value, QString::number(value));
}

int QFptrStandIn::getNumber(const char *name, double &out, double value)
{
    return getValue(name, out, value, number(value));
}

int QFptrStandIn::getString(const char *name, char16_t *buffer, int size, const QString &value)
{
    return call(name, QString(), [&] {
        m_traceValues = value;
        // A null buffer or a size of zero or less returns BadValue, yet the last result code stays
        // unchanged.
        return textOut(buffer, size, value);
    }, false);
}

// An operation that needs nothing but the link; it prints its line, if any.
int QFptrStandIn::linkedAction(const char *name, const QString &printed)
{
    // Used for calls that need only the link; an empty printed text prints nothing.
    return call(name, QString(), [&] {
        if (!linked())
            return int(NoLink);
        if (!printed.isEmpty())
            print(printed);
        return int(Ok);
    });
}

// --- settings and result ---------------------------------------------------

int QFptrStandIn::setIntSetting(const char16_t *name, int value)
{
    const QString key = fromUtf16(name);
    return call("setIntSetting", quoted(key) + QStringLiteral(", ") + QString::number(value), [&] {
        // Checked inside the body, so an unknown name is also recorded as the last result.
        if (!knownSettings.contains(key))
            return int(BadValue);
        // Only staged here; m_settings changes when applySettings is called.
        m_staged.insert(key, QString::number(value));
        return int(Ok);
    });
}

int QFptrStandIn::setStringSetting(const char16_t *name, const char16_t *value)
{
    const QString key = fromUtf16(name);
    const QString text = fromUtf16(value);
    return call("setStringSetting", quoted(key) + QStringLiteral(", ") + quoted(text), [&] {
        if (!knownSettings.contains(key))
            return int(BadValue);
        m_staged.insert(key, text);
        return int(Ok);
    });
}

int QFptrStandIn::applySettings()
{
    return call("applySettings", QString(), [&] {
        // Staged values overwrite applied ones key by key; m_staged is never cleared, so every
        // later applySettings applies them again.
        for (auto it = m_staged.cbegin(); it != m_staged.cend(); ++it)
            m_settings.insert(it.key(), it.value());
        // A register that the new settings no longer reach is lost.
        if (m_enabled && !locationMatches())
            m_enabled = false;
        return int(Ok);
    });
}

// The two result readers report the last call and are never made to fail.
int QFptrStandIn::getResultCode()
{
    // Traced directly rather than through call, so no failure rule or call count applies here.
    trace(QStringLiteral("getResultCode() = %1").arg(m_lastCode));
    return m_lastCode;
}

int QFptrStandIn::getResultDescription(char16_t *buffer, int size)
{
    const QString text = describe(m_lastCode);
    const int code = textOut(buffer, size, text);
    trace(QStringLiteral("getResultDescription() = %1 -> %2").arg(code).arg(text));
    // The description follows the last result code, through describe.
    return code;
}

// --- link -------------------------------------------------------------------

int QFptrStandIn::getEnabled(int &enabled)
{
    return getInt("getEnabled", enabled, m_enabled ? 1 : 0);
}

int QFptrStandIn::setEnabled(int enabled)
{
    return call("setEnabled", QString::number(enabled), [&] {
        // Disabling always succeeds and never consults the location.
        if (!enabled) {
            m_enabled = false;
            return int(Ok);
        }
        // Enabling checks the applied settings, and a failed attempt leaves the register disabled.
        m_enabled = locationMatches();
        return m_enabled ? int(Ok) : int(NoLink);
    });
}

int QFptrStandIn::requestStatus()
{
    // Snapshot fields that requestStatus does not set, such as sum or docNumber, keep what the
    // last readRegister put there.
    return call("requestStatus", QString(), [&] {
        if (!linked())
            return int(NoLink);
        const QDateTime now = clock();
        m_snapshot.date = now.date();
        m_snapshot.time = now.time();
        m_snapshot.checkNumber = m_checkNumber;
        m_snapshot.serial = m_config.value(QStringLiteral("serial"), QStringLiteral("00106705"));
        m_snapshot.sessionOpened = m_sessionOpen ? 1 : 0;
        // Cover, drawer and paper state come from the configuration, read anew at each status
        // request.
        m_snapshot.cover = m_config.value(QStringLiteral("cover")).toInt();
        m_snapshot.drawer = m_config.value(QStringLiteral("drawer")).toInt();
        m_snapshot.paperOut = m_config.value(QStringLiteral("paperOut")).toInt();
        m_snapshot.model = m_config.value(QStringLiteral("model"), QStringLiteral("30")).toInt();
        return int(Ok);
    });
}

// --- modes ------------------------------------------------------------------

int QFptrStandIn::setDeviceMode(int mode)
{
    return call("setDeviceMode", QString::number(mode), [&] {
        // Only modes 0..4 are staged, and enterMode makes the staged mode current.
        if (mode < 0 || mode > 4)
            return int(BadValue);
        m_in.mode = mode;
        return int(Ok);
    });
}

int QFptrStandIn::setModePassword(const char16_t *password)
{
    // The password itself stays out of the trace.
    m_in.password = fromUtf16(password);
    // The password is kept before call runs, so it is stored even when a failure rule hits
    // setModePassword.
    return call("setModePassword", QStringLiteral("\"**\""), [] { return int(Ok); });
}

int QFptrStandIn::enterMode()
{
    return call("enterMode", QString(), [&] {
        if (!linked())
            return int(NoLink);
        // Checked against the configured password, or against a built-in default when none is
        // configured.
        if (m_in.password != m_config.value(QStringLiteral("password"), QStringLiteral("58")))
            return int(BadPassword);
        // While a receipt is open, only registration mode (1) may be entered.
        if (m_receipt.open && m_in.mode != 1)
            return int(ReceiptOpen);
        m_mode = m_in.mode;
        return int(Ok);
    });
}

// --- text -------------------------------------------------------------------

int QFptrStandIn::setText(const char16_t *text)
{
    return setString("setText", text, m_in.text);
}

int QFptrStandIn::printString()
{
    return call("printString", QString(), [&] {
        if (!linked())
            return int(NoLink);
        // A non-zero paperOut in the configuration makes every print fail with NoPaper.
        if (m_config.value(QStringLiteral("paperOut")).toInt())
            return int(NoPaper);
        print(m_in.text);
        return int(Ok);
    });
}

int QFptrStandIn::printStyledString()
{
    return call("printStyledString", QString(), [&] {
        if (!linked())
            return int(NoLink);
        if (m_config.value(QStringLiteral("paperOut")).toInt())
            return int(NoPaper);
        QString style;
        // Bold needs all three emphasis bits, and font 0 adds no mark, so plain text prints after
        // a single leading blank.
        if (m_in.emphasis == 7)
            style = QStringLiteral("[B]");
        if (m_in.font != 0)
            style += QStringLiteral("[F%1]").arg(m_in.font);
        print(style + QLatin1Char(' ') + m_in.text);
        return int(Ok);
    });
}

int QFptrStandIn::setFont(int font)
{
    return setInt("setFont", font, &m_in.font);
}

int QFptrStandIn::setEmphasisFlagA(int on)
{
    return setEmphasis("setEmphasisFlagA", 1, on);
}

int QFptrStandIn::setEmphasisFlagB(int on)
{
    return setEmphasis("setEmphasisFlagB", 2, on);
}

int QFptrStandIn::setEmphasisFlagC(int on)
{
    return setEmphasis("setEmphasisFlagC", 4, on);
}

int QFptrStandIn::setTextNumber(int number)
{
    return setInt("setTextNumber", number, &m_in.textNumber);
}

int QFptrStandIn::storeText()
{
    return call("storeText", QString(), [&] {
        // Texts are stored only in programming mode (4); openCheck reads number 118 as the
        // cashier's name.
        const int code = needMode(4);
        if (code == Ok)
            m_storedTexts.insert(m_in.textNumber, m_in.text);
        return code;
    });
}

int QFptrStandIn::printHeader()
{
    return linkedAction("printHeader", QStringLiteral("<клише>"));
}

// --- receipt ----------------------------------------------------------------

int QFptrStandIn::setCheckType(int type)
{
    return setInt("setCheckType", type, &m_in.checkType);
}

int QFptrStandIn::setCheckOption(int option)
{
    return setInt("setCheckOption", option);
}

int QFptrStandIn::openCheck()
{
    return call("openCheck", QString(), [&] {
        int code = needMode(1);
        if (code != Ok)
            return code;
        // A second openCheck fails instead of discarding the receipt in progress.
        if (m_receipt.open)
            return int(ReceiptOpen);
        if (sessionExpired())
            return int(SessionOver24Hours);
        // A receipt opens a closed session without advancing the session number; openSession
        // advances it.
        if (!m_sessionOpen) {
            m_sessionOpen = true;
            m_sessionOpenedAt = clock();
        }
        // Any receipt state left from before is reset, and the type comes from the staged check
        // type.
        m_receipt = Receipt();
        m_receipt.open = true;
        m_receipt.type = m_in.checkType;
        const QString cashier = m_storedTexts.value(118);
        print(QStringLiteral("ЧЕК %1").arg(m_receipt.type)
              + (cashier.isEmpty() ? QString() : QStringLiteral(" КАССИР ") + cashier));
        return int(Ok);
    });
}

int QFptrStandIn::closeCheck()
{
    return call("closeCheck", QString(), [&] {
        int code = needMode(1);
        if (code != Ok)
            return code;
        if (!m_receipt.open)
            return int(ReceiptClosed);
        // Half a kopeck of tolerance absorbs rounding: for a total of 100, a payment of 99.996
        // closes the receipt but 99.99 does not.
        if (m_receipt.paid + 0.005 < m_receipt.total)
            return int(PaymentTooSmall);
        const QDateTime now = clock();
        // Only a successful close advances the document, receipt and per-type counters.
        ++m_fdNumber;
        ++m_checkNumber;
        ++m_counts[m_receipt.type];
        m_fdDateTime = now;
        // A mark that looks random but is repeatable, spread over 32 bits.
        m_fiscalMark = double((quint64(m_fdNumber) * 2654435761u) & 0xFFFFFFFFu);
        // Register 14 accumulates the totals of sale receipts (type 1) only.
        if (m_receipt.type == 1)
            m_register14 = kopecks(m_register14 + m_receipt.total);
        print(QStringLiteral("ИТОГ %1").arg(number(m_receipt.total)));
        // Change prints only on overpayment: paid 150 on a total of 120.5 prints 29.5.
        if (m_receipt.paid > m_receipt.total)
            print(QStringLiteral("СДАЧА %1").arg(number(kopecks(m_receipt.paid - m_receipt.total))));
        print(QStringLiteral("ФД %1 ФП %2").arg(m_fdNumber).arg(number(m_fiscalMark)));
        m_receipt = Receipt();
        return int(Ok);
    });
}

int QFptrStandIn::cancelCheck()
{
    return call("cancelCheck", QString(), [&] {
        if (!linked())
            return int(NoLink);
        // Cancelling needs the link and an open receipt but no particular mode.
        if (!m_receipt.open)
            return int(NotInThisMode);
        m_receipt = Receipt();
        print(QStringLiteral("ЧЕК АННУЛИРОВАН"));
        return int(Ok);
    });
}

int QFptrStandIn::setItemName(const char16_t *name)
{
    return setString("setItemName", name, m_in.itemName);
}

int QFptrStandIn::setRegistrationKind(int kind)
{
    return setInt("setRegistrationKind", kind);
}

int QFptrStandIn::setReturnKind(int kind)
{
    return setInt("setReturnKind", kind);
}

int QFptrStandIn::setQuantity(double quantity)
{
    return setNumber("setQuantity", quantity, m_in.quantity);
}

int QFptrStandIn::setPrice(double price)
{
    return setNumber("setPrice", price, m_in.price);
}

int QFptrStandIn::setDepartment(int department)
{
    return setInt("setDepartment", department);
}

int QFptrStandIn::setTaxNumber(int tax)
{
    return setInt("setTaxNumber", tax);
}

int QFptrStandIn::setSum(double sum)
{
    return setNumber("setSum", sum, m_in.sum);
}

int QFptrStandIn::setDiscountTarget(int target)
{
    return setInt("setDiscountTarget", target, &m_in.discountTarget);
}

int QFptrStandIn::setDiscountKind(int kind)
{
    return setInt("setDiscountKind", kind);
}

int QFptrStandIn::applyDiscount()
{
    return call("applyDiscount", QString(), [&] {
        int code = needMode(1);
        if (code != Ok)
            return code;
        // A zero discount succeeds even with no receipt open.
        if (m_in.sum == 0)
            return int(Ok);
        if (!m_receipt.open)
            return int(ReceiptClosed);
        // The discount lowers the total: 100 less 10 leaves 90, and closeCheck then needs only 90
        // in payment.
        m_receipt.total = kopecks(m_receipt.total - m_in.sum);
        print(QStringLiteral("СКИДКА %1").arg(number(m_in.sum)));
        return int(Ok);
    });
}

int QFptrStandIn::registration(int checkType, const QString &title)
{
    int code = needMode(1);
    if (code != Ok)
        return code;
    if (sessionExpired())
        return int(SessionOver24Hours);
    // The first registration opens a receipt of its own type. On a receipt already open, the item
    // is added and the receipt keeps its type.
    if (!m_receipt.open) {
        m_receipt = Receipt();
        m_receipt.open = true;
        m_receipt.type = checkType;
        if (!m_sessionOpen) {
            m_sessionOpen = true;
            m_sessionOpenedAt = clock();
        }
    }
    // Quantity times price in kopecks: 3 × 33.333 adds 100 to the total.
    const double sum = kopecks(m_in.quantity * m_in.price);
    m_receipt.total = kopecks(m_receipt.total + sum);
    print(QStringLiteral("%1 %2 %3 x %4 = %5")
                  .arg(title, m_in.itemName, number(m_in.quantity), number(m_in.price), number(sum)));
    return int(Ok);
}

int QFptrStandIn::registerSale()
{
    return call("registerSale", QString(), [&] { return registration(1, QStringLiteral("ПРОДАЖА")); });
}

int QFptrStandIn::registerBuy()
{
    return call("registerBuy", QString(), [&] { return registration(4, QStringLiteral("ПОКУПКА")); });
}

int QFptrStandIn::registerReturn()
{
    return call("registerReturn", QString(),
                [&] { return registration(2, QStringLiteral("ВОЗВРАТ ПРОДАЖИ")); });
}

int QFptrStandIn::registerBuyReturn()
{
    return call("registerBuyReturn", QString(),
                [&] { return registration(5, QStringLiteral("ВОЗВРАТ ПОКУПКИ")); });
}

int QFptrStandIn::setPaymentType(int type)
{
    return setInt("setPaymentType", type, &m_in.paymentType);
}

int QFptrStandIn::registerPayment()
{
    return call("registerPayment", QString(), [&] {
        int code = needMode(1);
        if (code != Ok)
            return code;
        if (!m_receipt.open)
            return int(ReceiptClosed);
        // Payments add up over calls; closeCheck compares their sum with the total.
        m_receipt.paid = kopecks(m_receipt.paid + m_in.sum);
        print(QStringLiteral("ОПЛАТА %1 %2").arg(m_in.paymentType).arg(number(m_in.sum)));
        return int(Ok);
    });
}

// --- other operations ---------------------------------------------------------

int QFptrStandIn::registerCashIn()
{
    return call("registerCashIn", QString(), [&] {
        int code = needMode(1);
        // Cash in and out only print; no register value changes.
        if (code == Ok)
            print(QStringLiteral("ВНЕСЕНИЕ %1").arg(number(m_in.sum)));
        return code;
    });
}

int QFptrStandIn::registerCashOut()
{
    return call("registerCashOut", QString(), [&] {
        int code = needMode(1);
        if (code == Ok)
            print(QStringLiteral("ВЫПЛАТА %1").arg(number(m_in.sum)));
        return code;
    });
}

int QFptrStandIn::setReportType(int type)
{
    return setInt("setReportType", type, &m_in.reportType);
}

int QFptrStandIn::printReport()
{
    return call("printReport", QString(), [&] {
        if (!linked())
            return int(NoLink);
        // Refused while a receipt is open, before the mode is checked.
        if (m_receipt.open)
            return int(ReceiptOpen);
        switch (m_in.reportType) {
        case 1: // with clearing: closes the session
            if (m_mode != 3)
                return int(WrongMode);
            print(QStringLiteral("Z-ОТЧЕТ СМЕНА %1").arg(m_sessionNumber));
            // A Z-report on a closed session still prints but makes no fiscal document; the
            // session number advances only in openSession.
            if (m_sessionOpen) {
                m_sessionOpen = false;
                ++m_fdNumber;
                m_fdDateTime = clock();
            }
            return int(Ok);
        case 2:
        case 7:
            // Both the X-report and the sections report need mode 2.
            if (m_mode != 2)
                return int(WrongMode);
            print(m_in.reportType == 2 ? QStringLiteral("X-ОТЧЕТ") : QStringLiteral("ОТЧЕТ ПО СЕКЦИЯМ"));
            return int(Ok);
        default:
            return int(BadValue);
        }
    });
}

int QFptrStandIn::openSession()
{
    return call("openSession", QString(), [&] {
        if (!linked())
            return int(NoLink);
        // An open session cannot be opened again; a new session takes the next number and makes a
        // fiscal document.
        if (m_sessionOpen)
            return int(SessionAlreadyOpen);
        m_sessionOpen = true;
        m_sessionOpenedAt = clock();
        ++m_sessionNumber;
        ++m_fdNumber;
        m_fdDateTime = m_sessionOpenedAt;
        print(QStringLiteral("ОТКРЫТИЕ СМЕНЫ %1").arg(m_sessionNumber));
        return int(Ok);
    });
}

int QFptrStandIn::repeatDocument()
{
    return call("repeatDocument", QString(), [&] {
        if (!linked())
            return int(NoLink);
        // With no fiscal document made yet, there is nothing to repeat.
        if (m_fdNumber == 0)
            return int(NotInThisMode);
        print(QStringLiteral("КОПИЯ ФД %1").arg(m_fdNumber));
        return int(Ok);
    });
}

int QFptrStandIn::openDrawer()
{
    return linkedAction("openDrawer", QString());
}

int QFptrStandIn::beep()
{
    return linkedAction("beep", QString());
}

int QFptrStandIn::fullCut()
{
    return linkedAction("fullCut", QStringLiteral("--- отрезка ---"));
}

int QFptrStandIn::partialCut()
{
    return linkedAction("partialCut", QStringLiteral("--- частичная отрезка ---"));
}

// --- registers ----------------------------------------------------------------

int QFptrStandIn::setRegisterNumber(int number)
{
    return setInt("setRegisterNumber", number, &m_in.registerNumber);
}

int QFptrStandIn::setRegisterOption(int option)
{
    return setInt("setRegisterOption", option);
}

int QFptrStandIn::readRegister()
{
    return call("readRegister", QString(), [&] {
        if (!linked())
            return int(NoLink);
        // The register number chooses which snapshot fields are filled: sums for 12, 14 and 20,
        // the session's end for 18, the INN for 27, the last document for 51, and for 53 the
        // session number and the count of one receipt type.
        switch (m_in.registerNumber) {
        case 12:
            m_snapshot.sum = m_register12;
            return int(Ok);
        case 14:
            m_snapshot.sum = m_register14;
            return int(Ok);
        case 20:
            // 0 when no receipt is open.
            m_snapshot.sum = m_receipt.open ? m_receipt.total : 0;
            return int(Ok);
        case 18: {
            // The moment the open session runs out of its 24 hours.
            const QDateTime end = m_sessionOpenedAt.addSecs(kSessionLimitSeconds);
            m_snapshot.date = end.date();
            m_snapshot.time = end.time();
            return int(Ok);
        }
        case 27:
            m_snapshot.inn = m_config.value(QStringLiteral("inn"), QStringLiteral("7701234567"));
            return int(Ok);
        case 51:
            m_snapshot.docNumber = m_fdNumber;
            m_snapshot.date = m_fdDateTime.date();
            m_snapshot.time = m_fdDateTime.time();
            m_snapshot.fiscalMark = m_fiscalMark;
            return int(Ok);
        case 53:
            m_snapshot.docNumber = m_sessionNumber;
            // The count for the type staged by setCheckType; a type without a counter gives 0.
            m_snapshot.checkNumber = m_counts.value(m_in.checkType);
            return int(Ok);
        default:
            return int(BadRegister);
        }
    });
}

int QFptrStandIn::getRegisterSum(double &sum)
{
    return getNumber("getRegisterSum", sum, m_snapshot.sum);
}

int QFptrStandIn::getDocNumber(int &number)
{
    return getInt("getDocNumber", number, m_snapshot.docNumber);
}

int QFptrStandIn::getCheckNumber(int &number)
{
    return getInt("getCheckNumber", number, m_snapshot.checkNumber);
}

int QFptrStandIn::getDate(int &day, int &month, int &year)
{
    return call("getDate", QString(), [&] {
        // Reads the date that requestStatus or readRegister 18 or 51 left; an invalid date, such
        // as before any document exists, yields zeros.
        day = m_snapshot.date.day();
        month = m_snapshot.date.month();
        year = m_snapshot.date.year();
        m_traceValues = m_snapshot.date.toString(Qt::ISODate);
        return int(Ok);
    }, false);
}

int QFptrStandIn::getTime(int &hour, int &minute, int &second)
{
    return call("getTime", QString(), [&] {
        hour = m_snapshot.time.hour();
        minute = m_snapshot.time.minute();
        second = m_snapshot.time.second();
        m_traceValues = m_snapshot.time.toString(Qt::ISODate);
        return int(Ok);
    }, false);
}

int QFptrStandIn::getFiscalMark(double &mark)
{
    return getNumber("getFiscalMark", mark, m_snapshot.fiscalMark);
}

// --- status -------------------------------------------------------------------

int QFptrStandIn::getInn(char16_t *buffer, int size)
{
    // The INN is filled only by readRegister 27 and is empty before it.
    return getString("getInn", buffer, size, m_snapshot.inn);
}

int QFptrStandIn::getSerialNumber(char16_t *buffer, int size)
{
    return getString("getSerialNumber", buffer, size, m_snapshot.serial);
}

int QFptrStandIn::getSessionOpened(int &opened)
{
    return getInt("getSessionOpened", opened, m_snapshot.sessionOpened);
}

int QFptrStandIn::getCoverOpened(int &opened)
{
    return getInt("getCoverOpened", opened, m_snapshot.cover);
}

int QFptrStandIn::getDrawerOpened(int &opened)
{
    return getInt("getDrawerOpened", opened, m_snapshot.drawer);
}

int QFptrStandIn::getPaperOut(int &out)
{
    return getInt("getPaperOut", out, m_snapshot.paperOut);
}

int QFptrStandIn::getModelCode(int &model)
{
    return getInt("getModelCode", model, m_snapshot.model);
}

// --- fiscal tag ---------------------------------------------------------------

int QFptrStandIn::setTagNumber(int number)
{
    return setInt("setTagNumber", number, &m_in.tagNumber);
}

int QFptrStandIn::setTagType(int type)
{
    return setInt("setTagType", type, &m_in.tagType);
}

int QFptrStandIn::setTagValue(const char16_t *value)
{
    return setString("setTagValue", value, m_in.tagValue);
}

int QFptrStandIn::writeTag()
{
    return call("writeTag", QString(), [&] {
        if (!linked())
            return int(NoLink);
        // A later tag of the same number replaces the earlier value; writing needs only the link.
        m_tags.insert(m_in.tagNumber, m_in.tagValue);
        return int(Ok);
    });
}
