#ifndef SHTRIHBOUND_H
#define SHTRIHBOUND_H

// The least time a device operation through the core may take: the core's
// read wait, then the Shtrih-M link protocol's unconditional pauses and the
// bytes on the wire that no pause hides.

#include "qcoretiming.h"
#include "shtrihtiming.h"

#include <QList>
#include <QtGlobal>

namespace ShtrihBound {

// The core's wait for more of a request, on a precise timer.
constexpr double kCoreReadWaitMs = QCoreTiming::PieceWaitMs;

// Before the ENQ, after writing it, before reading the reply.
constexpr double kHandshakeMs = ShtrihTiming::EnqLeadPauseMs + ShtrihTiming::PutBytePauseMs
    + ShtrihTiming::EnqSettlePauseMs;
constexpr double kOurAckMs = ShtrihTiming::PutBytePauseMs;  // after our ACK of an answer
constexpr double kLongTextPartPauseMs = ShtrihTiming::LongTextLinePauseMs;
constexpr double kAfterCloseCheckMs = ShtrihTiming::CloseCheckPauseMs;
constexpr int kBitsPerByte = 10;             // start bit, 8 data bits, stop bit

// One command exchange: its frame and answer sizes and the ENQ handshakes
// around it. A plain command has three (the connection step, the link check
// after the answer, the enquiry after it), a value read two, and a command
// with link set-up one more.
struct Exchange
{
    int code;
    int requestBytes;
    int answerBytes;
    int handshakes;
};

inline Exchange plain(int code, int request, int answer) { return {code, request, answer, 3}; }
inline Exchange plainWithSetUp(int code, int request, int answer) { return {code, request, answer, 4}; }
inline Exchange valueRead(int code, int request, int answer) { return {code, request, answer, 2}; }
// A readiness check: two handshakes and no frame.
inline Exchange readiness() { return {-1, 0, 0, 2}; }

// The handshake bytes travel inside the pauses around them and our ACK
// inside the pause after it, so they add nothing. The frame and the
// register's ACK of it come before anything else can happen. The answer
// travels while the command's pause runs: only what outlasts it counts.
inline double deviceMs(const QList<Exchange> &exchanges, double extraPauseMs, int speed)
{
    const double byteMs = kBitsPerByte * 1000.0 / speed;
    double bound = extraPauseMs;
    for (const Exchange &exchange : exchanges) {
        bound += exchange.handshakes * kHandshakeMs;
        if (exchange.code < 0)
            continue;
        const double pause = ShtrihTiming::commandPauseMs(quint8(exchange.code));
        bound += (exchange.requestBytes + 1) * byteMs + pause
            + qMax(0.0, exchange.answerBytes * byteMs - pause) + kOurAckMs;
    }
    return bound;
}

} // namespace ShtrihBound

#endif // SHTRIHBOUND_H
