#ifndef QCORETIMING_H
#define QCORETIMING_H

// How the core reads a request off a connection, in milliseconds, in one
// place: the connection runs on these values, and a benchmark that sets a
// request's time against the least it may take reads them from here.
namespace QCoreTiming {

// A request is complete when this long passes without a new piece: every
// request waits it out before it runs.
constexpr int PieceWaitMs = 100;
// A client holds a descriptor and memory while it sends: one that says
// nothing is let go after this time, and a request must have arrived whole
// within the deadline from its first byte (a trickle that keeps the piece
// wait from ending it is refused).
constexpr int IdleConnectionMs = 10000;
constexpr int RequestDeadlineMs = 10000;

} // namespace QCoreTiming

#endif // QCORETIMING_H
