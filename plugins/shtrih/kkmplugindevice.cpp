#include "kkmplugindevice.h"

#include <QDateTime>
#include <QDebug>
#include <QSerialPort>
#include <QThread>

#include "qbuildversion.h"
#include "qcontrolprotocol.h"
#include "serialportnames.h"

namespace {
const quint32 DefaultDevicePassword = 58;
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

const char PluginName[] = "Nordel.CORE.ShtrihM";
const char NoLinkText[] = "Нет связи с устройством";
} // namespace

KkmPluginDevice::KkmPluginDevice(QObject *parent)
    : QObject(parent)
    // Made at once so that an operation called before init finds a builder;
    // init makes it again with the configured password.
    , m_commands(std::make_unique<QShtrihCommands>(DefaultDevicePassword))
{
    qDebug() << "KkmPluginDevice::KkmPluginDevice()" << "start";
    qDebug() << "KkmPluginDevice::KkmPluginDevice()" << "end";
}

KkmPluginDevice::~KkmPluginDevice() = default;

bool KkmPluginDevice::init(const QDomDocument &configuration)
{
    m_connection = configuration.documentElement().firstChildElement(QStringLiteral("connection"));
    m_initialised = true;

    bool ok = false;
    quint32 password = m_connection.attribute(QStringLiteral("password")).toUInt(&ok);
    if (!ok)
        password = DefaultDevicePassword;
    m_commands = std::make_unique<QShtrihCommands>(password);
    setPassword(int(password));

    if (!applyPortSettings(m_connection))
        return false;
    waitReadyDevice(false);
    beep();
    getDeviceStatus();
    qWarning() << "Инициализация кассы прошла успешно";
    return m_state.isOnline;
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
    // The serial port class restores the port's previous settings on close
    // by default, as other programs sharing the register expect.
    m_serialPort->setDataBits(QSerialPort::Data8);
    m_serialPort->setStopBits(QSerialPort::OneStop);
    m_serialPort->setParity(QSerialPort::NoParity);
    m_serialPort->setFlowControl(QSerialPort::NoFlowControl);
    if (speed > 0)
        m_serialPort->setBaudRate(speed, QSerialPort::AllDirections);
}

bool KkmPluginDevice::applyPortSettings(const QDomElement &connection)
{
    m_portSetUpRunning = true;
    if (!m_serialPort) {
        m_portName = connection.attribute(QStringLiteral("portName"),
                                          QString::fromLatin1(DefaultPortName));
        m_serialPort = new QSerialPort(this);
        m_serialPort->setPortName(SerialPortNames::systemLocation(m_portName));
    }
    applySerialSettings(0);

    bool found = false;
    const qint32 speed = configuredSpeed();
    if (speed == 0) {
        found = searchDevice(!connection.hasAttribute(QStringLiteral("portName")));
    } else {
        m_serialPort->setBaudRate(speed, QSerialPort::AllDirections);
        getDeviceStatus();
        found = m_state.isOnline;
    }
    m_portSetUpRunning = false;
    return found;
}

void KkmPluginDevice::drainInput(int rounds)
{
    for (int round = 0; round < rounds; ++round) {
        m_serialPort->waitForReadyRead(0);
        if (m_serialPort->readAll().isEmpty())
            break;
        QThread::usleep(DrainPauseUs);
    }
}

bool KkmPluginDevice::searchDevice(bool scanAllPorts)
{
    qWarning() << "Старт автоматического поиска ФР Штрих-М.";
    // The port this object holds is a candidate like any other: it must be
    // closed first, or the probe below could not open it.
    m_serialPort->close();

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
        m_serialPort->setPortName(SerialPortNames::systemLocation(name));
        for (const qint32 speed : SearchSpeeds) {
            m_serialPort->close();
            qWarning() << "Test[" << name << "] speed=" << speed;
            m_serialPort->setBaudRate(speed, QSerialPort::AllDirections);
            // A port that does not open simply fails the handshake below.
            m_serialPort->open(QIODevice::ReadWrite);
            const int reply = sendEnq();
            if (reply == LinkNak) {
                qWarning() << "...ККМ найдена на скорости" << speed;
                return true;
            }
            QThread::msleep(DrainStartPauseMs);
            if (reply == LinkAnswerPending) {
                qWarning() << "...ККМ найдена! ACK!";
                qWarning() << "FR speed " << speed;
                drainInput(DrainRoundsFound);
                sendAck();
                return true;
            }
            if (m_serialPort->isOpen())
                drainInput(DrainRoundsSilent);
        }
    }
    qWarning() << "*************";
    return false;
}

int KkmPluginDevice::connectDevice()
{
    m_lastActivity = QDateTime::currentDateTime();
    if (!m_serialPort)
        return 1; // not set up: init has not run

    if (!m_serialPort->isOpen()) {
        // A configured speed is the register's speed: reopen at it rather
        // than at the search's first speed.
        const qint32 speed = configuredSpeed();
        applySerialSettings(speed > 0 ? speed : ConnectSpeed);
        if (!m_serialPort->open(QIODevice::ReadWrite)) {
            qWarning().noquote() << "Не могу открыть порт " + QStringLiteral("\"%1\"").arg(m_portName)
                                    + ". Возможно он используется другим приложением.";
            m_serialPort->close();
            return 1;
        }
        const int reply = sendEnq();
        if (reply == LinkNak)
            return 0;
        if (reply == LinkAnswerPending) {
            qWarning() << "...ККМ найдена! ACK!";
            QThread::msleep(DrainStartPauseMs);
            drainInput(DrainRoundsFound);
            sendAck();
            return 1;
        }
    } else if (sendEnq() == LinkNak) {
        return 0;
    }

    // This step belongs to the status refresh of a port set-up already
    // running: no set-up inside the set-up.
    if (m_portSetUpRunning)
        return 1;
    return applyPortSettings(m_connection) ? 0 : 1;
}

void KkmPluginDevice::checkPortState()
{
    if (!m_serialPort || m_lastActivity.isNull())
        return;
    const QDateTime now = QDateTime::currentDateTime();
    if (m_lastActivity.secsTo(now) > IdleReleaseSeconds) {
        m_serialPort->close();
        qDebug() << "Освобождаю порт для другой программы";
        m_lastActivity = now;
    }
}

QDomDocument KkmPluginDevice::getNumCheck(const QString &commandName, qint64 registerNumber)
{
    const QDomDocument registerAnswer = getOperReg(registerNumber);
    const QDomElement element = registerAnswer.documentElement()
                                        .firstChildElement(QStringLiteral("getOperReg"));
    const QString value = element.attribute(QStringLiteral("Value"));
    qDebug() << "OPER=" << value;
    if (element.isNull() || !element.hasAttribute(QStringLiteral("Value")))
        return QControlProtocol::answer(QStringLiteral("255"), QString::fromUtf8(NoLinkText),
                                        commandName);

    // A register that refused the read still fills in Value; its error must
    // reach the caller instead of a counter that reads as success.
    const ControlAnswer read = QControlProtocol::parseAnswer(registerAnswer);
    if (read.errorId != 0)
        return QControlProtocol::answer(QString::number(read.errorId), read.errorText, commandName);

    // A closed session has no receipts yet, whatever the register still counts.
    const bool sessionClosed = m_state.modeFR == 4;
    return QControlProtocol::answer(
            QStringLiteral("0"), QKkmShtrih_State::errorText(0), commandName,
            {{QStringLiteral("value"), sessionClosed ? QStringLiteral("0") : value},
             {QStringLiteral("session"),
              QString::number(int(m_state.numberLastClousedSession) + 1)}});
}

QDomDocument KkmPluginDevice::getNumSaleCheck()
{
    return getNumCheck(QStringLiteral("GetNumSaleCheck"), 144);
}

QDomDocument KkmPluginDevice::getNumReturnSaleCheck()
{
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

void KkmPluginDevice::setPassword(int password)
{
    m_commands->setPassword(password);
}

QString KkmPluginDevice::version()
{
    return QBuildVersion::fromBuildDate(QStringLiteral(__DATE__), QStringLiteral("windows"));
}

QString KkmPluginDevice::name()
{
    return QString::fromLatin1(PluginName);
}

void KkmPluginDevice::setMode(const QString &mode)
{
    m_mode = mode;
}

QString KkmPluginDevice::mode()
{
    return m_mode;
}
