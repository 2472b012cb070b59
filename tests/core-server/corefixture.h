#ifndef COREFIXTURE_H
#define COREFIXTURE_H

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslCipher>
#include <QString>
#include <QStringList>

#include "coreprocess.h"
#include "qcontrolprotocol.h"

// The real core program (run in a folder of its own by the core process
// helper) with the recording plug-in bound and the port chosen by the
// system. Killed when destroyed.
class RecordingCore
{
public:
    // connectionAttributes and rootAttributes are written into the
    // configuration as they are, e.g. "recordingFailImageLine=\"10\"".
    explicit RecordingCore(const QString &connectionAttributes = QString(),
                           const QString &rootAttributes = QString());

    // Writes the configuration, starts the program and waits for the line
    // that names its port. False (with the output kept) when it does not come.
    bool start();

    quint16 port() const { return m_port; }
    qint64 processId() const { return m_core.processId(); }
    QString workingFolder() const { return m_core.workPath(); }
    QString output() { return m_core.output(); }
    QStringList traceLines() const;

private:
    CoreProcess m_core;
    QString m_connectionAttributes;
    QString m_rootAttributes;
    quint16 m_port = 0;
};

// One client exchange: writes the pieces with a pause between them and
// returns everything the core sent until it closed the connection.
struct CoreExchange
{
    QList<QByteArray> pieces;
    int pauseMs = 10;
    // The pieces after the first are sent only once the core has answered
    // the first, that is once it has taken the request as complete.
    bool restAfterAnswer = false;
    bool tls = false;
    QList<QSslCertificate> trustedCertificates;
    // The client's own offer; empty and SecureProtocols: the library's.
    QList<QSslCipher> ciphers;
    QSsl::SslProtocol protocol = QSsl::SecureProtocols;
};

// *longestGapMs, when given, receives the longest time from the start of
// sending one piece to the end of sending the next: a bound on how long the
// core can have waited between them.
QByteArray exchange(quint16 port, const CoreExchange &how, qint64 *longestGapMs = nullptr);

// The pieces sent quickly, as one request that the core must join because
// each comes within its 100 ms rule. A loaded machine may stretch a pause
// past that rule; such an attempt proves nothing and is made again, a few
// times at most. answer receives the core's answer, newTrace the plug-in
// calls of the counting attempt; false when no attempt was quick enough.
bool quickExchange(const RecordingCore &core, CoreExchange how, QByteArray *answer,
                   QStringList *newTrace);

// Bound of every wait for the core's output or trace.
constexpr int coreOutputWaitMs = 15000;

// The first of the lines that does not follow the one before it in the
// output; empty when all stand there in order.
QString missingInOrder(const QString &output, const QStringList &lines);

// The answer bytes read back into values (an empty record for no answer).
ControlAnswer readAnswer(const QByteArray &answer);

// The request text of a command element, e.g. requestText("<Beep/>").
QByteArray requestText(const QString &commandElement);

// Whether the bytes are exactly the core's answer to a request it cannot
// take: no "messageType", one "error" element with id 2 and its text.
bool isNotCorrectMessageAnswer(const QByteArray &answer);

#endif // COREFIXTURE_H
