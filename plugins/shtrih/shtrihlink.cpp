#include "shtrihlink.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QSerialPort>

#include "linkclock.h"
#include "qkkmshtrih_state.h"
#include "qshtrihcommands.h"
#include "shtrihtiming.h"

// Byte dumps of what the link read past or refused: wanted when a line
// misbehaves, noise otherwise.
Q_LOGGING_CATEGORY(lcShtrihLink, "nordel.shtrih.link", QtInfoMsg)

namespace {

// Control bytes.
constexpr quint8 ENQ = 0x05;
constexpr quint8 ACK = 0x06;
constexpr quint8 NAK = 0x15;

// Waits of the protocol, in milliseconds. Every wait is bounded.
using ShtrihTiming::PutBytePauseMs;
constexpr int PutByteWriteTimeoutMs = 2500;

constexpr int FrameWriteTimeoutMs = 150;
constexpr int FrameAckRounds = 11;
constexpr int FrameAckRoundMs = 50;

using ShtrihTiming::EnqLeadPauseMs;
using ShtrihTiming::EnqSettlePauseMs;
constexpr int EnqChecks = 4;
constexpr int EnqCheckWaitMs = 20;
constexpr int EnqByteWaitMs = 10;

constexpr int InitLinkTries = 10;
constexpr int DrainFirstWaitMs = 50;
constexpr int DrainNextWaitMs = 10;

constexpr int AnswerFirstWaitMs = 10;
constexpr int AnswerEmptyWaitMs = 50;
constexpr int StxChecks = 11;
constexpr int StxCheckWaitMs = 40;
constexpr int LenFirstWaitMs = 250;
constexpr int LenChecks = 11;
constexpr int LenCheckWaitMs = 50;
constexpr int BodyWaitMs = 20;
constexpr int BodyRounds = 10;
constexpr int SalvageRounds = 10;
constexpr int SalvageWaitMs = 20;
constexpr int CrcFirstWaitMs = 20;
constexpr int CrcSecondWaitMs = 20;
constexpr int CrcChecks = 21;
constexpr int CrcCheckWaitMs = 20;

// An answer that is damaged (wrong checksum, checksum byte missing, wrong
// length, too short to carry an error byte) is refused with NAK and read
// again, at most this many reads in all; it is never used.
constexpr int AnswerReads = 3;

// Exchanges of one command: a refused frame is sent once more.
constexpr int CommandAttempts = 2;

// The numbers the exchange log has always shown for a result.
int loggedCode(LinkResult result)
{
    switch (result) {
    case LinkResult::Ok: return 0;
    case LinkResult::NoLink: return 1;
    case LinkResult::Unconfirmed: return 2;
    case LinkResult::WriteTimeout: return 3;
    case LinkResult::Ready:
    case LinkResult::Refused: return 4;
    case LinkResult::AnswerPending: return 5;
    case LinkResult::BadFrame: return 8;
    case LinkResult::BadChecksum: return 9;
    }
    return -1;
}

QString hexDump(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

} // namespace

ShtrihLink::ShtrihLink(QKkmShtrih_State &state, LinkClock &clock)
    : m_state(state)
    , m_clock(clock)
{
}

void ShtrihLink::setDevice(QIODevice *device)
{
    m_device = device;
}

bool ShtrihLink::isOpen() const
{
    return m_device && m_device->isOpen();
}

// True when input is waiting, after waiting up to ms for it if none was.
bool ShtrihLink::waitForInput(int ms)
{
    if (m_device->bytesAvailable() > 0)
        return true;
    m_clock.waitForReadyRead(*m_device, ms);
    return m_device->bytesAvailable() > 0;
}

// The parts of an answer frame as they arrive: each waits in bounded rounds.
bool ShtrihLink::waitForStx()
{
    if (!waitForInput(AnswerFirstWaitMs)) {
        qDebug() << "... порт пуст. Ждём-с...";
        m_clock.waitForReadyRead(*m_device, AnswerEmptyWaitMs);
    }
    bool haveStx = m_device->bytesAvailable() > 0;
    for (int check = 0; check < StxChecks && !haveStx; ++check) {
        qDebug() << "... опять порт пуст. Ждём-с...";
        haveStx = waitForInput(StxCheckWaitMs);
    }
    if (!haveStx) {
        qWarning() << "STX: Не дождался нужного кол-ва байт... читаю что есть...";
        qWarning() << "Байт STX не получен!";
        return false;
    }
    qDebug() << "STX getted";
    return true;
}

// LEN is taken only together with the first body byte.
bool ShtrihLink::waitForLength()
{
    if (m_device->bytesAvailable() == 0)
        m_clock.waitForReadyRead(*m_device, LenFirstWaitMs);
    bool haveLen = m_device->bytesAvailable() >= 2;
    for (int check = 0; check < LenChecks && !haveLen; ++check) {
        m_clock.waitForReadyRead(*m_device, LenCheckWaitMs);
        haveLen = m_device->bytesAvailable() >= 2;
    }
    if (!haveLen) {
        qWarning() << "LEN: Не дождался нужного кол-ва байт... читаю что есть...";
        qWarning() << "Байт LEN не получен!";
    }
    return haveLen;
}

// A register that keeps sending slowly is waited for: the wait ends only
// after a round without new bytes once the rounds are used up. What came
// by then is collected as far as it goes.
void ShtrihLink::readBody(QByteArray &buffer, int length)
{
    waitForInput(BodyWaitMs);
    qint64 seen = m_device->bytesAvailable();
    for (int counter = BodyRounds;;) {
        if (m_device->bytesAvailable() >= length) {
            buffer += m_device->read(length);
            return;
        }
        --counter;
        if (m_device->bytesAvailable() == seen && counter < 0) {
            qWarning() << "Body: Не дождался нужного кол-ва байт... читаю что есть...";
            break;
        }
        seen = m_device->bytesAvailable();
        qDebug() << "Ждём появления в порту не менее " << length << " а в порту сейчас " << seen
                 << " итерация=" << counter;
        m_clock.waitForReadyRead(*m_device, BodyWaitMs);
    }
    for (int round = 0; round < SalvageRounds && buffer.size() < length + 2; ++round) {
        if (waitForInput(SalvageWaitMs))
            buffer += m_device->read(length + 2 - buffer.size());
    }
}

bool ShtrihLink::waitForChecksum()
{
    qDebug() << "А теперь CRC...";
    if (!waitForInput(CrcFirstWaitMs))
        m_clock.waitForReadyRead(*m_device, CrcSecondWaitMs);
    bool haveCrc = m_device->bytesAvailable() > 0;
    for (int check = 0; check < CrcChecks && !haveCrc; ++check)
        haveCrc = waitForInput(CrcCheckWaitMs);
    if (!haveCrc) {
        qWarning() << "Не дождался нужного кол-ва байт... читаю что есть...";
        qWarning() << "Байт контрольной суммы не получен!";
    }
    return haveCrc;
}

LinkResult ShtrihLink::putByte(quint8 byte)
{
    if (!isOpen()) {
        qWarning() << "Не могу прочитать информацию из порта. Порт не открыт!";
        m_state.setOffline();
        return LinkResult::NoLink;
    }
    m_device->write(reinterpret_cast<const char *>(&byte), 1);
    m_clock.sleepMs(PutBytePauseMs);
    if (m_device->bytesToWrite() == 0 || m_clock.waitForBytesWritten(*m_device, PutByteWriteTimeoutMs))
        return LinkResult::Ok;
    qWarning() << "Timeout write byte";
    return LinkResult::WriteTimeout;
}

LinkResult ShtrihLink::sendAck()
{
    return putByte(ACK);
}

void ShtrihLink::flushOutput()
{
    // A serial port holds written bytes in a buffer of its own until asked.
    if (auto *serial = qobject_cast<QSerialPort *>(m_device))
        serial->flush();
}

LinkResult ShtrihLink::sendFrame(const QByteArray &frame)
{
    if (!m_state.isOnline || !m_device) {
        // After a failed handshake nothing is written until a later one
        // succeeds; the next connection step reopens the port.
        qWarning() << "ККМ выключена. Ошибка связи.";
        m_state.setOffline();
        if (m_device)
            m_device->close();
        return LinkResult::NoLink;
    }
    qDebug() << "Попытка отправить команду в ККМ";
    qDebug().noquote() << "Put " + QShtrihCommands::maskedHex(frame);
    m_device->write(frame);
    if (m_device->bytesToWrite() > 0)
        m_clock.waitForBytesWritten(*m_device, FrameWriteTimeoutMs);
    flushOutput();
    qDebug() << "Сообщение отправлено. Требуется подтверждение (ACK).";

    for (int round = 0; round < FrameAckRounds; ++round) {
        if (m_device->bytesAvailable() > 0 || m_clock.waitForReadyRead(*m_device, FrameAckRoundMs))
            break;
    }
    char reply = 0;
    if (m_device->read(&reply, 1) == 1 && quint8(reply) == ACK) {
        qDebug() << "Получено подтверждение доставки сообщения от ККМ.";
        m_state.isOnline = true;
        return LinkResult::Ok;
    }
    if (quint8(reply) == NAK) {
        qWarning() << "Ошибка приема команды со стороны ФР. ACK от ККМ не получен. Команда ККМ не распознана.";
        qWarning().noquote() << QString::asprintf("Получен байт 0x%.2x", NAK);
        m_state.isOnline = true;
        return LinkResult::Refused;
    }
    // No acknowledgement, or a byte that is none: the register may still
    // have taken the frame, so the caller must ask before sending it again.
    qDebug() << "Сообщение отправлено. NO ACK!";
    m_state.setOffline();
    return LinkResult::Unconfirmed;
}

void ShtrihLink::waitAfterCommand(quint8 commandCode)
{
    m_clock.sleepMs(ShtrihTiming::commandPauseMs(commandCode));
}

void ShtrihLink::discardStaleInput()
{
    if (!isOpen())
        return;
    // Bytes left over from an earlier exchange would be taken for the reply
    // to the next handshake.
    m_clock.waitForReadyRead(*m_device, 0);
    const QByteArray stale = m_device->readAll();
    if (auto *serial = qobject_cast<QSerialPort *>(m_device))
        serial->clear(QSerialPort::Input);
    if (!stale.isEmpty())
        qCDebug(lcShtrihLink).noquote() << "Отброшены устаревшие байты: " + hexDump(stale);
}

LinkResult ShtrihLink::sendEnq()
{
    qDebug() << "Отправляю в кассу начальный байт ENQ. Должен получить или NAK или ACK.";
    m_clock.sleepMs(EnqLeadPauseMs);
    discardStaleInput();
    if (putByte(ENQ) != LinkResult::Ok) {
        qWarning() << "...Не могу послать ENQ. Связи c ККМ нет.";
        m_state.setOffline();
        return LinkResult::NoLink;
    }
    m_clock.sleepMs(EnqSettlePauseMs);
    bool found = false;
    for (int check = 0; check < EnqChecks && !found; ++check)
        found = waitForInput(EnqCheckWaitMs);
    if (!found) {
        qWarning() << "ENQ: Не дождался...";
        qWarning() << "ENQ: Данные от ККМ не поступили. Нет связи с ККМ.";
        m_state.setOffline();
        return LinkResult::NoLink;
    }
    // The reply is a single byte and it is already here: waiting for data
    // beyond it would only hold up every exchange.
    waitForInput(EnqByteWaitMs);
    char reply = 0;
    m_device->read(&reply, 1);
    qDebug().noquote() << "Get " + hexDump(QByteArray(1, reply));
    if (quint8(reply) == ACK) {
        qWarning() << "ACK -- ФР готовит какой-то ответ";
        m_state.isOnline = true;
        return LinkResult::AnswerPending;
    }
    if (quint8(reply) == NAK) {
        qDebug() << "NAK";
        m_state.isOnline = true;
        return LinkResult::Ready;
    }
    m_state.setOffline();
    return LinkResult::NoLink;
}

void ShtrihLink::drainPendingAnswer()
{
    m_clock.waitForReadyRead(*m_device, DrainFirstWaitMs);
    while (!m_device->readAll().isEmpty())
        m_clock.waitForReadyRead(*m_device, DrainNextWaitMs);
}

LinkResult ShtrihLink::initLink()
{
    qDebug() << "Произвожу первичную инициализацию кассы";
    for (int attempt = 0; attempt < InitLinkTries; ++attempt) {
        const LinkResult reply = sendEnq();
        if (reply == LinkResult::Ready) {
            qDebug() << "...ККМ найдена!";
            return LinkResult::Ready;
        }
        if (reply == LinkResult::AnswerPending) {
            // An answer nobody is waiting for: take it off the line.
            drainPendingAnswer();
            sendAck();
        }
    }
    qWarning() << "Инициализация кассы не удалась";
    m_state.setOffline();
    return LinkResult::NoLink;
}

LinkResult ShtrihLink::readAnswerFrame(QByteArray &answer)
{
    qDebug() << "Start get answer";
    answer.clear();
    QByteArray buffer;

    if (!waitForStx())
        return LinkResult::NoLink;
    // The start byte is taken as it comes: a damaged frame fails its
    // length or checksum check below.
    buffer += m_device->read(1);
    if (!waitForLength())
        return LinkResult::NoLink;
    buffer += m_device->read(1);
    const int length = quint8(buffer.at(1));
    qDebug() << "Message len=" << length;
    readBody(buffer, length);
    if (!waitForChecksum())
        return LinkResult::BadFrame;
    buffer += m_device->read(1);
    answer = buffer;
    qDebug().noquote() << "Get " + hexDump(answer);

    if (answer.size() != length + 3) {
        qWarning().noquote() << QStringLiteral("Неправильная длина сообщения! Дожно быть %1 а получено %2")
                                    .arg(length + 3).arg(answer.size());
        qCDebug(lcShtrihLink).noquote() << hexDump(answer);
        return LinkResult::BadFrame;
    }
    const quint8 received = quint8(answer.back());
    const quint8 computed = QShtrihCommands::crc(answer.left(answer.size() - 1));
    if (received != computed) {
        qWarning() << "Не сходится контрольная сумма!";
        qWarning().noquote() << QString::asprintf("..CRC сообщения=0x%.2x    CRC вычисленное=0x%.2x",
                                                  received, computed);
        qCWarning(lcShtrihLink).noquote() << hexDump(answer);
        return LinkResult::BadChecksum;
    }
    if (answer.size() < QKkmShtrih_State::MinAnswerSize) {
        // No error byte: nothing in it tells what the command did.
        qCWarning(lcShtrihLink).noquote() << "Ответ короче кода ошибки: " + hexDump(answer);
        return LinkResult::BadFrame;
    }
    return LinkResult::Ok;
}

LinkResult ShtrihLink::receiveAnswer(QByteArray &answer)
{
    LinkResult result = readAnswerFrame(answer);
    for (int read = 1; result == LinkResult::BadChecksum || result == LinkResult::BadFrame; ++read) {
        // A damaged answer is refused: NAK asks the register to send it
        // again. A register that waits for a handshake instead is asked.
        // Taken as it came, a damaged frame could show an error where the
        // command ran, and the client would print the receipt a second time.
        qDebug() << "Send NAK";
        putByte(NAK);
        answer.clear();
        if (read == AnswerReads)
            return LinkResult::BadFrame;
        result = readAnswerFrame(answer);
        if (result == LinkResult::NoLink && sendEnq() == LinkResult::AnswerPending)
            result = readAnswerFrame(answer);
        if (result == LinkResult::NoLink)
            return LinkResult::BadFrame; // the command ran; only its answer is lost
    }
    if (result != LinkResult::Ok)
        return result;

    qDebug() << "Send ACK (всё нормально)";
    sendAck();
    qDebug() << "----------------------------------------";
    qDebug() << "Финализация общения с кассой...";
    initLink();
    qDebug() << "Финализация общения с кассой... завершена";
    return LinkResult::Ok;
}

LinkResult ShtrihLink::confirmDelivery()
{
    // The frame's acknowledgement was lost. A register that took the frame
    // holds its answer (ACK to ENQ); one that is ready (NAK) never got it.
    switch (sendEnq()) {
    case LinkResult::AnswerPending:
        qWarning() << "Подтверждение команды потеряно, но ККМ готовит ответ: команда принята";
        return LinkResult::Ok;
    case LinkResult::Ready:
        qWarning() << "Подтверждение команды потеряно, ККМ команду не приняла";
        return LinkResult::Refused;
    default:
        return LinkResult::NoLink;
    }
}

LinkResult ShtrihLink::sendCommand(const QByteArray &frame, QByteArray &answer, LinkSetUp setUp,
                                   const ConnectionStep &connectionStep)
{
    qDebug() << "Отправляю команду в кассу.";
    qDebug() << "Проверка порта";
    answer.clear();
    for (int attempt = 0; attempt < CommandAttempts; ++attempt) {
        connectionStep();
        if (setUp == LinkSetUp::ReadyFirst) {
            if (initLink() != LinkResult::Ready)
                continue;
            qDebug() << "Касса на связи. Определяю её состояние.";
        }
        LinkResult sent = sendFrame(frame);
        if (sent == LinkResult::Unconfirmed) {
            sent = confirmDelivery();
            // Whether it ran cannot be told: it is never sent a second time.
            if (sent == LinkResult::NoLink)
                break;
        }
        if (sent != LinkResult::Ok)
            continue;

        waitAfterCommand(frame.size() > 2 ? quint8(frame.at(2)) : 0);
        const LinkResult received = receiveAnswer(answer);
        markActivity();
        if (received == LinkResult::Ok && answer.size() > 4) {
            int code = 0;
            QString text;
            m_state.parseErrorCode(answer, code, text);
            m_state.deviceErrorCode = quint8(code);
            qWarning() << "...команда выполнена успешно.";
            return LinkResult::Ok;
        }
        qWarning() << "..команда выполнена с ошибкой" << loggedCode(received);
        if (received == LinkResult::NoLink)
            break;
        return LinkResult::Ok;
    }
    m_state.setOffline();
    return LinkResult::NoLink;
}
