#ifndef SHTRIHTIMING_H
#define SHTRIHTIMING_H

#include <QtGlobal>

// The pauses the register needs, in milliseconds, in one place: the link and
// the plug-in's operations run on these values, and a benchmark that sets an
// operation's time against the least it may take reads them from here. The
// link's bounded waits for a reply stay with the link: they end as soon as
// the reply is there.
namespace ShtrihTiming {

// After every control byte written (ENQ, ACK), before its delivery is checked.
constexpr int PutBytePauseMs = 2;

// A handshake: a pause before the ENQ goes out, and one after it before the
// reply is looked for.
constexpr int EnqLeadPauseMs = 15;
constexpr int EnqSettlePauseMs = 5;

// Pause after a command before its answer is read, by command code: the
// register answers only once it has done the work (printing, a report).
struct CommandPause
{
    quint8 code;
    int ms;
};

constexpr CommandPause CommandPauses[] = {
    {0x10, 20}, {0x11, 20},
    {0x13, 3}, {0x17, 3},
    {0x1A, 75},
    {0x40, 7000}, {0x41, 7000}, {0x42, 7000},
    {0x85, 4000},
    {0xE0, 3000},
};
constexpr int DefaultCommandPauseMs = 25;

constexpr int commandPauseMs(quint8 code)
{
    for (const CommandPause &row : CommandPauses) {
        if (row.code == code)
            return row.ms;
    }
    return DefaultCommandPauseMs;
}

// The register needs this long after closing a receipt before the next
// document; the answer is held back for it.
constexpr int CloseCheckPauseMs = 4000;
// Between the lines of a long text.
constexpr int LongTextLinePauseMs = 20;

} // namespace ShtrihTiming

#endif // SHTRIHTIMING_H
