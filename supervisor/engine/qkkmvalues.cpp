/*
 * Keeps the cash register's money registers and status as parsed from control answers, and mirrors
 * them into kkmInfo.ini in the task folder. slotParseAnswer dispatches on the answer's command: a
 * register answer updates one money member, a not-cleared-sum answer updates that total, and a
 * status answer goes to parseStatus, which may in turn write task files asking for the not-cleared
 * sum, a Z report or a shift opening. Most paths end in slotExportToFileINI, which skips the write
 * while the file still holds the same values. Setting the object display-only stops every file it
 * would write.
 */
#include "qkkmvalues.h"

#include "osettings.h"
#include "qcontrolprotocol.h"
#include "taskfilewriter.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

// One row links a register id, as given in the answer's "idReg", to the member holding its sum and
// to its key under kkm_registers in the exported file.
struct MoneyRegister
{
    int id;
    qint64 QKkmValues::*member;
    const char *key;
};

// The order of the rows is also the order of the values in the Answers line written by
// slotExportToFile.
const MoneyRegister moneyRegisters[] = {
    {193, &QKkmValues::regMoneySale, "section_1_sale"},
    {195, &QKkmValues::regMoneySaleReturn, "section_1_sale_return"},
    {197, &QKkmValues::regMoneyCredit, "section_2_sale"},
    {199, &QKkmValues::regMoneyCreditReturn, "section_2_sale_return"},
    {205, &QKkmValues::regMoneyCard, "section_3_sale"},
    {207, &QKkmValues::regMoneyCardReturn, "section_3_sale_return"},
    {201, &QKkmValues::regMoneyTara, "section_4_sale"},
    {203, &QKkmValues::regMoneyTaraReturn, "section_4_sale_return"},
};

// Device modes of the status answer.
constexpr int modeSessionExpired = 3; // shift open for more than 24 hours
// Mode 4 alone marks a closed shift for parseStatus; mode 3 with automatic Z reports asks for a Z
// report and a new shift.
constexpr int modeSessionClosed = 4;

// A missing or non-numeric attribute gives 0, never an error; "12a" gives 0 as well.
qint32 intAttribute(const QMap<QString, QString> &values, const QString &name)
{
    bool ok = false;
    const qint32 value = values.value(name).toInt(&ok, 10);
    return ok ? value : 0;
}

// Sums may pass the 32-bit range (over 21 million roubles in kopecks).
qint64 sumAttribute(const QMap<QString, QString> &values, const QString &name)
{
    bool ok = false;
    const qint64 value = values.value(name).toLongLong(&ok, 10);
    return ok ? value : 0;
}

// Kopecks to roubles with at most six significant digits: 150050 gives "1500.5", while 12345678
// gives "123457".
QString roubles(qint64 kopecks)
{
    return QString::number(double(kopecks) / 100, 'g', 6);
}

} // namespace

const QString QKkmValues::zReportTask = QStringLiteral("autoZReport.txt");
const QString QKkmValues::openSessionTask = QStringLiteral("autoSessionOpen.txt");
const QString QKkmValues::openSessionCheckTask = QStringLiteral("autoSessionOpen2.txt");

QKkmValues::QKkmValues(QString path, QObject *parent)
    : QObject(parent)
    , path(path)
{
}

void QKkmValues::setDisplayOnly(bool displayOnly)
{
    isDisplayOnly = displayOnly;
}

void QKkmValues::clear()
{
    for (const MoneyRegister &reg : moneyRegisters)
        this->*reg.member = 0;
    // These two become -1 rather than 0; currentDocNumber goes back to 0, so the next status with
    // any other number asks for a register update.
    notClearedSumma = -1;
    lastClosedSession = -1;
    currentDocNumber = 0;
}

qint64 QKkmValues::totalMoney() const
{
    // The net of each sale/return pair, summed: sales 1000, sale returns 200 and card 500 give
    // 1300.
    return (regMoneySale - regMoneySaleReturn) + (regMoneyCredit - regMoneyCreditReturn)
        + (regMoneyTara - regMoneyTaraReturn) + (regMoneyCard - regMoneyCardReturn);
}

QString QKkmValues::summary() const
{
    return QStringLiteral("В кассе НАЛИЧНЫМИ %1, КРЕДИТОМ %2, ТАРОЙ %3, КАРТАМИ %4. ВСЕГО = %5")
        .arg(roubles(regMoneySale - regMoneySaleReturn),
             roubles(regMoneyCredit - regMoneyCreditReturn),
             roubles(regMoneyTara - regMoneyTaraReturn),
             roubles(regMoneyCard - regMoneyCardReturn),
             roubles(totalMoney()));
}

void QKkmValues::slotParseAnswer(QDomDocument ans)
{
    qDebug() << "void QKkmValues::slotParseAnswer(QDomDocument)";
    // An empty answer marks the register off line and rewrites the file with that state, the other
    // values unchanged.
    if (ans.isNull() || ans.documentElement().isNull()) {
        isOnline = false;
        slotExportToFileINI();
        return;
    }
    const ControlAnswer answer = QControlProtocol::parseAnswer(ans);
    const bool failed = answer.outcome != ControlAnswer::Outcome::Done;
    // A failed answer of any command zeroes the money registers and resets the counters; a failed
    // status answer is still passed to parseStatus below.
    if (failed)
        clear();

    // One getMoneyReg answer carries one register, so the summary emitted after each shows every
    // register received since the last clear.
    if (answer.command == QLatin1String("getMoneyReg") && !failed) {
        parseRegister(answer.attributes);
        emit sigRegistryUpdated(summary());
        slotExportToFileINI();
    } else if (answer.command == QLatin1String("GetNotClearedSumma") && !failed) {
        notClearedSumma = sumAttribute(answer.attributes, QStringLiteral("Value"));
        slotExportToFileINI();
    } else if (answer.command == QLatin1String("getDeviceStatus")) {
        parseStatus(ans, answer.attributes);
    }
}

void QKkmValues::parseRegister(const Attributes &values)
{
    // An unknown id, or a missing "idReg" read as 0, matches no row and changes nothing.
    const int id = intAttribute(values, QStringLiteral("idReg"));
    for (const MoneyRegister &reg : moneyRegisters) {
        if (reg.id == id)
            this->*reg.member = sumAttribute(values, QStringLiteral("Value"));
    }
}

void QKkmValues::parseStatus(const QDomDocument &ans, const Attributes &values)
{
    // The whole answer is kept as XML text, indented by one space, for the export and the status
    // file.
    kkmStatus = ans.toString(1);
    lastClosedSession = intAttribute(values, QStringLiteral("numberLastClousedSession"));
    const qint64 docNumber = intAttribute(values, QStringLiteral("currentDocNumber"));
    // A changed document number means new documents since the last status, so the money registers
    // are asked for again; after clear() any number but 0 triggers this.
    if (docNumber != currentDocNumber)
        emit sigNeedUpdateRegisters();
    currentDocNumber = docNumber;
    isOnline = intAttribute(values, QStringLiteral("isOnline")) != 0;

    // Mode 4 is a closed shift on every register; registers that report
    // "isSessionOpen" (ATOL) also tell it in the other modes.
    const int mode = intAttribute(values, QStringLiteral("modeFR"));
    // An "isSessionOpen" of 0, or one that cannot be read, counts as a closed shift.
    if (mode == modeSessionClosed)
        isSessionClosed = true;
    else if (values.contains(QStringLiteral("isSessionOpen")))
        isSessionClosed = intAttribute(values, QStringLiteral("isSessionOpen")) == 0;
    else
        isSessionClosed = false;

    // A record built here reads the settings file now, so a changed isOldFR or isAutoZReport
    // applies from the next status.
    const OSettings settings;
    // The not-cleared sum is asked for only with a reachable register, a closed shift and isOldFR
    // off.
    if (isOnline && isSessionClosed && !settings.isOldFR)
        slotSendReqNotClearedSumma();
    // The status is exported before any automatic task is written.
    slotExportToFileINI();
    if (settings.isAutoZReport) {
        // An expired shift is closed with a Z report and a new one opened; a closed shift is only
        // opened. The task files are written again at each such status answer.
        if (mode == modeSessionExpired) {
            slotSendZReport();
            slotSendOpenSession();
        } else if (mode == modeSessionClosed) {
            slotSendOpenSession();
        }
    }
}

void QKkmValues::setRegMoneySale(quint64 value) { regMoneySale = qint64(value); }
void QKkmValues::setRegMoneySaleReturn(quint64 value) { regMoneySaleReturn = qint64(value); }
void QKkmValues::setRegMoneyCredit(quint64 value) { regMoneyCredit = qint64(value); }
void QKkmValues::setRegMoneyCreditReturn(quint64 value) { regMoneyCreditReturn = qint64(value); }
void QKkmValues::setRegMoneyCard(quint64 value) { regMoneyCard = qint64(value); }
void QKkmValues::setRegMoneyCardReturn(quint64 value) { regMoneyCardReturn = qint64(value); }
void QKkmValues::setRegMoneyTara(quint64 value) { regMoneyTara = qint64(value); }
void QKkmValues::setRegMoneyTaraReturn(quint64 value) { regMoneyTaraReturn = qint64(value); }
void QKkmValues::setNotClearedsumma(quint64 value) { notClearedSumma = qint64(value); }
void QKkmValues::setKkmStatus(QString str) { kkmStatus = str; }

QKkmValues::ExportEntries QKkmValues::exportEntries() const
{
    // Keys are "group/name" paths, which QSettings writes as INI sections:
    // "kkm_registers/section_1_sale" lands under [kkm_registers].
    ExportEntries entries;
    const QString registers = QStringLiteral("kkm_registers/");
    for (const MoneyRegister &reg : moneyRegisters)
        entries.append({registers + QLatin1String(reg.key), this->*reg.member});
    const QString info = QStringLiteral("kkm_info/");
    entries.append({info + QStringLiteral("is_online"), isOnline});
    entries.append({info + QStringLiteral("is_session_closed"), isSessionClosed});
    entries.append({info + QStringLiteral("not_cleared_summa"), notClearedSumma});
    entries.append({info + QStringLiteral("last_closed_sid"), lastClosedSession});
    entries.append({info + QStringLiteral("status_xml"), kkmStatus});
    entries.append({info + QStringLiteral("last_doc_number"), currentDocNumber});
    return entries;
}

// The file is written again after every status answer, every few seconds
// while the register is off line. Rewriting the same values would make the
// disk wait each time, so the file is left alone while it still holds what
// was last written into it.
bool QKkmValues::isExportCurrent(const QString &fileName, const ExportEntries &entries) const
{
    const QFileInfo file(fileName);
    // The size and modification time catch a file changed or replaced since the last write, which
    // is then written again.
    return exported.fileName == fileName && exported.entries == entries && file.exists()
        && file.size() == exported.size && file.lastModified() == exported.modified;
}

void QKkmValues::slotExportToFileINI()
{
    if (isDisplayOnly)
        return;
    QDir().mkpath(path);
    const QString fileName = QDir(path).filePath(QStringLiteral("kkmInfo.ini"));
    ExportEntries entries = exportEntries();
    if (isExportCurrent(fileName, entries))
        return;
    {
        QSettings file(fileName, QSettings::IniFormat);
        for (const auto &entry : qAsConst(entries))
            file.setValue(entry.first, entry.second);
        file.sync();
        if (file.status() != QSettings::NoError) {
            qWarning() << "Не могу записать файл" << file.fileName();
            // A failed write forgets the last export, so the next call tries again even with the
            // same values.
            exported = {};
            return;
        }
    }
    const QFileInfo written(fileName);
    // What was written, with the file's size and time after the write, is the reference for
    // isExportCurrent.
    exported = {fileName, std::move(entries), written.size(), written.lastModified()};
}

bool QKkmValues::writeTaskFile(const QString &name, const QByteArray &content) const
{
    if (isDisplayOnly)
        return false;
    // False in display-only mode; otherwise the writer's own result.
    return TaskFileWriter::write(QDir(path).filePath(name), content);
}

void QKkmValues::slotSendReqNotClearedSumma()
{
    writeTaskFile(QStringLiteral("kkmStatus.txt"), "a;");
}

void QKkmValues::slotSendZReport()
{
    writeTaskFile(zReportTask, "z;");
}

void QKkmValues::slotSendOpenSession()
{
    // The check task is written only when the opening task was, so it never goes out alone.
    if (writeTaskFile(openSessionTask, "open_session;"))
        writeTaskFile(openSessionCheckTask,
                      QStringLiteral("b;Контроль открытия смены;\ng;\n").toUtf8());
}

void QKkmValues::slotExportToFile()
{
    if (isDisplayOnly)
        return;
    const QDir answers(QDir(path).filePath(QStringLiteral("Answers")));
    answers.mkpath(QStringLiteral("."));
    QString line;
    // One line of the eight register sums in table order, each followed by ";", then the
    // not-cleared sum, e.g. "1000;0;0;0;500;0;0;0;-1", in the local 8-bit encoding.
    for (const MoneyRegister &reg : moneyRegisters)
        line += QString::number(this->*reg.member) + QLatin1Char(';');
    line += QString::number(notClearedSumma);
    TaskFileWriter::write(answers.filePath(QStringLiteral("kkmInfo.ini")), line.toLocal8Bit());
}

void QKkmValues::slotExportToFileStatus()
{
    if (isDisplayOnly)
        return;
    const QDir answers(QDir(path).filePath(QStringLiteral("Answers")));
    // Unlike slotExportToFile, this does not create the Answers folder; without it the status file
    // is skipped and the missing folder logged.
    if (!answers.exists()) {
        qWarning() << "Нет папки" << answers.path();
        return;
    }
    TaskFileWriter::write(answers.filePath(QStringLiteral("kkmStatus.txt")), kkmStatus.toUtf8());
}
