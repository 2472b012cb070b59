/*
 * Builds the plug-in object and applies its configuration. The public constructor owns a system
 * clock and a serial port made later by the port set-up, while the protected one runs on a line
 * and clock given from outside. init takes the "connection" element, remakes the command builder
 * with the configured password, sets the port up, then waits for readiness, beeps and reads the
 * status.
 */
#include "kkmplugindevice.h"

#include <QDebug>

#include "linkclock.h"
#include "qbuildversion.h"

namespace {
// Taken when the configuration's password is absent or not an unsigned number.
const quint32 DefaultDevicePassword = 58;
const char PluginName[] = "Nordel.CORE.ShtrihM";
} // namespace

KkmPluginDevice::KkmPluginDevice(QObject *parent)
    : QObject(parent)
    // Made at once so that an operation called before init finds a builder;
    // init makes it again with the configured password.
    , m_commands(std::make_unique<QShtrihCommands>(DefaultDevicePassword))
    , m_systemClock(std::make_unique<SystemLinkClock>())
    , m_link(m_state, *m_systemClock)
{
    qDebug() << "KkmPluginDevice::KkmPluginDevice()" << "start";
    qDebug() << "KkmPluginDevice::KkmPluginDevice()" << "end";
}

KkmPluginDevice::KkmPluginDevice(QIODevice *line, LinkClock &clock, QObject *parent)
    : QObject(parent)
    , m_commands(std::make_unique<QShtrihCommands>(DefaultDevicePassword))
    , m_link(m_state, clock)
{
    m_link.setDevice(line);
}

KkmPluginDevice::~KkmPluginDevice() = default;

bool KkmPluginDevice::init(const QDomDocument &configuration)
{
    m_connection = configuration.documentElement().firstChildElement(QStringLiteral("connection"));
    // Set before the port set-up, so even after a failed init the value commands skip their quick
    // readiness wait.
    m_initialised = true;

    bool ok = false;
    quint32 password = m_connection.attribute(QStringLiteral("password")).toUInt(&ok);
    if (!ok)
        password = DefaultDevicePassword;
    m_commands = std::make_unique<QShtrihCommands>(password);
    setPassword(int(password));

    if (!applyPortSettings(m_connection))
        return false;
    waitUntilReady(false);
    beep();
    getDeviceStatus();
    qWarning() << "Инициализация кассы прошла успешно";
    // The online flag as the status read just above left it.
    return m_state.isOnline;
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
