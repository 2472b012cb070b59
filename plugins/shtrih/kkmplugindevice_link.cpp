// The register's byte protocol: a one-byte handshake (ENQ answered by ACK or
// NAK), framed commands and answers (STX, LEN, body, XOR checksum) and an
// acknowledgement of every frame in both directions.

#include "kkmplugindevice.h"

#include <QDebug>
#include <QSerialPort>
#include <QThread>

namespace {

// Control bytes.
constexpr quint8 ENQ = 0x05;
constexpr quint8 ACK = 0x06;
constexpr quint8 NAK = 0x15;

// Waits of the protocol, in milliseconds. Every wait is bounded.
constexpr int PutBytePauseMs = 2;
constexpr int PutByteWriteTimeoutMs = 2500;

constexpr int FrameWriteTimeoutMs = 150;
constexpr int FrameAckRounds = 11;
constexpr int FrameAckRoundMs = 50;

constexpr int EnqLeadPauseMs = 15;
constexpr int EnqSettlePauseMs = 5;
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

// Pause after a command before its answer is read, by command code.
struct CommandPause
{
    quint8 code;
    unsigned long ms;
};

const CommandPause CommandPauses[] = {
    {0x10, 20}, {0x11, 20},
    {0x13, 3}, {0x17, 3},
    {0x1A, 75},
    {0x40, 7000}, {0x41, 7000}, {0x42, 7000},
    {0x85, 4000},
    {0xE0, 3000},
};
constexpr unsigned long DefaultCommandPauseMs = 25;

QString hexDump(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// True when input is waiting, after waiting up to ms for it if none was.
bool waitForInput(QSerialPort &port, int ms)
{
    if (port.bytesAvailable() > 0)
        return true;
    port.waitForReadyRead(ms);
    return port.bytesAvailable() > 0;
}

// The parts of an answer frame as they arrive: each waits in bounded rounds.
bool waitForStx(QSerialPort &port)
{
    if (!waitForInput(port, AnswerFirstWaitMs)) {
        qDebug() << "... порт пуст. Ждём-с...";
        port.waitForReadyRead(AnswerEmptyWaitMs);
    }
    bool haveStx = port.bytesAvailable() > 0;
    for (int check = 0; check < StxChecks && !haveStx; ++check) {
        qDebug() << "... опять порт пуст. Ждём-с...";
        haveStx = waitForInput(port, StxCheckWaitMs);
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
bool waitForLength(QSerialPort &port)
{
    if (port.bytesAvailable() == 0)
        port.waitForReadyRead(LenFirstWaitMs);
    bool haveLen = port.bytesAvailable() >= 2;
    for (int check = 0; check < LenChecks && !haveLen; ++check) {
        port.waitForReadyRead(LenCheckWaitMs);
        haveLen = port.bytesAvailable() >= 2;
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
void readBody(QSerialPort &port, QByteArray &buffer, int length)
{
    waitForInput(port, BodyWaitMs);
    qint64 seen = port.bytesAvailable();
    for (int counter = BodyRounds;;) {
        if (port.bytesAvailable() >= length) {
            buffer += port.read(length);
            return;
        }
        --counter;
        if (port.bytesAvailable() == seen && counter < 0) {
            qWarning() << "Body: Не дождался нужного кол-ва байт... читаю что есть...";
            break;
        }
        seen = port.bytesAvailable();
        qDebug() << "Ждём появления в порту не менее " << length << " а в порту сейчас " << seen
                 << " итерация=" << counter;
        port.waitForReadyRead(BodyWaitMs);
    }
    for (int round = 0; round < SalvageRounds && buffer.size() < length + 2; ++round) {
        if (waitForInput(port, SalvageWaitMs))
            buffer += port.read(length + 2 - buffer.size());
    }
}

bool waitForChecksum(QSerialPort &port)
{
    qDebug() << "А теперь CRC...";
    if (!waitForInput(port, CrcFirstWaitMs))
        port.waitForReadyRead(CrcSecondWaitMs);
    bool haveCrc = port.bytesAvailable() > 0;
    for (int check = 0; check < CrcChecks && !haveCrc; ++check)
        haveCrc = waitForInput(port, CrcCheckWaitMs);
    if (!haveCrc) {
        qWarning() << "Не дождался нужного кол-ва байт... читаю что есть...";
        qWarning() << "Байт контрольной суммы не получен!";
    }
    return haveCrc;
}

} // namespace

int KkmPluginDevice::putByte(quint8 byte)
{
    if (!m_serialPort || !m_serialPort->isOpen()) {
        qWarning() << "Не могу прочитать информацию из порта. Порт не открыт!";
        m_state.setOffline();
        return LinkNoLink;
    }
    m_serialPort->write(reinterpret_cast<const char *>(&byte), 1);
    QThread::msleep(PutBytePauseMs);
    if (m_serialPort->bytesToWrite() == 0 || m_serialPort->waitForBytesWritten(PutByteWriteTimeoutMs))
        return LinkOk;
    qWarning() << "Timeout write byte";
    return LinkWriteTimeout;
}

int KkmPluginDevice::sendAck()
{
    return putByte(ACK);
}

int KkmPluginDevice::sendFrame(const QByteArray &frame)
{
    if (!m_state.isOnline || !m_serialPort) {
        // After a failed handshake nothing is written until a later one
        // succeeds; the next connection step reopens the port.
        qWarning() << "ККМ выключена. Ошибка связи.";
        m_state.setOffline();
        if (m_serialPort)
            m_serialPort->close();
        return LinkNoLink;
    }
    qDebug() << "Попытка отправить команду в ККМ";
    qDebug().noquote() << "Put " + QShtrihCommands::maskedHex(frame);
    m_serialPort->write(frame);
    if (m_serialPort->bytesToWrite() > 0)
        m_serialPort->waitForBytesWritten(FrameWriteTimeoutMs);
    m_serialPort->flush();
    qDebug() << "Сообщение отправлено. Требуется подтверждение (ACK).";

    for (int round = 0; round < FrameAckRounds; ++round) {
        if (m_serialPort->bytesAvailable() > 0 || m_serialPort->waitForReadyRead(FrameAckRoundMs))
            break;
    }
    char reply = 0;
    if (m_serialPort->read(&reply, 1) == 1 && quint8(reply) == ACK) {
        qDebug() << "Получено подтверждение доставки сообщения от ККМ.";
        m_state.isOnline = true;
        return LinkOk;
    }
    if (quint8(reply) == NAK) {
        qWarning() << "Ошибка приема команды со стороны ФР. ACK от ККМ не получен. Команда ККМ не распознана.";
        qWarning().noquote() << QString::asprintf("Получен байт 0x%.2x", NAK);
        m_state.isOnline = true;
        return LinkNak;
    }
    // No acknowledgement, or a byte that is none: the register may still
    // have taken the frame, so the caller must ask before sending it again.
    qDebug() << "Сообщение отправлено. NO ACK!";
    m_state.setOffline();
    return LinkUnconfirmed;
}

void KkmPluginDevice::waitAfterCommand(quint8 commandCode)
{
    unsigned long pause = DefaultCommandPauseMs;
    for (const CommandPause &row : CommandPauses) {
        if (row.code == commandCode)
            pause = row.ms;
    }
    QThread::msleep(pause);
}

void KkmPluginDevice::discardStaleInput()
{
    if (!m_serialPort || !m_serialPort->isOpen())
        return;
    // Bytes left over from an earlier exchange would be taken for the reply
    // to the next handshake.
    m_serialPort->waitForReadyRead(0);
    const QByteArray stale = m_serialPort->readAll();
    m_serialPort->clear(QSerialPort::Input);
    if (!stale.isEmpty())
        qDebug().noquote() << "Отброшены устаревшие байты: " + hexDump(stale);
}

int KkmPluginDevice::sendEnq()
{
    qDebug() << "Отправляю в кассу начальный байт ENQ. Должен получить или NAK или ACK.";
    QThread::msleep(EnqLeadPauseMs);
    discardStaleInput();
    if (putByte(ENQ) != LinkOk) {
        qWarning() << "...Не могу послать ENQ. Связи c ККМ нет.";
        m_state.setOffline();
        return LinkNoLink;
    }
    QThread::msleep(EnqSettlePauseMs);
    bool found = false;
    for (int check = 0; check < EnqChecks && !found; ++check)
        found = waitForInput(*m_serialPort, EnqCheckWaitMs);
    if (!found) {
        qWarning() << "ENQ: Не дождался...";
        qWarning() << "ENQ: Данные от ККМ не поступили. Нет связи с ККМ.";
        m_state.setOffline();
        return LinkNoLink;
    }
    // The reply is a single byte and it is already here: waiting for data
    // beyond it would only hold up every exchange.
    waitForInput(*m_serialPort, EnqByteWaitMs);
    char reply = 0;
    m_serialPort->read(&reply, 1);
    qDebug().noquote() << "Get " + hexDump(QByteArray(1, reply));
    if (quint8(reply) == ACK) {
        qWarning() << "ACK -- ФР готовит какой-то ответ";
        m_state.isOnline = true;
        return LinkAnswerPending;
    }
    if (quint8(reply) == NAK) {
        qDebug() << "NAK";
        m_state.isOnline = true;
        return LinkNak;
    }
    m_state.setOffline();
    return LinkNoLink;
}

void KkmPluginDevice::drainPendingAnswer()
{
    m_serialPort->waitForReadyRead(DrainFirstWaitMs);
    while (!m_serialPort->readAll().isEmpty())
        m_serialPort->waitForReadyRead(DrainNextWaitMs);
}

int KkmPluginDevice::initLink()
{
    qDebug() << "Произвожу первичную инициализацию кассы";
    for (int attempt = 0; attempt < InitLinkTries; ++attempt) {
        const int reply = sendEnq();
        if (reply == LinkNak) {
            qDebug() << "...ККМ найдена!";
            return LinkOk;
        }
        if (reply == LinkAnswerPending) {
            // An answer nobody is waiting for: take it off the line.
            drainPendingAnswer();
            sendAck();
        }
    }
    qWarning() << "Инициализация кассы не удалась";
    m_state.setOffline();
    return LinkNoLink;
}

int KkmPluginDevice::readAnswerFrame(QByteArray &answer)
{
    qDebug() << "Start get answer";
    answer.clear();
    QSerialPort &port = *m_serialPort;
    QByteArray buffer;

    if (!waitForStx(port))
        return LinkNoLink;
    // The start byte is taken as it comes: a damaged frame fails its
    // length or checksum check below.
    buffer += port.read(1);
    if (!waitForLength(port))
        return LinkNoLink;
    buffer += port.read(1);
    const int length = quint8(buffer.at(1));
    qDebug() << "Message len=" << length;
    readBody(port, buffer, length);
    if (!waitForChecksum(port))
        return LinkBadFrame;
    buffer += port.read(1);
    answer = buffer;
    qDebug().noquote() << "Get " + hexDump(answer);

    if (answer.size() != length + 3) {
        qWarning().noquote() << QStringLiteral("Неправильная длина сообщения! Дожно быть %1 а получено %2")
                                    .arg(length + 3).arg(answer.size());
        qDebug().noquote() << hexDump(answer);
        return LinkBadFrame;
    }
    const quint8 received = quint8(answer.back());
    const quint8 computed = QShtrihCommands::crc(answer.left(answer.size() - 1));
    if (received != computed) {
        qWarning() << "Не сходится контрольная сумма!";
        qWarning().noquote() << QString::asprintf("..CRC сообщения=0x%.2x    CRC вычисленное=0x%.2x",
                                                  received, computed);
        qWarning().noquote() << hexDump(answer);
        return LinkBadChecksum;
    }
    if (answer.size() < QKkmShtrih_State::MinAnswerSize) {
        // No error byte: nothing in it tells what the command did.
        qWarning().noquote() << "Ответ короче кода ошибки: " + hexDump(answer);
        return LinkBadFrame;
    }
    return LinkOk;
}

int KkmPluginDevice::receiveAnswer(QByteArray &answer)
{
    int result = readAnswerFrame(answer);
    for (int read = 1; result == LinkBadChecksum || result == LinkBadFrame; ++read) {
        // A damaged answer is refused: NAK asks the register to send it
        // again. A register that waits for a handshake instead is asked.
        // Taken as it came, a damaged frame could show an error where the
        // command ran, and the client would print the receipt a second time.
        qDebug() << "Send NAK";
        putByte(NAK);
        answer.clear();
        if (read == AnswerReads)
            return LinkBadFrame;
        result = readAnswerFrame(answer);
        if (result == LinkNoLink && sendEnq() == LinkAnswerPending)
            result = readAnswerFrame(answer);
        if (result == LinkNoLink)
            return LinkBadFrame; // the command ran; only its answer is lost
    }
    if (result != LinkOk)
        return result;

    qDebug() << "Send ACK (всё нормально)";
    sendAck();
    qDebug() << "----------------------------------------";
    qDebug() << "Финализация общения с кассой...";
    initLink();
    qDebug() << "Финализация общения с кассой... завершена";
    return LinkOk;
}

int KkmPluginDevice::confirmDelivery()
{
    // The frame's acknowledgement was lost. A register that took the frame
    // holds its answer (ACK to ENQ); one that is ready (NAK) never got it.
    switch (sendEnq()) {
    case LinkAnswerPending:
        qWarning() << "Подтверждение команды потеряно, но ККМ готовит ответ: команда принята";
        return LinkOk;
    case LinkNak:
        qWarning() << "Подтверждение команды потеряно, ККМ команду не приняла";
        return LinkNak;
    default:
        return LinkNoLink;
    }
}

int KkmPluginDevice::sendCommand(const QByteArray &frame, QByteArray &answer, bool withLinkSetUp)
{
    qDebug() << "Отправляю команду в кассу.";
    qDebug() << "Проверка порта";
    answer.clear();
    for (int attempt = 0; attempt < CommandAttempts; ++attempt) {
        connectDevice();
        if (withLinkSetUp) {
            if (initLink() != LinkOk)
                continue;
            qDebug() << "Касса на связи. Определяю её состояние.";
        }
        int sent = sendFrame(frame);
        if (sent == LinkUnconfirmed) {
            sent = confirmDelivery();
            // Whether it ran cannot be told: it is never sent a second time.
            if (sent == LinkNoLink)
                break;
        }
        if (sent != LinkOk)
            continue;

        waitAfterCommand(frame.size() > 2 ? quint8(frame.at(2)) : 0);
        const int received = receiveAnswer(answer);
        m_lastActivity = QDateTime::currentDateTime();
        if (received == LinkOk && answer.size() > 4) {
            int code = 0;
            QString text;
            m_state.parseErrorCode(answer, code, text);
            m_state.deviceErrorCode = quint8(code);
            qWarning() << "...команда выполнена успешно.";
            return LinkOk;
        }
        qWarning() << "..команда выполнена с ошибкой" << received;
        if (received == LinkNoLink)
            break;
        return LinkOk;
    }
    m_state.setOffline();
    return LinkNoLink;
}
