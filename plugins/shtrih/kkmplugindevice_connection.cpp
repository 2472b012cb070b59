// The serial port under the link: its set-up (name, speed, automatic
// search), the connection step before every exchange and the idle release.

#include "kkmplugindevice.h"

#include <QDateTime>
#include <QDebug>
#include <QSerialPort>

#include "linkclock.h"
#include "serialportnames.h"

namespace {
const char DefaultPortName[] = "COM1";

// A closed port is reopened at this speed first when none is configured.
const qint32 ConnectSpeed = 115200;
// The speeds a configuration may name; any other value gives FallbackSpeed.
const QList<qint32> ConfigurableSpeeds{9600, 19200, 38400, 57600, 115200};
const qint32 FallbackSpeed = 4800;
// The automatic search tries the speeds in this order.
const QList<qint32> SearchSpeeds{115200, 38400, 4800, 19200, 57600, 9600};

// Pause before reading what a register sends after an unexpected reply.
const int DrainStartPauseMs = 2;
const int DrainPauseUs = 500;
const int DrainRoundsFound = 10;  // the register answered ACK: collect its answer
const int DrainRoundsSilent = 5;  // no answer at this speed: drop line noise

// The port is released once more than this many whole seconds passed idle.
const qint64 IdleReleaseSeconds = 5;
} // namespace

QSerialPort *KkmPluginDevice::serialPort() const
{
    return qobject_cast<QSerialPort *>(m_link.device());
}

qint32 KkmPluginDevice::configuredSpeed() const
{
    if (!m_connection.hasAttribute(QStringLiteral("boudrate")))
        return 0;
    bool ok = false;
    const qint32 speed = m_connection.attribute(QStringLiteral("boudrate")).toInt(&ok);
    return ok && ConfigurableSpeeds.contains(speed) ? speed : FallbackSpeed;
}

void KkmPluginDevice::applySerialSettings(qint32 speed)
{
    QSerialPort *const port = serialPort();
    if (!port)
        return;
    // The serial port class restores the port's previous settings on close
    // by default, as other programs sharing the register expect.
    port->setDataBits(QSerialPort::Data8);
    port->setStopBits(QSerialPort::OneStop);
    port->setParity(QSerialPort::NoParity);
    port->setFlowControl(QSerialPort::NoFlowControl);
    if (speed > 0)
        port->setBaudRate(speed, QSerialPort::AllDirections);
}

bool KkmPluginDevice::applyPortSettings(const QDomElement &connection)
{
    if (!m_link.device()) {
        m_portName = connection.attribute(QStringLiteral("portName"),
                                          QString::fromLatin1(DefaultPortName));
        auto *port = new QSerialPort(this);
        port->setPortName(SerialPortNames::systemLocation(m_portName));
        m_link.setDevice(port);
    }
    applySerialSettings(0);

    const qint32 speed = configuredSpeed();
    if (speed == 0)
        return searchDevice(!connection.hasAttribute(QStringLiteral("portName")));
    if (QSerialPort *const port = serialPort())
        port->setBaudRate(speed, QSerialPort::AllDirections);
    // This status request belongs to the set-up: its connection steps must
    // not start another set-up.
    int code = 0;
    QString text;
    readStatus(ConnectMode::PortOnly, code, text);
    return m_state.isOnline;
}

void KkmPluginDevice::drainInput(int rounds)
{
    QIODevice &line = *m_link.device();
    for (int round = 0; round < rounds; ++round) {
        m_link.clock().waitForReadyRead(line, 0);
        if (line.readAll().isEmpty())
            break;
        m_link.clock().sleepUs(DrainPauseUs);
    }
}

bool KkmPluginDevice::searchDevice(bool scanAllPorts)
{
    qWarning() << "Старт автоматического поиска ФР Штрих-М.";
    QIODevice &line = *m_link.device();
    QSerialPort *const port = serialPort();
    // The port this object holds is a candidate like any other: it must be
    // closed first, or the probe below could not open it.
    line.close();

    QStringList candidates;
    if (scanAllPorts) {
        const QStringList names = SerialPortNames::searchCandidates();
        for (const QString &name : names) {
            QSerialPort probe(SerialPortNames::systemLocation(name));
            if (!probe.open(QIODevice::ReadWrite))
                continue;
            qWarning() << "Need scan: " << name;
            probe.close();
            candidates.append(name);
        }
    } else {
        candidates.append(m_portName);
    }

    for (const QString &name : qAsConst(candidates)) {
        m_portName = name;
        if (port)
            port->setPortName(SerialPortNames::systemLocation(name));
        for (const qint32 speed : SearchSpeeds) {
            line.close();
            qWarning() << "Test[" << name << "] speed=" << speed;
            if (port)
                port->setBaudRate(speed, QSerialPort::AllDirections);
            // A port that does not open simply fails the handshake below.
            line.open(QIODevice::ReadWrite);
            const LinkResult reply = m_link.sendEnq();
            if (reply == LinkResult::Ready) {
                qWarning() << "...ККМ найдена на скорости" << speed;
                return true;
            }
            m_link.clock().sleepMs(DrainStartPauseMs);
            if (reply == LinkResult::AnswerPending) {
                qWarning() << "...ККМ найдена! ACK!";
                qWarning() << "FR speed " << speed;
                drainInput(DrainRoundsFound);
                m_link.sendAck();
                return true;
            }
            if (line.isOpen())
                drainInput(DrainRoundsSilent);
        }
    }
    qWarning() << "*************";
    return false;
}

bool KkmPluginDevice::connectDevice(ConnectMode mode)
{
    m_link.markActivity();
    if (!m_link.device())
        return false; // not set up: init has not run

    QIODevice &line = *m_link.device();
    if (!line.isOpen()) {
        // A configured speed is the register's speed: reopen at it rather
        // than at the search's first speed.
        const qint32 speed = configuredSpeed();
        applySerialSettings(speed > 0 ? speed : ConnectSpeed);
        if (!line.open(QIODevice::ReadWrite)) {
            qWarning().noquote() << "Не могу открыть порт " + QStringLiteral("\"%1\"").arg(m_portName)
                                    + ". Возможно он используется другим приложением.";
            line.close();
            return false;
        }
        const LinkResult reply = m_link.sendEnq();
        if (reply == LinkResult::Ready)
            return true;
        if (reply == LinkResult::AnswerPending) {
            qWarning() << "...ККМ найдена! ACK!";
            m_link.clock().sleepMs(DrainStartPauseMs);
            drainInput(DrainRoundsFound);
            m_link.sendAck();
            return false;
        }
    } else if (m_link.sendEnq() == LinkResult::Ready) {
        return true;
    }

    if (mode == ConnectMode::PortOnly)
        return false;
    return applyPortSettings(m_connection);
}

LinkResult KkmPluginDevice::exchange(const QByteArray &frame, QByteArray &answer, LinkSetUp setUp,
                                     ConnectMode mode)
{
    return m_link.sendCommand(frame, answer, setUp, [this, mode] { connectDevice(mode); });
}

void KkmPluginDevice::readStatus(ConnectMode mode, int &code, QString &text)
{
    qWarning().noquote() << QStringLiteral("Команда <ПОЛУЧИТЬ СТАТУС>");
    QByteArray answer;
    // No readiness wait and no look at the exchange's result: the parse
    // tells an empty answer (register unreachable) from a status.
    exchange(m_commands->getState(), answer, LinkSetUp::None, mode);
    m_state.parseStateAnswer(answer, code, text);
}

void KkmPluginDevice::checkPortState()
{
    if (!m_link.device() || m_link.lastActivity().isNull())
        return;
    if (m_link.lastActivity().secsTo(QDateTime::currentDateTime()) > IdleReleaseSeconds) {
        m_link.device()->close();
        qDebug() << "Освобождаю порт для другой программы";
        m_link.markActivity();
    }
}
