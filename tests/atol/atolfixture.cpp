/*
 * Prepares one register for a test in a temporary folder. The constructor writes register.cfg from
 * key=value pairs and exports environment variables naming the configuration, trace and paper
 * files, with an empty port list. create, init and start then build and initialise a
 * KkmPluginDevice against them, and takeTrace and paper read the files back. The variables are
 * process-wide and are set when the fixture is built, so they must be in place before create.
 * openSerialPorts replaces the port list and keeps the pseudo-terminal masters open until the
 * fixture is destroyed.
 */
#include "atolfixture.h"

#include "kkmplugindevice.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

#include <pty.h>
#include <unistd.h>

AtolFixture::AtolFixture(const Values &registerConfig)
{
    QFile config(m_dir.filePath(QStringLiteral("register.cfg")));
    // If the file cannot be opened, nothing is written, yet the variable below still names it.
    if (config.open(QIODevice::WriteOnly | QIODevice::Text)) {
        for (auto it = registerConfig.cbegin(); it != registerConfig.cend(); ++it)
            config.write((it.key() + QLatin1Char('=') + it.value() + QLatin1Char('\n')).toUtf8());
    }
    // The environment is process-wide, so a fixture built later repoints every object created
    // after it, as sessionLimit and driverFailureReachesAnswer do with their second fixture.
    qputenv("NORDEL_ATOL_CONFIG", config.fileName().toUtf8());
    qputenv("NORDEL_ATOL_TRACE", m_dir.filePath(QStringLiteral("trace.txt")).toUtf8());
    qputenv("NORDEL_ATOL_PAPER", m_dir.filePath(QStringLiteral("paper.txt")).toUtf8());
    // No serial port opens unless a test opens one.
    qputenv("NORDEL_ATOL_PORTS", "");
}

AtolFixture::~AtolFixture()
{
    // Only the master ends were kept; closing them here ends the pseudo-terminals the port list
    // named.
    for (int master : m_ptyMasters)
        ::close(master);
}

KkmPlugin *AtolFixture::create(const QString &driverPath)
{
    // Assigning destroys any device made by an earlier create, so a pointer returned before
    // becomes dangling; the fixture owns the object.
    m_device = driverPath.isEmpty() ? std::make_unique<KkmPluginDevice>()
                                    : std::make_unique<KkmPluginDevice>(driverPath);
    return m_device.get();
}

QDomDocument AtolFixture::configuration(const Values &connection)
{
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("Brenmor"));
    document.appendChild(root);
    QDomElement element = document.createElement(QStringLiteral("connection"));
    for (auto it = connection.cbegin(); it != connection.cend(); ++it)
        element.setAttribute(it.key(), it.value());
    root.appendChild(element);
    return document;
}

bool AtolFixture::init(const Values &connection)
{
    // create must run first; m_device is null until then.
    return static_cast<KkmPlugin *>(m_device.get())->init(configuration(connection));
}

KkmPlugin *AtolFixture::start(const Values &connection, bool found)
{
    KkmPlugin *plugin = create();
    // The device stays in m_device even when null is returned, so the trace of a failed start is
    // still there.
    if (init(connection) != found)
        return nullptr;
    // Dropping the calls of create and init means each test's first takeTrace starts with the
    // command under test.
    takeTrace();
    return plugin;
}

QStringList AtolFixture::takeTrace()
{
    const QString path = m_dir.filePath(QStringLiteral("trace.txt"));
    const QStringList lines = readLines(path);
    // Removing the file makes the next take return only newer calls; with no file, readLines gives
    // an empty list.
    QFile::remove(path);
    return lines;
}

QStringList AtolFixture::paper() const
{
    return readLines(m_dir.filePath(QStringLiteral("paper.txt")));
}

void AtolFixture::openSerialPorts(const QList<int> &numbers)
{
    QStringList pairs;
    for (int number : numbers) {
        int master = -1;
        int slave = -1;
        char name[128] = {};
        // A pseudo-terminal that cannot be opened is skipped, so its number is missing from the
        // list.
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
            continue;
        ::close(slave);
        m_ptyMasters.push_back(master);
        pairs << QStringLiteral("%1=%2").arg(number).arg(QString::fromLocal8Bit(name));
    }
    // For example, numbers 3 and 4 could give "3=/dev/pts/5,4=/dev/pts/6".
    qputenv("NORDEL_ATOL_PORTS", pairs.join(QLatin1Char(',')).toUtf8());
}


const AtolFixture::Values tcpConnection {{QStringLiteral("IPAddress"), QStringLiteral("127.0.0.1")}};

QStringList linkCheckCalls()
{
    // Each line is a whole trace line, "call = result", followed by "-> value" where the call
    // reads something back.
    return {QStringLiteral("setEnabled(1) = 0"), QStringLiteral("requestStatus() = 0"),
            QStringLiteral("getEnabled() = 0 -> 1")};
}

QStringList modeEntryCalls(int mode)
{
    // The expected lines show the mode password as "**", whatever password was configured.
    return {QStringLiteral("setDeviceMode(%1) = 0").arg(mode), QStringLiteral("setModePassword(\"**\") = 0"),
            QStringLiteral("enterMode() = 0")};
}

QStringList resultCalls(int code, const QString &text)
{
    // resultCalls(0, "Ошибок нет") gives "getResultCode() = 0" and "getResultDescription() = 0 ->
    // Ошибок нет".
    return {QStringLiteral("getResultCode() = %1").arg(code),
            QStringLiteral("getResultDescription() = 0 -> ") + text};
}
