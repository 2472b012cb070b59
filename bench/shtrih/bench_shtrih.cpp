// Time of each device operation from request to answer, through the real
// core, the Shtrih-M plug-in and the register emulator, against its lower
// bound: the pauses the protocol prescribes plus the bytes' time on the wire
// at the port's speed.
//
// Usage: bench_shtrih [rounds] [speed]   (defaults 3 and 115200)
#include "shtrihcore.h"

#include <QCoreApplication>
#include <QTextStream>

#include <algorithm>

namespace {

// Pauses of the link protocol, in milliseconds.
constexpr double kEnqPauseMs = 15 + 2 + 5; // before the ENQ, after writing it, before reading
constexpr double kByteWritePauseMs = 2;    // after each control byte written (the ACKs)
constexpr double kCoreQuietGapMs = 100;    // the core's end-of-request wait
constexpr double kLongTextLinePauseMs = 20;
constexpr double kCloseCheckPauseMs = 4000;
constexpr int kBitsPerByte = 10;           // start bit, 8 data bits, stop bit

// The register's time after a command before its answer is read.
double commandPauseMs(int code)
{
    switch (code) {
    case 0x10: case 0x11: return 20;
    case 0x13: case 0x17: return 3;
    case 0x1A: return 75;
    case 0x40: case 0x41: case 0x42: return 7000;
    case 0x85: return 4000;
    case 0xE0: return 3000;
    default: return 25;
    }
}

// One command exchange: its frame and answer sizes and the ENQ handshakes
// around it (the connection step, an optional link set-up, the link check
// after the answer, and the enquiry after a plain command).
struct Exchange
{
    int code;
    int requestBytes;
    int answerBytes;
    int handshakes;
};

Exchange plain(int code, int request, int answer) { return {code, request, answer, 3}; }
Exchange plainWithSetUp(int code, int request, int answer) { return {code, request, answer, 4}; }
Exchange valueRead(int code, int request, int answer) { return {code, request, answer, 2}; }
// A readiness check: two handshakes and no frame.
Exchange readiness() { return {-1, 0, 0, 2}; }

struct Operation
{
    QString label;
    QString command;
    QControlProtocol::Attributes attributes;
    QList<Exchange> exchanges;
    double extraPauseMs = 0;
};

double lowerBoundMs(const Operation &operation, int speed)
{
    double pauses = kCoreQuietGapMs + operation.extraPauseMs;
    int bytes = 0;
    for (const Exchange &exchange : operation.exchanges) {
        pauses += exchange.handshakes * kEnqPauseMs;
        bytes += exchange.handshakes * 2;
        if (exchange.code < 0)
            continue;
        pauses += commandPauseMs(exchange.code) + kByteWritePauseMs; // the answer's ACK
        bytes += exchange.requestBytes + 1 + exchange.answerBytes + 1;
    }
    return pauses + bytes * kBitsPerByte * 1000.0 / speed;
}

QList<Operation> operations()
{
    const QString text = QStringLiteral("Молоко 3,2%");
    return {
        {"Beep", "Beep", {}, {plain(0x13, 8, 6)}},
        {"getDeviceStatus", "getDeviceStatus", {}, {valueRead(0x11, 8, 51)}},
        {"getMoneyReg", "getMoneyReg", {{"idReg", "241"}}, {valueRead(0x1A, 9, 12)}},
        {"PrintTextLine", "PrintTextLine", {{"Text", text}}, {plainWithSetUp(0x17, 49, 6)}},
        {"PrintTextLineLong x3", "PrintTextLineLong", {{"Text", "a#kkm_br#b#kkm_br#c"}},
         {readiness(), plain(0x17, 49, 6), plain(0x17, 49, 6), plain(0x17, 49, 6)},
         3 * kLongTextLinePauseMs},
        {"Sale", "Sale", {{"Text", text}, {"Amount", "1000"}, {"Price", "8990"}},
         {plain(0x80, 63, 6)}},
        {"SubTotal", "SubTotal", {}, {valueRead(0x89, 8, 11)}},
        {"CloseCheck", "CloseCheck", {{"SummaCash", "10000"}}, {valueRead(0x85, 74, 11)},
         kCloseCheckPauseMs},
        {"CashIn", "CashIn", {{"Summa", "5000"}}, {valueRead(0x50, 13, 8)}},
        {"XReport", "XReport", {}, {valueRead(0x11, 8, 51), plainWithSetUp(0x40, 8, 6)}},
    };
}

double median(QList<qint64> values)
{
    std::sort(values.begin(), values.end());
    const int n = values.size();
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2.0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? qMax(1, QString::fromLatin1(argv[1]).toInt()) : 3;
    const int speed = argc > 2 ? QString::fromLatin1(argv[2]).toInt() : 115200;
    QTextStream out(stdout);

    ShtrihCore shtrih;
    // The emulator takes the line's time, or the bound could not hold at
    // low speeds: a pseudo-terminal moves bytes at once.
    if (!shtrih.startEmulator({QStringLiteral("--baud"), QString::number(speed), QStringLiteral("--pace")})
            || !shtrih.startCore(shtrih.portAt(speed))) {
        out << "The emulator or the core did not start.\n";
        return 1;
    }

    const QList<Operation> list = operations();
    QVector<QList<qint64>> times(list.size());
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < list.size(); ++i) {
            const ShtrihCore::Reply reply = shtrih.request(list.at(i).command, list.at(i).attributes);
            if (reply.raw.isEmpty() || reply.answer.errorId != 0) {
                out << list.at(i).label << ": failed (" << reply.answer.errorId << ' '
                    << reply.answer.errorText << ")\n";
                return 1;
            }
            times[i].append(reply.elapsedMs);
        }
    }

    out << QStringLiteral("Shtrih-M operations through the core, %1 rounds at %2 baud (median)\n")
                   .arg(rounds).arg(speed);
    out << QStringLiteral("%1 %2 %3 %4\n").arg(QStringLiteral("operation"), -22)
                   .arg(QStringLiteral("measured ms"), 12).arg(QStringLiteral("bound ms"), 10)
                   .arg(QStringLiteral("ratio"), 7);
    for (int i = 0; i < list.size(); ++i) {
        const double measured = median(times.at(i));
        const double bound = lowerBoundMs(list.at(i), speed);
        out << QStringLiteral("%1 %2 %3 %4\n").arg(list.at(i).label, -22)
                       .arg(measured, 12, 'f', 0).arg(bound, 10, 'f', 0)
                       .arg(measured / bound, 7, 'f', 2);
    }
    return 0;
}
