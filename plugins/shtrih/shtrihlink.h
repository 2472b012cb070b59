#ifndef SHTRIHLINK_H
#define SHTRIHLINK_H

#include <QByteArray>
#include <QDateTime>

#include <functional>

class LinkClock;
class QIODevice;
class QKkmShtrih_State;

// What one step of the link ended with.
enum class LinkResult {
    Ok,            // byte written, frame acknowledged, answer frame received whole
    Ready,         // ENQ answered with NAK: the register waits for a command
    AnswerPending, // ENQ answered with ACK: the register holds an answer
    Refused,       // NAK to a frame: the register did not take it
    Unconfirmed,   // frame written, its acknowledgement lost
    WriteTimeout,  // a control byte did not leave in time
    NoLink,        // line closed, register silent, or a reply that is no control byte
    BadFrame,      // checksum byte missing, wrong length, no error byte
    BadChecksum    // checksum wrong: the answer is refused, never used
};

// Whether the register is to be brought into its ready state (collecting
// any answer it still holds) before the frame goes out.
enum class LinkSetUp { None, ReadyFirst };

// The register's byte protocol over one line: a one-byte handshake (ENQ
// answered by ACK or NAK), framed commands and answers (STX, LEN, body, XOR
// checksum) and an acknowledgement of every frame in both directions.
//
// The line is given, not owned (the plug-in's serial port, or whatever a
// test puts there); without one, the link behaves as on a closed port. Every
// pause and wait runs on the given clock. The link writes two fields of the
// register state: whether it answers, and its last error code.
class ShtrihLink
{
public:
    // Run before each attempt of a command: opens the line when needed and
    // checks the register.
    using ConnectionStep = std::function<void()>;

    ShtrihLink(QKkmShtrih_State &state, LinkClock &clock);

    void setDevice(QIODevice *device);
    QIODevice *device() const { return m_device; }
    LinkClock &clock() const { return m_clock; }
    bool isOpen() const;

    // The last connection step or answer, for the idle release of the line.
    QDateTime lastActivity() const { return m_lastActivity; }
    void markActivity() { m_lastActivity = QDateTime::currentDateTime(); }

    LinkResult putByte(quint8 byte);
    LinkResult sendAck();
    LinkResult sendFrame(const QByteArray &frame);
    void waitAfterCommand(quint8 commandCode);
    // Ready, AnswerPending or NoLink.
    LinkResult sendEnq();
    // Ready, or NoLink after ten handshakes without NAK.
    LinkResult initLink();
    // Ok with a whole answer frame, BadFrame when the answer stayed damaged
    // (or was lost after a damaged read), NoLink when none came.
    LinkResult receiveAnswer(QByteArray &answer);
    // One command with at most one more attempt: Ok when the exchange is
    // done (the answer may still be short), NoLink when the register was not
    // reached. A frame that may have run is never sent a second time.
    LinkResult sendCommand(const QByteArray &frame, QByteArray &answer, LinkSetUp setUp,
                           const ConnectionStep &connectionStep);

private:
    LinkResult readAnswerFrame(QByteArray &answer);
    LinkResult confirmDelivery();
    void discardStaleInput();
    void drainPendingAnswer();
    void flushOutput();

    // Bounded waits for the parts of an answer frame.
    bool waitForInput(int ms);
    bool waitForStx();
    bool waitForLength();
    void readBody(QByteArray &buffer, int length);
    bool waitForChecksum();

    QKkmShtrih_State &m_state;
    LinkClock &m_clock;
    QIODevice *m_device = nullptr;
    QDateTime m_lastActivity;
};

#endif // SHTRIHLINK_H
