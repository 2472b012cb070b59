/*
 * Ties a register emulator to a core process running the Shtrih-M plug-in, for tests. The emulator
 * is started first; startCore then writes a configuration whose connection element carries the
 * given attributes, starts the core and waits for it to announce its TCP port. request sends one
 * control command over a fresh TCP connection to that port and parses what comes back.
 * takeCommands and paper read from the emulator's JSON what reached the register and what it
 * printed. core() and request dereference the core made by startCore, so they must follow a call
 * to it.
 */
#include "shtrihcore.h"

#include "qrequestelement.h"

#include <QDomDocument>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTcpSocket>

namespace {
// Bounds startCore's wait for the core to announce a nonzero server port.
const int CoreStartTimeoutMs = 60000;
// The longest operation (a report) takes its 7 s pause plus the exchanges.
const int RequestTimeoutMs = 40000;
} // namespace

ShtrihCore::ShtrihCore() = default;

bool ShtrihCore::startEmulator(const QStringList &arguments)
{
    return m_emulator.start(arguments);
}

QMap<QString, QString> ShtrihCore::portAt(int speed) const
{
    // These keys map straight onto attributes of the connection element in startCore. The key is
    // spelled "boudrate", and the tests pass it the same way.
    return {{QStringLiteral("portName"), m_emulator.portPath()},
            {QStringLiteral("boudrate"), QString::number(speed)}};
}

bool ShtrihCore::startCore(const QMap<QString, QString> &connection, const QStringList &arguments)
{
    // The core takes its environment when it is made: made here, after the
    // test set what the plug-in should see.
    m_core = std::make_unique<CoreProcess>();
    // If the plug-in library cannot be installed, nothing is written and the core is not started.
    if (!m_core->installPlugin(QStringLiteral(SHTRIH_PLUGIN_FILE),
                               QStringLiteral("plugin_shtrih_brenmor")))
        return false;

    QDomDocument configuration;
    QDomElement root = configuration.createElement(QStringLiteral("Brenmor"));
    // With tcpPort "0" no port is fixed here. The port used is read back through announcedPort.
    root.setAttribute(QStringLiteral("tcpPort"), QStringLiteral("0"));
    configuration.appendChild(root);
    QDomElement element = configuration.createElement(QStringLiteral("connection"));
    element.setAttribute(QStringLiteral("pluginLibrary"), QStringLiteral("plugin_shtrih_brenmor.dll"));
    // Each attribute is copied as given. An empty map leaves only pluginLibrary, which the tests
    // use to make the plug-in search for the register.
    for (auto it = connection.cbegin(); it != connection.cend(); ++it)
        element.setAttribute(it.key(), it.value());
    root.appendChild(element);
    if (!m_core->writeFile(QStringLiteral("nordel.core.cfg.xml"), configuration.toByteArray()))
        return false;

    m_core->start(arguments);
    // Zero means not announced yet, so a timeout returns false and m_port keeps its previous
    // value.
    if (!m_core->waitFor([this] { return m_core->announcedPort() != 0; }, CoreStartTimeoutMs))
        return false;
    m_port = m_core->announcedPort();
    return true;
}

ShtrihCore::Reply ShtrihCore::request(const QString &command,
                                      const QControlProtocol::Attributes &attributes)
{
    // If the connection fails, raw stays empty. The empty document is still parsed, and elapsedMs
    // still measures the attempt.
    Reply reply;
    QElapsedTimer clock;
    clock.start();
    // The core writes its log to a pipe while it works: the pipe is read
    // all along, or a chatty core would stall on a full pipe.
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), m_port);
    if (socket.waitForConnected(RequestTimeoutMs)) {
        socket.write(QRequestElement(command, attributes).toRequest().toUtf8());
        // Each poll takes whatever has arrived without blocking. The reply is complete once the
        // core closes the connection, or when RequestTimeoutMs runs out.
        m_core->waitFor([&] {
            socket.waitForReadyRead(0);
            reply.raw += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        }, RequestTimeoutMs);
        // Picks up bytes that arrived between the last poll and the close.
        reply.raw += socket.readAll();
    }
    reply.elapsedMs = clock.elapsed();
    QDomDocument document;
    document.setContent(reply.raw);
    reply.answer = QControlProtocol::parseAnswer(document);
    return reply;
}

QStringList ShtrihCore::takeCommands()
{
    QStringList commands;
    const QJsonArray frames = m_emulator.json(QStringLiteral("frames")).array();
    for (const QJsonValue &frame : frames) {
        // Each frame is a space-separated list of hex bytes. With eight bytes, mid(2, 5) keeps the
        // third through the seventh, so the last byte is dropped.
        QStringList bytes = frame.toString().split(QLatin1Char(' '));
        // STX and LEN in front, the checksum behind.
        commands.append(bytes.mid(2, bytes.size() - 3).join(QString()));
    }
    // Clears the emulator's log, so the next call lists only later frames.
    m_emulator.command(QStringLiteral("reset log"));
    return commands;
}

QStringList ShtrihCore::paper()
{
    QStringList lines;
    const QJsonArray printed = m_emulator.json(QStringLiteral("paper")).array();
    for (const QJsonValue &line : printed)
        lines.append(line.toString());
    return lines;
}

QString ShtrihCore::frame(const char *code, const QByteArray &data)
{
    // Four 0xff bytes fill the masked password position. For example, frame("13") gives
    // "13ffffffff", and code 29 with data bytes 02 01 gives "29ffffffff0201".
    return QString::fromLatin1((QByteArray::fromHex(code) + QByteArray(4, '\xff') + data).toHex());
}
