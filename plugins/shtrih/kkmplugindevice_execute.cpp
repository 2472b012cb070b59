// Command execution: one exchange per device command, the handshake that
// follows it, the answer's result code and values, the answer document, and
// the readiness wait that repairs a register left busy.

#include "kkmplugindevice.h"

#include <QDebug>

#include <functional>

#include "qcontrolprotocol.h"

namespace {

const char NoLinkText[] = "Нет связи с устройством";
const char NotExecutedText[] = "Ошибка исполнения команды";

// Parameters the frame builder cannot express (an over-long text, an
// amount out of range) are the register's "incorrect parameters" error.
const int RefusedFrameCode = 51;

// Status requests of the full readiness wait before it gives up.
constexpr int ReadyStatusRequests = 5;
// Mode byte of a receipt left open; sub-modes of a printer out of paper.
constexpr quint8 ModeOpenReceipt = 8;
constexpr quint8 SubModePaperOut = 2;
constexpr quint8 SubModeAfterPaperOut = 3;

// Whether a whole answer frame answers the command of a request frame: the
// same command code, and for an extended command the same sub-code.
bool answers(const QByteArray &answer, const QByteArray &frame)
{
    if (answer.size() < QKkmShtrih_State::MinAnswerSize || frame.size() < 4
            || answer.at(2) != frame.at(2))
        return false;
    return quint8(frame.at(2)) != 0xFF || answer.at(3) == frame.at(3);
}

QDomDocument notExecuted(const QString &name)
{
    return QControlProtocol::answer(QString::number(QKkmShtrih_State::CodeInterfaceError),
                                    QString::fromUtf8(NotExecutedText), name);
}

QString number(qint64 value)
{
    return QString::number(value);
}

// An answer reader for the routines that report one value under one name.
template <typename Value, typename Parser>
auto singleValue(Parser parser, const char *key)
{
    return [parser, key](QKkmShtrih_State &state, const QByteArray &answer, int &code, QString &text) {
        Value value = 0;
        (state.*parser)(answer, code, text, value);
        return QControlProtocol::Attributes{{QString::fromLatin1(key), QString::number(value)}};
    };
}

} // namespace

// What tells the value routines apart: whether the status is refreshed
// first, whether a handshake follows the exchange, and how the answer reads.
struct KkmPluginDevice::ValueRoutine
{
    using Parse = std::function<QControlProtocol::Attributes(QKkmShtrih_State &, const QByteArray &,
                                                             int &, QString &)>;
    bool refreshStatusFirst = false;
    bool enquireAfter = false;
    bool logNotReady = false;
    Parse parse;
};

QDomDocument KkmPluginDevice::noLinkAnswer(const QString &name)
{
    return QControlProtocol::answer(QString::number(QKkmShtrih_State::CodeInterfaceError),
                                    QString::fromUtf8(NoLinkText), name);
}

QDomDocument KkmPluginDevice::refusedFrameAnswer(const QString &name)
{
    qWarning() << "Команда не отправлена: параметры не помещаются в кадр";
    return QControlProtocol::answer(QString::number(RefusedFrameCode),
                                    QKkmShtrih_State::errorText(RefusedFrameCode), name);
}

QDomDocument KkmPluginDevice::executeBuilt(const QByteArray &frame, const QString &name,
                                           LinkSetUp setUp)
{
    if (frame.isEmpty())
        return refusedFrameAnswer(name);
    return executeCommand(frame, name, setUp);
}

bool KkmPluginDevice::enquireAfterExchange(const QByteArray &frame, QByteArray &answer,
                                           bool announceReady)
{
    switch (m_link.sendEnq()) {
    case LinkResult::AnswerPending: {
        qDebug() << "ACK получен. Касса держит в порту какой-то ответ. Прочитаем его...";
        QByteArray scratch;
        m_link.receiveAnswer(scratch);
        qDebug() << (scratch.isEmpty() ? "В порту ничего не оказалось :(" : "Порт очищен");
        // The command's own answer, whole at last, when none came before;
        // an answer to another command is never taken for it.
        if (answer.size() < QKkmShtrih_State::MinAnswerSize && answers(scratch, frame)) {
            qWarning() << "Ответ команды получен после ENQ";
            answer = scratch;
            int code = 0;
            QString text;
            m_state.parseErrorCode(answer, code, text);
            m_state.deviceErrorCode = quint8(code);
        }
        return true;
    }
    case LinkResult::Ready:
        if (announceReady)
            qDebug() << "NAK получен. Касса готова к работе...";
        return true;
    default:
        // The answer already in hand is the command's result; a silent
        // handshake after it does not undo the command.
        if (answer.size() >= QKkmShtrih_State::MinAnswerSize) {
            qWarning() << "Нет ответа на ENQ после команды; результат команды взят из её ответа";
            return true;
        }
        return false;
    }
}

QDomDocument KkmPluginDevice::executeCommand(const QByteArray &frame, const QString &name,
                                             LinkSetUp setUp)
{
    QByteArray answer;
    if (exchange(frame, answer, setUp) != LinkResult::Ok) {
        qDebug() << "Command not correct";
        return notExecuted(name);
    }
    if (!enquireAfterExchange(frame, answer, true))
        return notExecuted(name);
    qDebug() << "Command correct.";
    int code = 0;
    QString text;
    m_state.parseErrorCode(answer, code, text);
    qDebug() << "Command correct done.";
    return QControlProtocol::answer(QString::number(code), text, name);
}

QDomDocument KkmPluginDevice::executeValueRoutine(const QByteArray &frame, const QString &name,
                                                  const ValueRoutine &routine)
{
    // A frame the builder refused (an amount out of range) is never sent.
    if (frame.isEmpty())
        return refusedFrameAnswer(name);
    if (routine.refreshStatusFirst) {
        int code = 0;
        QString text;
        readStatus(ConnectMode::SetUpWhenSilent, code, text);
    }
    if (!m_initialised && !waitUntilReady(true)) {
        if (routine.logNotReady)
            qDebug() << "Нет связи с устройством 1";
        return noLinkAnswer(name);
    }
    QByteArray answer;
    if (exchange(frame, answer, LinkSetUp::None) != LinkResult::Ok)
        return notExecuted(name);
    if (routine.enquireAfter) {
        // Here the readiness line follows a drained answer too: it is
        // written once, whatever the register replied.
        if (!enquireAfterExchange(frame, answer, false))
            return notExecuted(name);
        qDebug() << "NAK получен. Касса готова к работе...";
        qDebug() << "Command correct.";
    }
    int code = 0;
    QString text;
    const QControlProtocol::Attributes attributes = routine.parse(m_state, answer, code, text);
    return QControlProtocol::answer(QString::number(code), text, name, attributes);
}

QDomDocument KkmPluginDevice::executeCommandDocNum(const QByteArray &frame, const QString &name)
{
    ValueRoutine routine;
    routine.parse = singleValue<qint64>(&QKkmShtrih_State::parseDocNumAnswer, "DocNum");
    return executeValueRoutine(frame, name, routine);
}

QDomDocument KkmPluginDevice::executeCommandValue(const QByteArray &frame, const QString &name)
{
    ValueRoutine routine;
    routine.enquireAfter = true;
    routine.parse = singleValue<qint64>(&QKkmShtrih_State::parseNotClearedSummaAnswer, "Value");
    return executeValueRoutine(frame, name, routine);
}

QDomDocument KkmPluginDevice::executeCommandMoney(const QByteArray &frame, const QString &name)
{
    ValueRoutine routine;
    routine.parse = singleValue<qint64>(&QKkmShtrih_State::parseSumAnswer, "Money");
    return executeValueRoutine(frame, name, routine);
}

QDomDocument KkmPluginDevice::executeCommandLastFd(const QByteArray &frame, const QString &name)
{
    ValueRoutine routine;
    routine.refreshStatusFirst = true;
    routine.parse = singleValue<quint32>(&QKkmShtrih_State::parseFnStatusAnswer, "id");
    return executeValueRoutine(frame, name, routine);
}

QDomDocument KkmPluginDevice::executeCommandFiskalMark(const QByteArray &frame, const QString &name)
{
    ValueRoutine routine;
    routine.parse = [](QKkmShtrih_State &state, const QByteArray &answer, int &code, QString &text) {
        quint32 mark = 0;
        state.parseFiscalDocumentAnswer(answer, code, text, mark);
        return QControlProtocol::Attributes{{QStringLiteral("fiskalMark"), number(mark)},
                                            {QStringLiteral("fiskalDocId"), number(state.lastFdId)}};
    };
    return executeValueRoutine(frame, name, routine);
}

QDomDocument KkmPluginDevice::executeCommandSessionFN(const QByteArray &frame, const QString &name)
{
    ValueRoutine routine;
    routine.parse = [](QKkmShtrih_State &state, const QByteArray &answer, int &code, QString &text) {
        QKkmShtrih_State::OpenSessionFNRecord record;
        state.parseOpenSessionFNAnswer(answer, code, text, record);
        return QControlProtocol::Attributes{
            {QStringLiteral("newSessionFNId"), number(record.sessionNumber)},
            {QStringLiteral("numberFD"), QString::number(record.numberFD)},
            {QStringLiteral("fiskalMark"), QString::number(record.fiskalMark)}};
    };
    return executeValueRoutine(frame, name, routine);
}

QDomDocument KkmPluginDevice::executeCommandRegister(const QByteArray &frame, const QString &name,
                                                     qint64 registerNumber)
{
    const bool moneyRegister = name == QLatin1String("getMoneyReg");
    ValueRoutine routine;
    routine.logNotReady = true;
    routine.parse = [moneyRegister, registerNumber](QKkmShtrih_State &state, const QByteArray &answer,
                                                    int &code, QString &text) {
        qint64 value = 0;
        if (moneyRegister)
            state.parseMoneyRegAnswer(answer, code, text, value);
        else
            state.parseOperRegAnswer(answer, code, text, value);
        qWarning().noquote() << QStringLiteral("RegId=%1 value=%2").arg(registerNumber).arg(value);
        return QControlProtocol::Attributes{{QStringLiteral("Value"), number(value)},
                                            {QStringLiteral("idReg"), number(registerNumber)}};
    };
    return executeValueRoutine(frame, name, routine);
}

QDomDocument KkmPluginDevice::executeCommandCorrection(const QByteArray &frame, const QString &name)
{
    ValueRoutine routine;
    routine.parse = [](QKkmShtrih_State &state, const QByteArray &answer, int &code, QString &text) {
        QKkmShtrih_State::CorrectionCheckRecord record;
        state.parseCorrectionCheckAnswer(answer, code, text, record);
        return QControlProtocol::Attributes{
            {QStringLiteral("checkNumber"), number(record.checkNumber)},
            {QStringLiteral("numberFD"), number(record.numberFD)},
            {QStringLiteral("fiskalMark"), number(record.fiskalMark)}};
    };
    return executeValueRoutine(frame, name, routine);
}

bool KkmPluginDevice::waitUntilReady(bool quick)
{
    qDebug() << "waitReadyDevice()";
    connectDevice();
    if (m_link.initLink() != LinkResult::Ready) {
        m_state.setOffline();
        return false;
    }
    if (quick)
        return true;

    for (int request = 0; m_commands && request < ReadyStatusRequests; ++request) {
        QByteArray answer;
        exchange(m_commands->getState(), answer, LinkSetUp::None);
        int code = 0;
        QString text;
        m_state.parseStateAnswer(answer, code, text);
        if (!m_state.isOnline || m_state.deviceErrorCode != 0)
            continue;
        repairAfterStatus();
        return true;
    }
    qWarning() << "Нет связи с ККМ";
    m_state.setOffline();
    return false;
}

void KkmPluginDevice::repairAfterStatus()
{
    // The answers of the repairs are not examined: the next command shows
    // whether the register took them.
    QByteArray answer;
    if (m_state.modeFR == ModeOpenReceipt) {
        qWarning() << "Исправление зависшего чека. Аннулирование чека.";
        exchange(m_commands->cancelCheck(), answer, LinkSetUp::None);
    }
    if (m_state.subModeFR == SubModePaperOut || m_state.subModeFR == SubModeAfterPaperOut) {
        exchange(m_commands->feedDocument(1, 0), answer, LinkSetUp::None);
        exchange(m_commands->continuePrint(), answer, LinkSetUp::None);
    }
}
