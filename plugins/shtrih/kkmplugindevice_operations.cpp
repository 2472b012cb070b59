/*
 * Each operation the plugin offers, such as reports, receipt lines, cash movements, text and image
 * printing, and session and fiscal document queries, is turned into a command frame by m_commands
 * and run through one of the execute helpers, which all answer with a QDomDocument. Text bound for
 * the register passes through toDevice first. Every call picks a link set-up: None, ReadyFirst, or
 * setUpWhenInitialised, which gives ReadyFirst only once the device is initialised. Some
 * operations lean on others or on m_state: xReport reads the status first, getNumCheck reads an
 * operational register and the session mode, and getFiskalMarkById may fetch the last document
 * number into m_state.lastFdId before its own query.
 */
#include "kkmplugindevice.h"

#include <QDebug>
#include <QTextCodec>
#include <QThread>

#include "qcontrolprotocol.h"
#include "shtrihtiming.h"

namespace {

// printTextLineLong splits its text on this marker, keeping empty parts, so "a#kkm_br##kkm_br#b"
// prints three lines, the middle one blank.
const QString LineBreakMarker = QStringLiteral("#kkm_br#");

// The cashier's name lives in table 2, row 30, field 2, 64 characters wide.
const quint8 CashierTable = 2;
const quint16 CashierRow = 30;
const quint8 CashierField = 2;
const int CashierNameWidth = 64;

// Every text that goes into a frame, including receipt lines, headers and the cashier field, is
// encoded here, so the register receives single-byte Windows-1251 characters.
QByteArray toDevice(const QString &text)
{
    // The register prints Windows-1251.
    QTextCodec *codec = QTextCodec::codecForName("Windows-1251");
    return codec->fromUnicode(text);
}

void logCommand(const QString &title)
{
    qWarning().noquote() << QStringLiteral("Команда <%1>").arg(title);
}

// An answer counts as failed when its parsed errorId is nonzero; printTextLineLong uses this to
// keep the first failed line.
bool isError(const QDomDocument &answer)
{
    const ControlAnswer parsed = QControlProtocol::parseAnswer(answer);
    return parsed.errorId != 0;
}
} // namespace

// Before initialisation these commands skip link set-up entirely; afterwards the device is first
// brought to readiness.
LinkSetUp KkmPluginDevice::setUpWhenInitialised() const
{
    return m_initialised ? LinkSetUp::ReadyFirst : LinkSetUp::None;
}

// readStatus runs in SetUpWhenSilent mode and fills code and text; the answer also carries
// m_state's status attributes as they stand after that read.
QDomDocument KkmPluginDevice::getDeviceStatus()
{
    int code = 0;
    QString text;
    readStatus(ConnectMode::SetUpWhenSilent, code, text);
    return QControlProtocol::answer(QString::number(code), text,
                                    QStringLiteral("getDeviceStatus"),
                                    m_state.getStatusAttributes());
}

QDomDocument KkmPluginDevice::beep()
{
    logCommand(QStringLiteral("ГУДОК"));
    return executeBuilt(m_commands->beep(), QStringLiteral("Beep"), LinkSetUp::None);
}

QDomDocument KkmPluginDevice::getMoneyReg(qint64 registerNumber)
{
    logCommand(QStringLiteral("ЗАПРОС ДЕНЕЖНОГО РЕГИСТРА"));
    // The register number is cut to quint8 for the frame while the full value goes to the helper,
    // so 300 would be sent as 44.
    return executeCommandRegister(m_commands->getMoneyReg(quint8(registerNumber)),
                                  QStringLiteral("getMoneyReg"), registerNumber);
}

QDomDocument KkmPluginDevice::getOperReg(qint64 registerNumber)
{
    logCommand(QStringLiteral("ЗАПРОС ОПЕРАЦИОННОГО РЕГИСТРА"));
    return executeCommandRegister(m_commands->getOperReg(quint8(registerNumber)),
                                  QStringLiteral("getOperReg"), registerNumber);
}

QDomDocument KkmPluginDevice::cutCheck(bool fullCut)
{
    logCommand(QStringLiteral("ОБРЕЗКА ЧЕКА"));
    // fullCut becomes the frame argument 1, and a partial cut becomes 0.
    return executeBuilt(m_commands->cutCheck(fullCut ? 1 : 0), QStringLiteral("CutCheck"),
                        LinkSetUp::ReadyFirst);
}

QDomDocument KkmPluginDevice::feedDocument(qint8 lines, int docType)
{
    logCommand(QStringLiteral("ПРОТЯЖКА"));
    return executeBuilt(m_commands->feedDocument(lines, docType),
                        QStringLiteral("FeedDocument"), setUpWhenInitialised());
}

QDomDocument KkmPluginDevice::xReport()
{
    logCommand(QStringLiteral("X-ОТЧЕТ"));
    // The status answer is dropped, so a failed status read does not stop the report from being
    // sent.
    getDeviceStatus();
    return executeBuilt(m_commands->xReport(), QStringLiteral("XReport"), setUpWhenInitialised());
}

QDomDocument KkmPluginDevice::zReport()
{
    logCommand(QStringLiteral("Z-ОТЧЕТ"));
    return executeBuilt(m_commands->zReport(), QStringLiteral("ZReport"), LinkSetUp::None);
}

QDomDocument KkmPluginDevice::sectionsReport()
{
    logCommand(QStringLiteral("ОТЧЕТ ПО СЕКЦИЯМ"));
    return executeBuilt(m_commands->sectionsReport(), QStringLiteral("SectionsReport"),
                        setUpWhenInitialised());
}

QDomDocument KkmPluginDevice::cashIn(qint64 sum)
{
    logCommand(QStringLiteral("ВНЕСЕНИЕ ДЕНЕЖНЫХ СРЕДСТВ В КАССУ"));
    return executeCommandDocNum(m_commands->cashIn(sum), QStringLiteral("CashIn"));
}

QDomDocument KkmPluginDevice::cashOut(qint64 sum)
{
    logCommand(QStringLiteral("ИЗЪЯТИЕ ДЕНЕЖНЫХ СРЕДСТВ ИЗ КАССЫ"));
    return executeCommandDocNum(m_commands->cashOut(sum), QStringLiteral("CashOut"));
}

QDomDocument KkmPluginDevice::getNotClearedSumma()
{
    logCommand(QStringLiteral("ЗАПРОС НЕОБНУЛЯЕМОЙ СУММЫ"));
    return executeCommandValue(m_commands->getNotClearedSumma(),
                               QStringLiteral("GetNotClearedSumma"));
}

// build points to a QShtrihCommands member with this argument list; sale, buy and both returns
// differ only in it and in their names. group and tax bytes are cast from qint8 to quint8, so -1
// reaches the frame as 255.
QDomDocument KkmPluginDevice::receiptLine(const QString &title, const QString &name,
                                          ReceiptLineBuilder build, const QString &text,
                                          qint64 quantity, qint64 price, qint8 group,
                                          qint8 tax1, qint8 tax2, qint8 tax3, qint8 tax4)
{
    logCommand(title);
    const QByteArray frame = (m_commands.get()->*build)(quantity, price, quint8(group), quint8(tax1),
                                                        quint8(tax2), quint8(tax3), quint8(tax4),
                                                        toDevice(text));
    return executeBuilt(frame, name, LinkSetUp::None);
}

QDomDocument KkmPluginDevice::sale(const QString &text, qint64 quantity, qint64 price, qint8 group,
                                   qint8 tax1, qint8 tax2, qint8 tax3, qint8 tax4)
{
    return receiptLine(QStringLiteral("ПРОДАЖА"), QStringLiteral("Sale"), &QShtrihCommands::sale,
                       text, quantity, price, group, tax1, tax2, tax3, tax4);
}

QDomDocument KkmPluginDevice::buy(const QString &text, qint64 quantity, qint64 price, qint8 group,
                                  qint8 tax1, qint8 tax2, qint8 tax3, qint8 tax4)
{
    return receiptLine(QStringLiteral("ПОКУПКА"), QStringLiteral("Buy"), &QShtrihCommands::buy,
                       text, quantity, price, group, tax1, tax2, tax3, tax4);
}

QDomDocument KkmPluginDevice::returnSale(const QString &text, qint64 quantity, qint64 price,
                                         qint8 group, qint8 tax1, qint8 tax2, qint8 tax3, qint8 tax4)
{
    return receiptLine(QStringLiteral("ВОЗВРАТ ПРОДАЖИ"), QStringLiteral("ReturnSale"),
                       &QShtrihCommands::returnSale, text, quantity, price, group,
                       tax1, tax2, tax3, tax4);
}

QDomDocument KkmPluginDevice::returnBuy(const QString &text, qint64 quantity, qint64 price,
                                        qint8 group, qint8 tax1, qint8 tax2, qint8 tax3, qint8 tax4)
{
    return receiptLine(QStringLiteral("ВОЗВРАТ ПОКУПКИ"), QStringLiteral("ReturnBuy"),
                       &QShtrihCommands::returnBuy, text, quantity, price, group,
                       tax1, tax2, tax3, tax4);
}

QDomDocument KkmPluginDevice::closeCheck(qint64 cash, const QString &text, qint16 discount,
                                         qint64 sum2, qint64 sum3, qint64 sum4,
                                         qint8 tax1, qint8 tax2, qint8 tax3, qint8 tax4)
{
    logCommand(QStringLiteral("ЗАКРЫТЬ ЧЕК"));
    const QByteArray frame = m_commands->closeCheck(toDevice(text), discount, cash, sum2, sum3, sum4,
                                                    quint8(tax1), quint8(tax2), quint8(tax3),
                                                    quint8(tax4));
    // An empty frame means the builder refused the arguments; the caller then gets a refusal
    // answer and the register is never contacted.
    if (frame.isEmpty())
        return refusedFrameAnswer(QStringLiteral("CloseCheck"));
    const QDomDocument answer = executeCommandMoney(frame, QStringLiteral("CloseCheck"));
    // The pause comes after the answer is built and before it is returned, so the caller's next
    // command is held back by CloseCheckPauseMs.
    QThread::msleep(ShtrihTiming::CloseCheckPauseMs);
    return answer;
}

QDomDocument KkmPluginDevice::discountCheck(qint64 sum, const QString &text,
                                            qint8 tax1, qint8 tax2, qint8 tax3, qint8 tax4)
{
    logCommand(QStringLiteral("СКИДКА ПО ЧЕКУ"));
    return executeBuilt(m_commands->discountCheck(sum, toDevice(text), quint8(tax1), quint8(tax2),
                                                  quint8(tax3), quint8(tax4)),
                        QStringLiteral("DiscountCheck"), LinkSetUp::None);
}

QDomDocument KkmPluginDevice::cancelCheck()
{
    logCommand(QStringLiteral("ОТМЕНА ЧЕКА"));
    // The answer's element name is the one clients have always received.
    return executeBuilt(m_commands->cancelCheck(), QStringLiteral("ChancelCheck"), LinkSetUp::None);
}

QDomDocument KkmPluginDevice::subTotal()
{
    logCommand(QStringLiteral("ПОЛУЧИТЬ НАКОПЛЕНИЕ ПО ЧЕКУ"));
    return executeCommandMoney(m_commands->subTotal(), QStringLiteral("SubTotal"));
}

QDomDocument KkmPluginDevice::repeatDocument()
{
    logCommand(QStringLiteral("ПОВТОР ПОСЛЕДНЕГО ДОКУМЕНТА"));
    return executeBuilt(m_commands->repeatDocument(), QStringLiteral("RepeatDocument"),
                        LinkSetUp::None);
}

QDomDocument KkmPluginDevice::continuePrint()
{
    logCommand(QStringLiteral("ПРОДОЛЖИТЬ ПЕЧАТЬ"));
    return executeBuilt(m_commands->continuePrint(), QStringLiteral("ContinuePrint"),
                        LinkSetUp::None);
}

QDomDocument KkmPluginDevice::printTextLineBold(const QString &text, int docType)
{
    logCommand(QStringLiteral("ПЕЧАТЬ СТРОКИ BOLD"));
    return executeBuilt(m_commands->printTextLineBold(toDevice(text), docType),
                        QStringLiteral("PrintTextLineBold"), LinkSetUp::None);
}

QDomDocument KkmPluginDevice::printTextLine(const QString &text, int docType)
{
    logCommand(QStringLiteral("ПЕЧАТЬ СТРОКИ"));
    return executeBuilt(m_commands->printTextLine(toDevice(text), docType),
                        QStringLiteral("PrintTextLine"), LinkSetUp::ReadyFirst);
}

QDomDocument KkmPluginDevice::printTextLineLong(const QString &text, int docType)
{
    const QString name = QStringLiteral("PrintTextLineLong");
    const QStringList parts = text.split(LineBreakMarker, Qt::KeepEmptyParts, Qt::CaseSensitive);
    // Readiness is checked once for the whole text; if it fails, nothing is printed and a no-link
    // answer is returned. Each line is then sent without its own set-up.
    if (!waitUntilReady(true))
        return noLinkAnswer(name);

    // Every line is printed even after one failed, but a failed line is what
    // the caller hears about: a text with a missing line is not a success.
    QDomDocument firstFailure;
    QDomDocument last;
    // An empty text still yields one empty part, so one blank line is printed. The pause follows
    // every line, including the last one.
    for (const QString &part : parts) {
        qDebug().noquote() << "LINE=" << QStringLiteral("\"%1\"").arg(part);
        last = executeBuilt(m_commands->printTextLine(toDevice(part), docType), name,
                            LinkSetUp::None);
        if (firstFailure.isNull() && isError(last))
            firstFailure = last;
        QThread::msleep(ShtrihTiming::LongTextLinePauseMs);
    }
    qWarning() << "Команда <ПЕЧАТЬ ТЕКСТА> finished";
    // When no line failed, the answer to the last line is returned.
    return firstFailure.isNull() ? last : firstFailure;
}

QDomDocument KkmPluginDevice::openCashBox(quint8 drawer)
{
    logCommand(QStringLiteral("ОТКРЫТЬ ДЕНЕЖНЫЙ ЯЩИК"));
    return executeBuilt(m_commands->openCashBox(drawer), QStringLiteral("OpenCashBox"),
                        LinkSetUp::None);
}

QDomDocument KkmPluginDevice::printTextLineFont(const QString &text, int docType, quint8 font)
{
    logCommand(QStringLiteral("ПЕЧАТЬ СТРОКИ ЗАДАННЫМ ШРИФТОМ"));
    // The beep is sent first and its answer is ignored, so a failed beep does not stop the line
    // from being printed.
    beep();
    return executeBuilt(m_commands->printTextLineFont(toDevice(text), docType, font),
                        QStringLiteral("PrintTextLineFont"), LinkSetUp::None);
}

QDomDocument KkmPluginDevice::loadImageLine(quint8 lineNumber, const QByteArray &dots)
{
    logCommand(QStringLiteral("ЗАГРУЗКА СТРОКИ ИЗОБРАЖЕНИЯ"));
    return executeBuilt(m_commands->loadImageLine(lineNumber, dots),
                        QStringLiteral("LoadImageLine"), LinkSetUp::None);
}

QDomDocument KkmPluginDevice::printImage(quint8 firstLine, quint8 lastLine)
{
    logCommand(QStringLiteral("ПЕЧАТЬ ИЗОБРАЖЕНИЯ"));
    return executeBuilt(m_commands->printImage(firstLine, lastLine), QStringLiteral("PrintImage"),
                        LinkSetUp::None);
}

QDomDocument KkmPluginDevice::openSession()
{
    logCommand(QStringLiteral("ОТКРЫТЬ СМЕНУ"));
    return executeBuilt(m_commands->openSession(), QStringLiteral("OpenSession"), LinkSetUp::None);
}

QDomDocument KkmPluginDevice::openSessionFN()
{
    logCommand(QStringLiteral("ОТКРЫТЬ СМЕНУ ФН"));
    // openSessionFN has its own answer helper, separate from the plain openSession path above.
    return executeCommandSessionFN(m_commands->openSessionFN(), QStringLiteral("OpenSessionFN"));
}

QDomDocument KkmPluginDevice::setTLV(quint16 tag, quint16 length, const QByteArray &value)
{
    logCommand(QStringLiteral("Передать произвольную TLV структуру"));
    return executeBuilt(m_commands->setTLV(tag, length, value), QStringLiteral("SetTLV"),
                        LinkSetUp::None);
}

QDomDocument KkmPluginDevice::startDoCorrectionCheck()
{
    logCommand(QStringLiteral("Начать формирование чека коррекции"));
    return executeBuilt(m_commands->startCorrectionCheck(),
                        QStringLiteral("StartDoCorrectionCheck"), LinkSetUp::None);
}

QDomDocument KkmPluginDevice::correctionCheck(qint64 sum, int kind)
{
    logCommand(QStringLiteral("Чек коррекции"));
    return executeCommandCorrection(m_commands->correctionCheck(sum, kind),
                                    QStringLiteral("CorrectionCheck"));
}

QDomDocument KkmPluginDevice::openCheck(const QString &cashierName, int kind)
{
    Q_UNUSED(kind) // the register opens a receipt with its first line
    if (!cashierName.trimmed().isEmpty()) {
        qWarning().noquote() << QStringLiteral("Команда <УСТАНОВИТЬ ИМЯ КАССИРА> \"%1\"")
                                        .arg(cashierName);
        const QString field = cashierName.leftJustified(CashierNameWidth, QLatin1Char(' '), true);
        // The result of the table write is ignored. Whatever it returns, the answer below carries
        // code 0.
        executeBuilt(m_commands->writeTable(CashierTable, CashierRow, CashierField, toDevice(field)),
                     QStringLiteral("setParam"), LinkSetUp::None);
    }
    logCommand(QStringLiteral("ОТКРЫТЬ ЧЕК"));
    return QControlProtocol::answer(QStringLiteral("0"), QStringLiteral("Команда не поддерживается"),
                                    QStringLiteral("OpenCheck"));
}

QDomDocument KkmPluginDevice::getLastFdId()
{
    logCommand(QStringLiteral("ПОЛУЧИТЬ НОМЕР ПОСЛЕДНЕГО ФД"));
    // The last document number is read from the fiscal storage status, which is also where
    // getFiskalMarkById expects to find it in m_state.
    return executeCommandLastFd(m_commands->getFnStatus(), QStringLiteral("GetLastFdId"));
}

QDomDocument KkmPluginDevice::getFiskalMarkById(int documentNumber)
{
    logCommand(QStringLiteral("ПОЛУЧИТЬ ИНФО О ДОКУМЕНТЕ ПО НОМЕРУ GetFiskalMarkById"));
    // The number is stored before the query, and a negative value wraps in the quint32 cast, so -1
    // becomes 4294967295.
    m_state.lastFdId = quint32(documentNumber);
    // Number 0 asks for the last document: its number comes from the
    // fiscal storage status, which leaves it in the state.
    if (documentNumber == 0)
        getLastFdId();
    // Whichever number is in m_state.lastFdId at this point is the one searched for, whether it
    // came from the caller or from getLastFdId.
    return executeCommandFiskalMark(m_commands->findFiscalDocument(m_state.lastFdId),
                                    QStringLiteral("GetFiskalMarkById"));
}

QDomDocument KkmPluginDevice::printClishe()
{
    logCommand(QStringLiteral("ПЕЧАТЬ КЛИШЕ"));
    return executeBuilt(m_commands->printClishe(), QStringLiteral("PrintClishe"), LinkSetUp::None);
}

QDomDocument KkmPluginDevice::printReklama()
{
    logCommand(QStringLiteral("ПЕЧАТЬ РЕКЛАМЫ"));
    return executeBuilt(m_commands->printReklama(), QStringLiteral("PrintReklama"),
                        LinkSetUp::None);
}

// The counter comes from an operational register read through getOperReg, so this call also logs
// and runs that command. The answer is built under commandName rather than getOperReg.
QDomDocument KkmPluginDevice::getNumCheck(const QString &commandName, qint64 registerNumber)
{
    const QDomDocument registerAnswer = getOperReg(registerNumber);
    const QDomElement element = registerAnswer.documentElement()
                                        .firstChildElement(QStringLiteral("getOperReg"));
    // Value is read before the checks below. If the element is missing, this yields an empty
    // string that is only logged.
    const QString value = element.attribute(QStringLiteral("Value"));
    qDebug() << "OPER=" << value;
    // Without a getOperReg element carrying Value, the read is treated as a lost link.
    if (element.isNull() || !element.hasAttribute(QStringLiteral("Value")))
        return noLinkAnswer(commandName);

    // A register that refused the read still fills in Value; its error must
    // reach the caller instead of a counter that reads as success.
    const ControlAnswer read = QControlProtocol::parseAnswer(registerAnswer);
    if (read.errorId != 0)
        return QControlProtocol::answer(QString::number(read.errorId), read.errorText, commandName);

    // A closed session has no receipts yet, whatever the register still counts.
    const bool sessionClosed = m_state.modeFR == 4;
    // The session attribute is the last closed session plus one; for example, 41 gives 42. The
    // value attribute is forced to 0 when modeFR is 4.
    return QControlProtocol::answer(
            QStringLiteral("0"), QKkmShtrih_State::errorText(0), commandName,
            {{QStringLiteral("value"), sessionClosed ? QStringLiteral("0") : value},
             {QStringLiteral("session"),
              QString::number(int(m_state.numberLastClousedSession) + 1)}});
}

// The receipt kinds map to operational registers as follows: sale 144, buy 145, return of sale
// 146, return of buy 147.
QDomDocument KkmPluginDevice::getNumSaleCheck()
{
    return getNumCheck(QStringLiteral("GetNumSaleCheck"), 144);
}

QDomDocument KkmPluginDevice::getNumReturnSaleCheck()
{
    // Register 146 is used here, not 145; see the mapping above getNumSaleCheck.
    return getNumCheck(QStringLiteral("GetNumReturnSaleCheck"), 146);
}

QDomDocument KkmPluginDevice::getNumBuyCheck()
{
    return getNumCheck(QStringLiteral("GetNumBuyCheck"), 145);
}

QDomDocument KkmPluginDevice::getNumReturnBuyCheck()
{
    return getNumCheck(QStringLiteral("GetNumReturnBuyCheck"), 147);
}
