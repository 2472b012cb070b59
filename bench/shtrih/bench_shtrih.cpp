// Time of each device operation from the moment its request is sent to the
// moment the core closes the connection, through the real core, the Shtrih-M
// plug-in and the register emulator, against its lower bound: only what the
// link protocol makes unconditional.
//
// Usage: bench_shtrih [rounds] [speed]   (defaults 5 and 115200)
#include "qrequestelement.h"
#include "shtrihbound.h"
#include "shtrihcore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>

#include <algorithm>

namespace {

using namespace ShtrihBound;

constexpr int kRequestTimeoutMs = 60000;

// The goal for the ratio of measured time to bound, and the operations it
// is set for.
constexpr double kGoalRatio = 1.03;
const QStringList kGoalOperations = {QStringLiteral("getDeviceStatus"), QStringLiteral("Sale"),
                                     QStringLiteral("PrintTextLineLong x3")};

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
    return kCoreReadWaitMs + deviceMs(operation.exchanges, operation.extraPauseMs, speed);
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
         3 * kLongTextPartPauseMs},
        {"Sale", "Sale", {{"Text", text}, {"Amount", "1000"}, {"Price", "8990"}},
         {plain(0x80, 63, 6)}},
        {"SubTotal", "SubTotal", {}, {valueRead(0x89, 8, 11)}},
        {"CloseCheck", "CloseCheck", {{"SummaCash", "10000"}}, {valueRead(0x85, 74, 11)},
         kAfterCloseCheckMs},
        {"CashIn", "CashIn", {{"Summa", "5000"}}, {valueRead(0x50, 13, 8)}},
        {"XReport", "XReport", {}, {valueRead(0x11, 8, 51), plainWithSetUp(0x40, 8, 6)}},
    };
}

struct Timed
{
    QByteArray raw;
    double ms = -1;
};

// The clock starts when the request is handed to the connection and stops
// in the handler of the core's close: nothing polls in between. The core's
// console output is taken off its pipe by the same event loop meanwhile.
Timed timedRequest(quint16 port, const QByteArray &request)
{
    Timed timed;
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(kRequestTimeoutMs))
        return timed;
    QEventLoop loop;
    QElapsedTimer clock;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { timed.raw += socket.readAll(); });
    // A close may also come as an error of the connection.
    const auto closed = [&] {
        if (timed.ms < 0)
            timed.ms = clock.nsecsElapsed() / 1e6;
        loop.quit();
    };
    QObject::connect(&socket, &QTcpSocket::disconnected, closed);
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, closed);
    QTimer::singleShot(kRequestTimeoutMs, &loop, &QEventLoop::quit);
    clock.start();
    socket.write(request);
    loop.exec();
    timed.raw += socket.readAll();
    return timed;
}

// The emulated register's own time per command code, from the whole frame
// in to its answer going out, read from its log: where it is longer than the
// command's pause, the bound (which knows only the protocol) cannot see it.
QMap<int, QList<double>> registerTimes(const QString &logPath)
{
    QMap<int, QList<double>> times;
    QFile log(logPath);
    if (!log.open(QIODevice::ReadOnly))
        return times;
    const QRegularExpression line(QStringLiteral("^(\\d+):(\\d+):([\\d.]+) (IN|OUT) frame ([0-9a-f* ]+)"));
    double frameIn = -1;
    int code = -1;
    while (!log.atEnd()) {
        const QRegularExpressionMatch match = line.match(QString::fromUtf8(log.readLine()));
        if (!match.hasMatch())
            continue;
        const double seconds = match.captured(1).toInt() * 3600.0 + match.captured(2).toInt() * 60.0
            + match.captured(3).toDouble();
        const QStringList bytes = match.captured(5).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (match.captured(4) == QLatin1String("IN")) {
            frameIn = seconds;
            code = bytes.value(2).toInt(nullptr, 16);
        } else if (frameIn >= 0) {
            times[code].append((seconds - frameIn) * 1000);
            frameIn = -1;
        }
    }
    return times;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const int n = values.size();
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2.0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? qMax(1, QString::fromLatin1(argv[1]).toInt()) : 5;
    const int speed = argc > 2 ? QString::fromLatin1(argv[2]).toInt() : 115200;
    QTextStream out(stdout);

    ShtrihCore shtrih;
    // The emulator takes the line's time, or the bound could not hold at
    // low speeds: a pseudo-terminal moves bytes at once. The core runs as a
    // shop runs it, without "debug".
    if (!shtrih.startEmulator({QStringLiteral("--baud"), QString::number(speed), QStringLiteral("--pace")})
        || !shtrih.startCore(shtrih.portAt(speed), {})) {
        out << "The emulator or the core did not start.\n";
        return 1;
    }
    const quint16 port = shtrih.core().announcedPort();

    const QList<Operation> list = operations();
    QVector<QList<double>> times(list.size());
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < list.size(); ++i) {
            const Operation &operation = list.at(i);
            const Timed timed = timedRequest(
                port, QRequestElement(operation.command, operation.attributes).toRequest().toUtf8());
            QDomDocument document;
            document.setContent(timed.raw);
            const ControlAnswer answer = QControlProtocol::parseAnswer(document);
            // A run whose answers are failures is an error, not a figure.
            if (timed.ms < 0 || answer.errorId != 0) {
                out << operation.label << ": failed (" << answer.errorId << ' ' << answer.errorText << ", " << timed.ms << " ms, " << timed.raw << ")\n";
                return 1;
            }
            times[i].append(timed.ms);
            if (qEnvironmentVariableIsSet("BENCH_LOG"))
                out << operation.label << ' ' << timed.ms << " ms\n" << Qt::flush;
        }
        // What the core wrote meanwhile is taken in, so that its pipe
        // never fills.
        shtrih.core().idle(0);
    }

    out << QStringLiteral("Shtrih-M operations through the core, %1 rounds at %2 baud (median)\n")
               .arg(rounds).arg(speed);
    out << QStringLiteral("%1 %2 %3 %4\n").arg(QStringLiteral("operation"), -22)
               .arg(QStringLiteral("measured ms"), 12).arg(QStringLiteral("bound ms"), 10)
               .arg(QStringLiteral("ratio"), 7);
    const auto verdict = [](double ratio) {
        return ratio <= kGoalRatio ? QStringLiteral("met") : QStringLiteral("not met");
    };
    double worst = 0;
    QString worstLabel;
    QString goals;
    for (int i = 0; i < list.size(); ++i) {
        const double measured = median(times.at(i));
        const double bound = lowerBoundMs(list.at(i), speed);
        const double ratio = measured / bound;
        if (ratio > worst) {
            worst = ratio;
            worstLabel = list.at(i).label;
        }
        out << QStringLiteral("%1 %2 %3 %4\n").arg(list.at(i).label, -22)
                   .arg(measured, 12, 'f', 1).arg(bound, 10, 'f', 1).arg(ratio, 7, 'f', 3);
        if (kGoalOperations.contains(list.at(i).label))
            goals += QStringLiteral("goal for %1: ratio <= %2, %3 (%4)\n").arg(list.at(i).label)
                         .arg(kGoalRatio, 0, 'f', 2).arg(verdict(ratio)).arg(ratio, 0, 'f', 3);
    }
    const QMap<int, QList<double>> device = registerTimes(shtrih.emulator().logPath());
    out << "emulated register, frame in to answer out (median), against the pause after the command:";
    for (auto it = device.cbegin(); it != device.cend(); ++it)
        out << QStringLiteral(" 0x%1: %2/%3 ms").arg(it.key(), 2, 16, QLatin1Char('0'))
                   .arg(median(it.value()), 0, 'f', 1).arg(ShtrihTiming::commandPauseMs(quint8(it.key())));
    out << '\n' << goals;
    out << QStringLiteral("worst ratio: %1 (%2), against %3: %4\n")
               .arg(worst, 0, 'f', 3).arg(worstLabel).arg(kGoalRatio, 0, 'f', 2).arg(verdict(worst));
    return 0;
}
