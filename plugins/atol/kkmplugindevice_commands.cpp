// The device commands of the ATOL plug-in: each one is a log line, the link
// check, an optional mode entry and a fixed sequence of driver calls whose
// last result becomes the answer.

#include "kkmplugindevice.h"

#include "fptrinterface.h"
#include "qatoltext.h"

#include <QDebug>
#include <QThread>

namespace {

// Device modes of the driver.
constexpr int kNoMode = -1;
// Mode numbers passed to enterMode; kNoMode above is the runCommand value that skips mode entry
// altogether.
constexpr int kModeRegistration = 1;
constexpr int kModeReports = 2;
constexpr int kModeReportWithClearing = 3;
constexpr int kModeProgramming = 4;

// Report types and the time the register needs to print them before its
// result can be read.
constexpr int kReportZ = 1;
constexpr int kReportX = 2;
constexpr int kReportSections = 7;
// The waits run inside the driver sequence, before the result is read, and block the calling
// thread that long; the sections report waits for nothing.
constexpr unsigned long kXReportWaitMs = 3000;
constexpr unsigned long kZReportWaitMs = 5000;

// Registers read by the commands.
constexpr int kRegisterSessionTotal = 12;
// Register 14 less register 12 gives the non-cleared sum in getNotClearedSumma; 20 is read by
// subTotal, 51 by the two fiscal-document queries and 53, together with a receipt type, by the
// receipt-counter queries.
constexpr int kRegisterGrandTotal = 14;
constexpr int kRegisterSubTotal = 20;
constexpr int kRegisterLastDocument = 51;
constexpr int kRegisterReceiptCounters = 53;

// The text that holds the cashier's name, and the fiscal tag of SetTLV.
constexpr int kCashierTextNumber = 118;
// setTLV always writes this tag number with this tag type, whatever tag and length its caller
// passes.
constexpr int kTlvTagNumber = 1008;
constexpr int kTlvTagType = 5;

// The split marker of printTextLineLong, matched case-sensitively.
const QString lineBreakMarker = QStringLiteral("#kkm_br#");
const QString notSupported = QStringLiteral("Команда не поддерживается");

double money(qint64 kopecks)
{
    // Kopecks become the driver's whole units as a double: 1999 becomes 19.99.
    return double(kopecks) / 100.0;
}

double pieces(qint64 thousandths)
{
    // Thousandths become pieces: 1500 becomes 1.5, and 1 becomes 0.001.
    return double(thousandths) / 1000.0;
}

// A register sum in kopecks: rounded, never cut, so that 0.29 stays 29.
qint64 kopecksOf(double sum)
{
    // Trace: in double arithmetic 0.29 * 100.0 is 28.999999999999996; a plain cast would give 28,
    // while qRound64 gives 29.
    return qRound64(sum * 100.0);
}

} // namespace

QDomDocument KkmPluginDevice::noLinkAnswer(const QString &command, const Attributes &attributes)
{
    // Every command whose checkLink fails answers through here, so each such failure leaves
    // state.isOnline false until other code sets it again.
    state.isOnline = false;
    return QControlProtocol::answer(QString::number(QKkmShtrih_State::CodeInterfaceError),
                                    QStringLiteral("Нет связи"), command, attributes);
}

QDomDocument KkmPluginDevice::runCommand(const QString &logLine, const QString &command, int mode,
                                         const std::function<void()> &sequence,
                                         const std::function<Attributes()> &afterResult)
{
    // The order is log line, link check, mode entry, then sequence; when the link check fails, no
    // mode is entered and no driver call of the command runs.
    qCritical().noquote() << logLine;
    if (checkLink() != 0)
        return noLinkAnswer(command);
    if (mode != kNoMode)
        enterMode(mode);
    sequence();
    // The result is read right after the sequence and before afterResult, so driver calls made in
    // afterResult, such as clearing print flags, cannot replace the command's answer code.
    const Result result = lastResult();
    // Attributes from afterResult join the answer; without an afterResult the answer has none.
    const Attributes attributes = afterResult ? afterResult() : Attributes();
    // Only commands that got past the link check stamp lastExchange; the no-link path above leaves
    // it as it was.
    lastExchange = now();
    return QControlProtocol::answer(QString::number(result.code), result.text, command, attributes);
}

QDomDocument KkmPluginDevice::unsupported(const char *logLine, const QString &code,
                                          const QString &command)
{
    // A null logLine logs nothing, as openSessionFN and startDoCorrectionCheck pass; the caller's
    // code goes out unchanged with the fixed not-supported text, and no driver call is made.
    if (logLine)
        qCritical() << logLine;
    return QControlProtocol::answer(code, notSupported, command);
}

QDomDocument KkmPluginDevice::beep()
{
    return runCommand(QStringLiteral("Команда <ГУДОК>"), QStringLiteral("Beep"), kNoMode,
                      [this] { driver->beep(); });
}

QDomDocument KkmPluginDevice::getMoneyReg(qint64)
{
    return unsupported("Команда <ЗАПРОС ДЕНЕЖНОГО РЕГИСТРА>", QStringLiteral("-199"),
                       QStringLiteral("getMoneyReg"));
}

QDomDocument KkmPluginDevice::getOperReg(qint64)
{
    return unsupported("Команда <ЗАПРОС ОПЕРАЦИОННОГО РЕГИСТРА>", QStringLiteral("-199"),
                       QStringLiteral("getOperReg"));
}

QDomDocument KkmPluginDevice::cutCheck(bool fullCut)
{
    // No mode is entered; fullCut alone picks between the full and the partial cut.
    return runCommand(QStringLiteral("Команда <ОБРЕЗКА ЧЕКА>"), QStringLiteral("CutCheck"), kNoMode,
                      [this, fullCut] { fullCut ? driver->fullCut() : driver->partialCut(); });
}

QDomDocument KkmPluginDevice::feedDocument(qint8 lines, int)
{
    const QString command = QStringLiteral("FeedDocument");
    qCritical() << "Команда <ПРОТЯЖКА>";
    if (checkLink() != 0)
        return noLinkAnswer(command);
    // The empty text is set once; each printString in the loop prints it again as a blank line.
    // The docType argument is not used.
    driver->setText(u"");
    Result result;
    // Each fed line is an empty printed line; the first failure ends the feed.
    for (int line = 0; line < lines; ++line) {
        driver->printString();
        result = lastResult();
        if (result.code != 0)
            break;
    }
    lastExchange = now();
    return QControlProtocol::answer(QString::number(result.code), result.text, command);
}

QDomDocument KkmPluginDevice::report(const QString &logLine, const QString &command, int mode,
                                     int reportType, unsigned long printWaitMs)
{
    // The report type and wait are captured by copy; runCommand calls the sequence before it
    // returns.
    return runCommand(logLine, command, mode, [this, reportType, printWaitMs] {
        driver->setReportType(reportType);
        driver->printReport();
        // The result means something only once the register has printed.
        QThread::msleep(printWaitMs);
    });
}

QDomDocument KkmPluginDevice::xReport()
{
    // The X report runs in the reports mode and the Z report in the mode with clearing; both go
    // through report above.
    return report(QStringLiteral("Команда <X-ОТЧЕТ>"), QStringLiteral("XReport"), kModeReports, kReportX,
                  kXReportWaitMs);
}

QDomDocument KkmPluginDevice::zReport()
{
    return report(QStringLiteral("Команда <Z-ОТЧЕТ>"), QStringLiteral("ZReport"), kModeReportWithClearing,
                  kReportZ, kZReportWaitMs);
}

QDomDocument KkmPluginDevice::sectionsReport()
{
    return report(QStringLiteral("Команда <ОТЧЕТ ПО СЕКЦИЯМ>"), QStringLiteral("SectionsReport"), kModeReports,
                  kReportSections, 0);
}

QDomDocument KkmPluginDevice::cashIn(qint64 sum)
{
    return runCommand(QStringLiteral("Команда <ВНЕСЕНИЕ ДЕНЕЖНЫХ СРЕДСТВ В КАССУ>"),
                      QStringLiteral("CashIn"), kModeRegistration, [this, sum] {
                          // setSum takes whole units: cashIn(150000) sends 1500.0.
                          driver->setSum(money(sum));
                          driver->registerCashIn();
                      });
}

QDomDocument KkmPluginDevice::cashOut(qint64 sum)
{
    return runCommand(QStringLiteral("Команда <ИЗЪЯТИЕ ДЕНЕЖНЫХ СРЕДСТВ ИЗ КАССЫ>"),
                      QStringLiteral("CashOut"), kModeRegistration, [this, sum] {
                          driver->setSum(money(sum));
                          driver->registerCashOut();
                      });
}

QDomDocument KkmPluginDevice::getNotClearedSumma()
{
    // Both totals are locals captured by reference in the two lambdas, which works because
    // runCommand calls the sequence and afterResult before it returns.
    double grandTotal = 0;
    double sessionTotal = 0;
    return runCommand(
            QStringLiteral("Команда <ЗАПРОС НЕОБНУЛЯЕМОЙ СУММЫ>"), QStringLiteral("GetNotClearedSumma"),
            kNoMode,
            [&] {
                driver->setRegisterNumber(kRegisterGrandTotal);
                // The register option is set once and stays in force for the second read as well.
                driver->setRegisterOption(0);
                driver->readRegister();
                driver->getRegisterSum(grandTotal);
                driver->setRegisterNumber(kRegisterSessionTotal);
                driver->readRegister();
                driver->getRegisterSum(sessionTotal);
            },
            [&] {
                // Each total is rounded to kopecks before subtracting: 1234.56 and 100.10 give
                // 123456 - 10010 = 113446.
                const qint64 value = kopecksOf(grandTotal) - kopecksOf(sessionTotal);
                return Attributes {{QStringLiteral("Value"), QString::number(value)}};
            });
}

QDomDocument KkmPluginDevice::registration(const QString &logLine, const QString &command,
                                           bool isReturn, int (FptrInterface::*registerCall)(),
                                           const QString &text, qint64 quantity, qint64 price,
                                           qint8 group, qint8 tax1)
{
    // All parameters are captured by reference; the sequence runs before registration returns.
    // Only tax1 reaches the driver, as the four callers drop tax2 to tax4.
    return runCommand(logLine, command, kModeRegistration, [&] {
        // A return names its kind first and gives the tax before the
        // discount target; the register expects the two orders as they are.
        if (isReturn)
            driver->setReturnKind(0);
        driver->setItemName(toDriver(text));
        driver->setRegistrationKind(1);
        // Quantity comes in thousandths and price in kopecks: quantity 2500 and price 4990 give
        // 2.5 pieces at 49.9.
        driver->setQuantity(pieces(quantity));
        driver->setPrice(money(price));
        driver->setDepartment(group);
        if (isReturn) {
            driver->setTaxNumber(tax1);
            driver->setDiscountTarget(0);
        } else {
            driver->setDiscountTarget(0);
            driver->setTaxNumber(tax1);
        }
        // A zero-sum discount is applied before every registration call, using the discount target
        // set just above.
        driver->setSum(0.0);
        driver->applyDiscount();
        (driver->*registerCall)();
    });
}

QDomDocument KkmPluginDevice::sale(const QString &text, qint64 quantity, qint64 price, qint8 group,
                                   qint8 tax1, qint8, qint8, qint8)
{
    // Sale and buy share the non-return order of calls; returnSale and returnBuy below take the
    // return order, each with its own driver call.
    return registration(QStringLiteral("Команда <ПРОДАЖА>"), QStringLiteral("Sale"), false,
                        &FptrInterface::registerSale, text, quantity, price, group, tax1);
}

QDomDocument KkmPluginDevice::buy(const QString &text, qint64 quantity, qint64 price, qint8 group,
                                  qint8 tax1, qint8, qint8, qint8)
{
    return registration(QStringLiteral("Команда <ПОКУПКА> Buy"), QStringLiteral("Buy"), false,
                        &FptrInterface::registerBuy, text, quantity, price, group, tax1);
}

QDomDocument KkmPluginDevice::returnSale(const QString &text, qint64 quantity, qint64 price,
                                         qint8 group, qint8 tax1, qint8, qint8, qint8)
{
    return registration(QStringLiteral("Команда <ВОЗВРАТ ПРОДАЖИ>"), QStringLiteral("ReturnSale"), true,
                        &FptrInterface::registerReturn, text, quantity, price, group, tax1);
}

QDomDocument KkmPluginDevice::returnBuy(const QString &text, qint64 quantity, qint64 price,
                                        qint8 group, qint8 tax1, qint8, qint8, qint8)
{
    return registration(QStringLiteral("Команда <ВОЗВРАТ ПОКУПКИ>"), QStringLiteral("ReturnBuy"), true,
                        &FptrInterface::registerBuyReturn, text, quantity, price, group, tax1);
}

QDomDocument KkmPluginDevice::closeCheck(qint64 cash, const QString &, qint16 discount, qint64 sum2,
                                         qint64 sum3, qint64 sum4, qint8 tax1, qint8, qint8, qint8)
{
    return runCommand(QStringLiteral("Команда <ЗАКРЫТЬ ЧЕК>"), QStringLiteral("CloseCheck"),
                      kModeRegistration, [&] {
                          // The tax number is set whether or not a discount follows.
                          driver->setTaxNumber(tax1);
                          // The discount arrives in kopecks like the payments; zero skips the
                          // discount calls altogether.
                          if (discount != 0) {
                              driver->setSum(money(discount));
                              driver->setDiscountTarget(1);
                              driver->setDiscountKind(0);
                              driver->applyDiscount();
                          }
                          // Payment types 0..3: cash, then the three others.
                          const qint64 payments[] = {cash, sum2, sum3, sum4};
                          // Zero payments are skipped: cash 50000 with sum3 2000 registers two
                          // payments, 500.0 as type 0 and 20.0 as type 2; with all four zero,
                          // closeCheck runs with no payment registered.
                          for (int type = 0; type < 4; ++type) {
                              if (payments[type] == 0)
                                  continue;
                              driver->setSum(money(payments[type]));
                              driver->setPaymentType(type);
                              driver->registerPayment();
                          }
                          driver->closeCheck();
                      });
}

QDomDocument KkmPluginDevice::discountCheck(qint64 sum, const QString &, qint8, qint8, qint8, qint8)
{
    return runCommand(QStringLiteral("Команда <СКИДКА ПО ЧЕКУ>"), QStringLiteral("DiscountCheck"),
                      kModeRegistration, [this, sum] {
                          // The same discount calls as in closeCheck: target 1, kind 0, with the
                          // sum converted from kopecks.
                          driver->setSum(money(sum));
                          driver->setDiscountTarget(1);
                          driver->setDiscountKind(0);
                          driver->applyDiscount();
                      });
}

QDomDocument KkmPluginDevice::cancelCheck()
{
    // No mode is entered first; the cancel runs in whatever mode the register is in.
    return runCommand(QStringLiteral("Команда <ОТМЕНА ЧЕКА>"), QStringLiteral("ChancelCheck"), kNoMode,
                      [this] { driver->cancelCheck(); });
}

QDomDocument KkmPluginDevice::subTotal()
{
    // The register sum comes back in whole units and goes out in Money as kopecks: 12.34 becomes
    // 1234.
    double sum = 0;
    return runCommand(
            QStringLiteral("Команда <ПОЛУЧИТЬ НАКОПЛЕНИЕ ПО ЧЕКУ>"), QStringLiteral("SubTotal"), kNoMode,
            [&] {
                driver->setRegisterNumber(kRegisterSubTotal);
                driver->readRegister();
                driver->getRegisterSum(sum);
            },
            [&] { return Attributes {{QStringLiteral("Money"), QString::number(kopecksOf(sum))}}; });
}

QDomDocument KkmPluginDevice::repeatDocument()
{
    return runCommand(QStringLiteral("Команда <ПОВТОР ПОСЛЕДНЕГО ДОКУМЕНТА>"),
                      QStringLiteral("RepeatDocument"), kNoMode, [this] { driver->repeatDocument(); });
}

QDomDocument KkmPluginDevice::continuePrint()
{
    return unsupported("Команда <ПРОДОЛЖИТЬ ПЕЧАТЬ>", QStringLiteral("0"), QStringLiteral("ContinuePrint"));
}

QDomDocument KkmPluginDevice::printTextLineBold(const QString &text, int)
{
    return runCommand(
            QStringLiteral("Команда <ПЕЧАТЬ СТРОКИ BOLD>"), QStringLiteral("PrintTextLineBold"), kNoMode,
            [&] {
                // The three emphasis flags are set for this line only; afterResult clears them
                // after the result is read, so they are back at 0 for the next command.
                driver->setEmphasisFlagA(1);
                driver->setEmphasisFlagB(1);
                driver->setEmphasisFlagC(1);
                driver->setText(toDriver(text));
                driver->printStyledString();
            },
            [this] {
                driver->setEmphasisFlagA(0);
                driver->setEmphasisFlagB(0);
                driver->setEmphasisFlagC(0);
                return Attributes();
            });
}

QDomDocument KkmPluginDevice::printTextLine(const QString &text, int)
{
    return runCommand(QStringLiteral("Команда <ПЕЧАТЬ СТРОКИ>"), QStringLiteral("PrintTextLine"), kNoMode,
                      [&] {
                          driver->setText(toDriver(text));
                          driver->printString();
                      });
}

QDomDocument KkmPluginDevice::printTextLineLong(const QString &text, int)
{
    const QString command = QStringLiteral("PrintTextLineLong");
    qCritical() << "Команда <ПЕЧАТЬ ТЕКСТА>";
    if (checkLink() != 0)
        return noLinkAnswer(command);
    Result result;
    // Empty parts are kept: two markers in a row print an empty line.
    const QStringList lines = text.split(lineBreakMarker, Qt::KeepEmptyParts, Qt::CaseSensitive);
    for (const QString &line : lines) {
        driver->setText(toDriver(line));
        driver->printString();
        result = lastResult();
        // The first failing line ends the print at once with that line's code and leaves
        // lastExchange unchanged; on success the answer holds the last line's result.
        if (result.code != 0)
            return QControlProtocol::answer(QString::number(result.code), result.text, command);
    }
    lastExchange = now();
    qCritical() << "Команда <ПЕЧАТЬ ТЕКСТА> finished";
    return QControlProtocol::answer(QString::number(result.code), result.text, command);
}

QDomDocument KkmPluginDevice::openCashBox(quint8)
{
    return runCommand(QStringLiteral("Команда <ОТКРЫТЬ ДЕНЕЖНЫЙ ЯЩИК>"), QStringLiteral("OpenCashBox"),
                      kNoMode, [this] { driver->openDrawer(); });
}

QDomDocument KkmPluginDevice::printTextLineFont(const QString &text, int, quint8 font)
{
    // The font number stands between blanks, as every value in a log line.
    return runCommand(
            QStringLiteral("Команда <ПЕЧАТЬ СТРОКИ ЗАДАННЫМ ШРИФТОМ # %1 >").arg(font),
            QStringLiteral("PrintTextLineFont"), kNoMode,
            [&] {
                // The font stays set only through this print; afterResult puts 0 back after the
                // answer's result has been read.
                driver->setFont(font);
                driver->setText(toDriver(text));
                driver->printStyledString();
            },
            [this] {
                driver->setFont(0);
                return Attributes();
            });
}

QDomDocument KkmPluginDevice::loadImageLine(quint8, const QByteArray &)
{
    return unsupported("Команда <ЗАГРУЗКА СТРОКИ ИЗОБРАЖЕНИЯ>", QStringLiteral("0"),
                       QStringLiteral("LoadImageLine"));
}

QDomDocument KkmPluginDevice::printImage(quint8, quint8)
{
    return unsupported("Команда <ПЕЧАТЬ ИЗОБРАЖЕНИЯ>", QStringLiteral("0"), QStringLiteral("PrintImage"));
}

QDomDocument KkmPluginDevice::openSession()
{
    return runCommand(QStringLiteral("Команда <ОТКРЫТЬ СМЕНУ>"), QStringLiteral("OpenSession"), kNoMode,
                      [this] { driver->openSession(); });
}

QDomDocument KkmPluginDevice::openSessionFN()
{
    return unsupported(nullptr, QStringLiteral("0"), QStringLiteral("OpenSessionFN"));
}

QDomDocument KkmPluginDevice::setTLV(quint16, quint16, const QByteArray &value)
{
    const QString command = QStringLiteral("SetTLV");
    // The link check runs before the log line here, so an unreachable register logs nothing for
    // this command.
    if (checkLink() != 0)
        return noLinkAnswer(command);
    qCritical() << "Команда <Передать произвольную TLV структуру>";
    // The value is taken up to its first zero byte or its end, whichever comes first: bytes a, b,
    // c, 0, x, y, z give "abc".
    const QString tagValue = QString::fromUtf8(value.constData(), qstrnlen(value.constData(), value.size()));
    driver->setEnabled(1);
    driver->setTagNumber(kTlvTagNumber);
    driver->setTagType(kTlvTagType);
    driver->setTagValue(toDriver(tagValue));
    driver->writeTag();
    const Result result = lastResult();
    lastExchange = now();
    return QControlProtocol::answer(QString::number(result.code), result.text, command);
}

QDomDocument KkmPluginDevice::startDoCorrectionCheck()
{
    return unsupported(nullptr, QStringLiteral("0"), QStringLiteral("StartDoCorrectionCheck"));
}

QDomDocument KkmPluginDevice::correctionCheck(qint64, int)
{
    return unsupported("Команда <Чек коррекции>", QStringLiteral("-199"), QStringLiteral("CorrectionCheck"));
}

QDomDocument KkmPluginDevice::openCheck(const QString &cashierName, int kind)
{
    // The cashier's name goes into the register's text 118 before the
    // receipt opens; how that went is only logged.
    if (driver && !cashierName.trimmed().isEmpty()) {
        qCritical() << "Команда <УСТАНОВИТЬ ИМЯ КАССИРА>";
        enterMode(kModeProgramming);
        driver->setText(toDriver(cashierName));
        driver->setTextNumber(kCashierTextNumber);
        driver->storeText();
        const Result stored = lastResult();
        qCritical() << "Ошибка:" << stored.code << " Описание:" << stored.text;
    }

    // Kinds 4 to 7 map to the driver's check types 1, 2, 4 and 5, the same numbers the
    // receipt-counter queries use; kind 5 gives 2. Any other kind leaves checkType 0, and then no
    // check type is sent.
    int checkType = 0;
    switch (kind) {
    case 4: checkType = 1; break; // Sale
    case 5: checkType = 2; break; // ReturnSale
    case 6: checkType = 4; break; // Buy
    case 7: checkType = 5; break; // ReturnBuy
    default: break;
    }
    // The receipt opens in registration mode, and setCheckOption(1) is sent on every open.
    return runCommand(QStringLiteral("Команда <ОТКРЫТЬ ЧЕК>"), QStringLiteral("OpenCheck"),
                      kModeRegistration, [this, checkType] {
                          if (checkType != 0)
                              driver->setCheckType(checkType);
                          driver->setCheckOption(1);
                          driver->openCheck();
                      });
}

QDomDocument KkmPluginDevice::fiscalDocument(const char *logLine, const QString &command,
                                             const QString &idName, const QString &markName)
{
    return runCommand(
            QString::fromUtf8(logLine), command, kModeRegistration,
            [this] {
                // Both fiscal queries read the last-document register; getFiskalMarkById passes no
                // document number to the driver.
                driver->setRegisterNumber(kRegisterLastDocument);
                driver->readRegister();
            },
            [&] {
                int number = 0, day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
                double mark = 0;
                driver->getDocNumber(number);
                driver->getDate(day, month, year);
                driver->getTime(hour, minute, second);
                driver->getFiscalMark(mark);
                const QDateTime moment(QDate(year, month, day), QTime(hour, minute, second));
                // The mark is an unsigned 32-bit number; its fraction means nothing.
                const quint32 fiscalMark = static_cast<quint32>(static_cast<qint64>(mark));
                return Attributes {
                    {idName, QString::number(number)},
                    {QStringLiteral("date_time"), moment.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))},
                    {markName, QString::number(fiscalMark)},
                };
            });
}

QDomDocument KkmPluginDevice::getLastFdId()
{
    return fiscalDocument("Команда <ПОЛУЧИТЬ ФИСКАЛЬНЫЙ НОМЕР ПОСЛЕДНЕГО ЧЕКА >",
                          QStringLiteral("GetLastFdId"), QStringLiteral("id"), QStringLiteral("fmark"));
}

QDomDocument KkmPluginDevice::getFiskalMarkById(int)
{
    return fiscalDocument("Команда <ПОЛУЧИТЬ ФИСКАЛЬНЫЙ ПРИЗНАК ПОСЛЕДНЕГО ЧЕКА >",
                          QStringLiteral("GetFiskalMarkById"), QStringLiteral("fiskalDocId"),
                          QStringLiteral("fiskalMark"));
}

QDomDocument KkmPluginDevice::receiptCounter(const QString &kindTitle, const QString &command,
                                             int checkType)
{
    return runCommand(
            QStringLiteral("Команда <_ПОЛУЧИТЬ НОМЕР ЧЕКА %1>").arg(kindTitle), command, kModeRegistration,
            [this, checkType] {
                // The check type selects which counter register 53 reports, using the numbers 1,
                // 2, 4 and 5 as in openCheck's mapping.
                driver->setRegisterNumber(kRegisterReceiptCounters);
                driver->setCheckType(checkType);
                driver->readRegister();
            },
            [this] {
                int session = 0;
                int value = 0;
                // The session number comes from the document-number getter and the receipt number
                // from the check-number getter.
                driver->getDocNumber(session);
                driver->getCheckNumber(value);
                return Attributes {{QStringLiteral("session"), QString::number(session)},
                                   {QStringLiteral("value"), QString::number(value)}};
            });
}

QDomDocument KkmPluginDevice::getNumSaleCheck()
{
    // Each counter query differs only in its log title, command name and check type.
    return receiptCounter(QStringLiteral("ПРОДАЖИ"), QStringLiteral("GetNumSaleCheck"), 1);
}

QDomDocument KkmPluginDevice::getNumReturnSaleCheck()
{
    return receiptCounter(QStringLiteral("ВОЗВРАТА ПРОДАЖИ"), QStringLiteral("GetNumReturnSaleCheck"), 2);
}

QDomDocument KkmPluginDevice::getNumBuyCheck()
{
    return receiptCounter(QStringLiteral("ПОКУПКИ"), QStringLiteral("GetNumBuyCheck"), 4);
}

QDomDocument KkmPluginDevice::getNumReturnBuyCheck()
{
    return receiptCounter(QStringLiteral("ВОЗВРАТА ПОКУПКИ"), QStringLiteral("GetNumReturnBuyCheck"), 5);
}

QDomDocument KkmPluginDevice::printClishe()
{
    return runCommand(QStringLiteral("Команда <ПЕЧАТЬ КЛИШЕ>"), QStringLiteral("PrintClishe"), kNoMode,
                      [this] { driver->printHeader(); });
}

QDomDocument KkmPluginDevice::printReklama()
{
    return runCommand(QStringLiteral("Команда <ПЕЧАТЬ РЕКЛАМЫ>"), QStringLiteral("PrintReklama"), kNoMode,
                      [this] { driver->printHeader(); });
}
