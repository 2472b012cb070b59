/*
 * Helpers for tests that drive the real core program over a socket. RecordingCore writes a
 * configuration binding the recording plug-in, starts the core and learns the port the system
 * chose from its start-up announcement. exchange connects, in plain text or over TLS, writes the
 * pieces with pauses and reads until the core closes. quickExchange repeats that until the pieces
 * went out close enough together to count as one request. The rest check the order of output lines
 * and read or recognise answers, and port() stays 0 until start() succeeds.
 */
#include "corefixture.h"

#include "qrequestelement.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QThread>

namespace {

constexpr int startWaitMs = 15000;
constexpr int exchangeWaitMs = 15000;

// Pieces sent within this time of each other are well inside the core's
// 100 ms rule; quickExchange tries this often before it gives up.
constexpr qint64 quickPiecesMs = 50;
constexpr int quickAttempts = 10;

// Each wait takes what is left of a single deadline, so the whole read lasts at most
// exchangeWaitMs; the final readAll picks up bytes that arrived along with the close.
QByteArray readUntilClosed(QSslSocket &socket)
{
    QByteArray received;
    QDeadlineTimer deadline(exchangeWaitMs);
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        socket.waitForReadyRead(int(deadline.remainingTime()));
        received += socket.readAll();
    }
    return received + socket.readAll();
}

} // namespace

RecordingCore::RecordingCore(const QString &connectionAttributes, const QString &rootAttributes)
    : m_connectionAttributes(connectionAttributes), m_rootAttributes(rootAttributes)
{
}

bool RecordingCore::start()
{
    // tcpPort="0" lets the system pick the port; both attribute strings are spliced in as raw
    // text, the root ones on Brenmor and the connection ones on connection.
    const QByteArray configuration =
        QStringLiteral("<Brenmor tcpPort=\"0\" %1>"
                       "<connection pluginLibrary=\"plugin_recording.dll\" %2/>"
                       "</Brenmor>\n")
            .arg(m_rootAttributes, m_connectionAttributes).toUtf8();
    // Any failed setup step returns before the program starts, leaving the port at 0.
    if (!m_core.isValid()
        || !m_core.installPlugin(QStringLiteral(NORDEL_RECORDING_PLUGIN), QStringLiteral("plugin_recording"))
        || !m_core.writeFile(QStringLiteral("nordel.core.cfg.xml"), configuration))
        return false;
    // The system picks the port; the start-up line tells which.
    m_core.start();
    // waitFor gives up after startWaitMs, and an unannounced port leaves m_port at 0, so start
    // returns false.
    m_core.waitFor([this] { return m_core.announcedPort() != 0; }, startWaitMs);
    m_port = m_core.announcedPort();
    return m_port != 0;
}

QStringList RecordingCore::traceLines() const
{
    // The port timer's calls come and go with time: leave them out.
    QStringList lines = m_core.trace();
    // removeAll drops every occurrence, however many calls the timer made.
    lines.removeAll(QStringLiteral("checkPortState"));
    return lines;
}

QByteArray exchange(quint16 port, const CoreExchange &how, qint64 *longestGapMs)
{
    QSslSocket socket;
    if (how.tls) {
        QSslConfiguration configuration = socket.sslConfiguration();
        configuration.setCaCertificates(how.trustedCertificates);
        configuration.setProtocol(how.protocol);
        // The client's cipher list is replaced only when one is given.
        if (!how.ciphers.isEmpty())
            configuration.setCiphers(how.ciphers);
        socket.setSslConfiguration(configuration);
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        if (!socket.waitForEncrypted(exchangeWaitMs))
            return {};
    } else {
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!socket.waitForConnected(exchangeWaitMs))
            return {};
    }
    QByteArray received;
    bool answered = false;
    QElapsedTimer clock;
    clock.start();
    qint64 previousStart = 0;
    qint64 longest = 0;
    for (int i = 0; i < how.pieces.size(); ++i) {
        // With pieces {A, B}, A is sent and the answer is read until the core closes; the state
        // check below then stops B from going out on the closed connection.
        if (i > 0 && how.restAfterAnswer && !answered) {
            received = readUntilClosed(socket);
            answered = true;
        }
        // A connection the core has closed takes nothing more.
        if (socket.state() != QAbstractSocket::ConnectedState)
            break;
        // The pause comes between pieces, never before the first.
        if (i > 0)
            QThread::msleep(static_cast<unsigned long>(how.pauseMs));
        const qint64 start = clock.elapsed();
        socket.write(how.pieces.at(i));
        socket.flush();
        socket.waitForBytesWritten(exchangeWaitMs);
        // The gap runs from the start of the previous write to the end of this one, pause
        // included: with pauseMs 10 and writes of 2 ms, it is about 12.
        if (i > 0)
            longest = qMax(longest, clock.elapsed() - previousStart);
        previousStart = start;
    }
    if (longestGapMs)
        *longestGapMs = longest;
    // After a restAfterAnswer read, received already holds everything, up to the close.
    return answered ? received : readUntilClosed(socket);
}

bool quickExchange(const RecordingCore &core, CoreExchange how, QByteArray *answer,
                   QStringList *newTrace)
{
    // Turned off, because waiting for an answer would split the pieces that must arrive as one
    // request.
    how.restAfterAnswer = false;
    for (int attempt = 0; attempt < quickAttempts; ++attempt) {
        const int before = core.traceLines().size();
        qint64 longestGap = 0;
        *answer = exchange(core.port(), how, &longestGap);
        // An attempt with a gap of 50 ms or more is thrown away, although *answer keeps its bytes;
        // when every attempt is too slow, the last one's answer is what is left.
        if (longestGap >= quickPiecesMs)
            continue;
        *newTrace = core.traceLines().mid(before);
        return true;
    }
    return false;
}

QString missingInOrder(const QString &output, const QStringList &lines)
{
    // Each search starts where the previous line was found, so the order is enforced: for {"a",
    // "b"} in "b a", "a" is found at 2, no "b" follows, and "b" is returned.
    int at = 0;
    for (const QString &line : lines) {
        at = output.indexOf(line, at);
        if (at < 0)
            return line;
    }
    return {};
}

ControlAnswer readAnswer(const QByteArray &answer)
{
    QDomDocument document;
    document.setContent(answer);
    return QControlProtocol::parseAnswer(document);
}

QByteArray requestText(const QString &commandElement)
{
    return QRequestElement::wrap(commandElement).toUtf8();
}

bool isNotCorrectMessageAnswer(const QByteArray &answer)
{
    // The writer's attribute order changes from run to run: check the shape.
    static const QRegularExpression form(QStringLiteral(
            "^<ControlProtocol>\n <error (id=\"2\" text=\"Not correct message\\. Ignore\\.\"|"
            "text=\"Not correct message\\. Ignore\\.\" id=\"2\")/>\n</ControlProtocol>\n$"));
    // The pattern is anchored at both ends, so any extra byte, even a missing final newline, fails
    // the match.
    return form.match(QString::fromUtf8(answer)).hasMatch();
}
