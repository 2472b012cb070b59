#include "corefixture.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QImage>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <memory>
#include <tuple>
#include <vector>

namespace {

// Whatever one client does, another is answered within this time.
constexpr qint64 servedAtOnceMs = 1000;
// Bound of every wait for the core to answer or close: past its deadline
// for a request and its bound for a silent connection.
constexpr int closeWaitMs = 30000;
// How long the hostile client has been at it before the other one comes.
constexpr unsigned long hostileHeadStartMs = 300;

QByteArray nested(int depth, const QString &open = QStringLiteral("<a>"),
                  const QString &close = QStringLiteral("</a>"))
{
    return requestText(open.repeated(depth) + close.repeated(depth));
}

// The classic expansion bomb: ten levels, each ten times the one below.
QByteArray entityBomb()
{
    QByteArray text = "<?xml version=\"1.0\"?>\n<!DOCTYPE ControlProtocol [\n"
                      "<!ENTITY e0 \"hahahahaha\">\n";
    for (int level = 1; level <= 10; ++level) {
        text += "<!ENTITY e" + QByteArray::number(level) + " \"";
        for (int i = 0; i < 10; ++i)
            text += "&e" + QByteArray::number(level - 1) + ";";
        text += "\">\n";
    }
    return text + "]>\n<ControlProtocol messageType=\"request\">"
                  "<Sale Text=\"&e10;\" Amount=\"1000\" Price=\"100\"/></ControlProtocol>";
}

// Declarations that each cost the reader a look over all those before.
QByteArray attributeDeclarations(int count)
{
    QByteArray text = "<!DOCTYPE ControlProtocol [";
    for (int i = 0; i < count; ++i)
        text += "<!ATTLIST Sale a" + QByteArray::number(i) + " CDATA \"v\">";
    return text + "]>" + requestText(QStringLiteral("<Sale Amount=\"1000\" Price=\"100\"/>"));
}

// The core logs every request whole: its output is taken all along, or a
// full pipe would stall it.
template <typename... Results>
void drainOutputUntil(RecordingCore &core, std::tuple<std::future<Results> *...> futures)
{
    const auto ready = [](auto *future) {
        return future->wait_for(std::chrono::milliseconds(20)) == std::future_status::ready;
    };
    while (!std::apply([&](auto *...each) { return (ready(each) && ...); }, futures))
        core.output();
    core.output();
}

enum Outcome { Refused, RefusedOrReset, Closed };

// A PNG of a given size, mostly white: small to send, large to decode.
QByteArray pictureRequest(int width, int height)
{
    QImage picture(width, height, QImage::Format_Mono);
    picture.fill(1);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return requestText(QStringLiteral("<LoadImage Image=\"%1\"/>")
                       .arg(QString::fromLatin1(bytes.toBase64())));
}

QByteArray readUntilClosed(QTcpSocket &socket, QByteArray received = QByteArray())
{
    QDeadlineTimer deadline(closeWaitMs);
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        socket.waitForReadyRead(int(deadline.remainingTime()));
        received += socket.readAll();
    }
    return received + socket.readAll();
}

// Sends the bytes one at a time, gapMs apart, until the core answers or
// closes; with a negative gap sends nothing. Returns what the core sent.
QByteArray trickle(quint16 port, const QByteArray &bytes, int gapMs)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(closeWaitMs))
        return {};
    QByteArray received;
    for (int i = 0; gapMs > 0 && i < bytes.size() && received.isEmpty(); ++i) {
        if (socket.state() != QAbstractSocket::ConnectedState)
            break;
        socket.write(bytes.constData() + i, 1);
        socket.waitForBytesWritten(closeWaitMs);
        if (socket.waitForReadyRead(gapMs))
            received += socket.readAll();
    }
    return readUntilClosed(socket, received);
}

// The whole request at once; the answer is awaited as long as the core may
// take to close a silent connection and accept the next.
QByteArray sendWhole(quint16 port, const QByteArray &request)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(closeWaitMs))
        return {};
    socket.write(request);
    socket.waitForBytesWritten(closeWaitMs);
    return readUntilClosed(socket);
}

// A client that sends a large request and never finishes it: the first
// piece at once, then a byte at a time, well within the core's wait for the
// next piece. Whatever the core sends back is kept.
class UnfinishedRequest
{
public:
    UnfinishedRequest(quint16 port, const QByteArray &firstPiece)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket,
                         [this] { received += socket.readAll(); });
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (socket.waitForConnected(closeWaitMs))
            socket.write(firstPiece);
    }

    void sendMore()
    {
        // Once answered or closed it has nothing more to say: a write into a
        // connection the core has closed would reset it, and with it an
        // answer not yet taken in.
        socket.waitForReadyRead(0);
        if (isClosed() || !received.isEmpty())
            return;
        socket.write("x", 1);
    }

    bool isClosed() const { return socket.state() == QAbstractSocket::UnconnectedState; }
    const QByteArray &answer() const { return received; }

private:
    QTcpSocket socket;
    QByteArray received;
};

// Time the process has spent on a processor, in clock ticks.
qint64 cpuTicks(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // The fields after the command name, which is in parentheses.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.value(11).toLongLong() + fields.value(12).toLongLong();
}

} // namespace

Q_DECLARE_METATYPE(Outcome)

class tst_CoreHostile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void hostileRequest_data();
    void hostileRequest();
    void idleConnectionsAtTheDescriptorLimit();
    void manyLargeUnfinishedRequests();

private:
    RecordingCore core;
};

void tst_CoreHostile::initTestCase()
{
    QVERIFY2(core.start(), qPrintable(core.output()));
}

void tst_CoreHostile::hostileRequest_data()
{
    QTest::addColumn<QByteArray>("request");
    // 0: sent at once; above 0: one byte at a time, this many ms apart;
    // below 0: nothing is sent at all.
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<Outcome>("outcome");

    QTest::newRow("nesting 25,000") << nested(25000) << 0 << Refused;
    QTest::newRow("nesting 100,000") << nested(100000) << 0 << Refused;
    QTest::newRow("nesting 100,000, never closed")
            << requestText(QStringLiteral("<a>").repeated(100000)) << 0 << Refused;
    // Deep only once the older text form's entities are replaced.
    QTest::newRow("nesting 25,000 as entities")
            << nested(25000, QStringLiteral("&lt;a&gt;"), QStringLiteral("&lt;/a&gt;")) << 0 << Refused;
    QTest::newRow("entity bomb") << entityBomb() << 0 << Refused;
    QTest::newRow("30,000 attribute declarations") << attributeDeclarations(30000) << 0 << Refused;

    const struct {
        const char *tag;
        const char *element;
    } amounts[] = {
        {"price 1e30", "<Sale Text=\"x\" Amount=\"1000\" Price=\"1e30\"/>"},
        {"amount past 64 bits", "<Sale Amount=\"99999999999999999999\" Price=\"100\"/>"},
        {"price NaN", "<Buy Amount=\"1000\" Price=\"NaN\"/>"},
        {"price hexadecimal", "<ReturnSale Amount=\"1000\" Price=\"0x10\"/>"},
        {"amount fraction", "<ReturnBuy Amount=\"1.5\" Price=\"100\"/>"},
        {"amount empty", "<Sale Amount=\"\" Price=\"100\"/>"},
        {"cash in not a number", "<CashIn Summa=\"abc\"/>"},
        {"cash out below 64 bits", "<CashOut Summa=\"-9223372036854775809\"/>"},
        {"close cash 1e30", "<CloseCheck SummaCash=\"1e30\"/>"},
        {"close card sum fraction", "<CloseCheck SummaCash=\"100\" Summa3=\"0.5\"/>"},
        {"discount sum NaN", "<DiscountCheck Summa=\"NaN\" Text=\"x\"/>"},
        {"correction sum hexadecimal", "<CorrectionCheck type=\"docIn\" summa=\"0x10\"/>"},
    };
    for (const auto &row : amounts)
        QTest::newRow(row.tag) << requestText(QString::fromUtf8(row.element)) << 0 << Refused;

    QTest::newRow("picture of 16000 x 16000") << pictureRequest(16000, 16000) << 0 << Refused;
    QTest::newRow("picture of 2000 printed rows") << pictureRequest(640, 4000) << 0 << Refused;

    // Each byte well within the 100 ms rule, the whole far past the deadline.
    QTest::newRow("trickled past the deadline")
            << requestText(QStringLiteral("<Beep Text=\"%1\"/>").arg(QString(400, QLatin1Char('x'))))
            << 50 << Refused;
    // The core stops reading at its cap: the client, still writing, may see
    // its connection reset before the answer.
    QTest::newRow("oversized") << requestText(QStringLiteral("<Sale Text=\"%1\"/>")
                                              .arg(QString(17 * 1024 * 1024, QLatin1Char('x'))))
                               << 0 << RefusedOrReset;
    QTest::newRow("says nothing") << QByteArray() << -1 << Closed;
}

// The hostile request never reaches the plug-in, and the client learns it;
// a Beep from another client meanwhile is answered at once.
void tst_CoreHostile::hostileRequest()
{
    QFETCH(QByteArray, request);
    QFETCH(int, gapMs);
    QFETCH(Outcome, outcome);

    const QStringList before = core.traceLines();
    auto hostile = std::async(std::launch::async, [&] {
        if (gapMs == 0) {
            CoreExchange how;
            how.pieces = {request};
            return exchange(core.port(), how);
        }
        return trickle(core.port(), request, gapMs);
    });
    qint64 beepMs = 0;
    auto other = std::async(std::launch::async, [&] {
        QThread::msleep(hostileHeadStartMs);
        QElapsedTimer clock;
        clock.start();
        CoreExchange beep;
        beep.pieces = {requestText(QStringLiteral("<Beep/>"))};
        const ControlAnswer answer = readAnswer(exchange(core.port(), beep));
        beepMs = clock.elapsed();
        return answer;
    });
    drainOutputUntil(core, std::make_tuple(&hostile, &other));
    const QByteArray hostileAnswer = hostile.get();
    const ControlAnswer beepAnswer = other.get();

    QCOMPARE(beepAnswer.command, QStringLiteral("beep"));
    QVERIFY2(beepMs < servedAtOnceMs, qPrintable(QString::number(beepMs)));
    const bool refused = isNotCorrectMessageAnswer(hostileAnswer);
    switch (outcome) {
    case Refused:
        QVERIFY2(refused, hostileAnswer.left(300).constData());
        break;
    case RefusedOrReset:
        QVERIFY2(refused || hostileAnswer.isEmpty(), hostileAnswer.left(300).constData());
        break;
    case Closed:
        QVERIFY2(hostileAnswer.isEmpty(), hostileAnswer.left(300).constData());
        break;
    }
    QCOMPARE(core.traceLines().mid(before.size()), QStringList{QStringLiteral("beep")});
}

// Idle connections take every descriptor the core may open: it waits
// without spinning, lets them go after a while and then serves again.
void tst_CoreHostile::idleConnectionsAtTheDescriptorLimit()
{
    RecordingCore limited;
    QVERIFY2(limited.start(), qPrintable(limited.output()));
    const pid_t pid = pid_t(limited.processId());
    // A first client makes the core open whatever it opens once (the TLS
    // library, the plug-in's files): the count below is then what stays.
    const QByteArray beepRequest = requestText(QStringLiteral("<Beep/>"));
    QCOMPARE(readAnswer(sendWhole(limited.port(), beepRequest)).command, QStringLiteral("beep"));
    const int open = QDir(QStringLiteral("/proc/%1/fd").arg(pid))
            .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size();
    constexpr int freeDescriptors = 4;
    const rlimit limit{rlim_t(open + freeDescriptors), rlim_t(open + freeDescriptors)};
    QCOMPARE(prlimit(pid, RLIMIT_NOFILE, &limit, nullptr), 0);

    // All taken, two more waiting to be accepted, then the Beep.
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < freeDescriptors + 2; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(QStringLiteral("127.0.0.1"), limited.port());
        QVERIFY(idle.back()->waitForConnected(5000));
    }
    const qint64 cpuBefore = cpuTicks(pid);
    QElapsedTimer clock;
    clock.start();
    auto beep = std::async(std::launch::async,
                           [&] { return readAnswer(sendWhole(limited.port(), beepRequest)); });
    drainOutputUntil(limited, std::make_tuple(&beep));
    const qint64 elapsedMs = clock.elapsed();
    const qint64 cpuMs = (cpuTicks(pid) - cpuBefore) * 1000 / sysconf(_SC_CLK_TCK);

    QCOMPARE(beep.get().command, QStringLiteral("beep"));
    QVERIFY2(cpuMs * 10 < elapsedMs, qPrintable(QStringLiteral("%1 ms of CPU in %2 ms")
                                                .arg(cpuMs).arg(elapsedMs)));
    QVERIFY(limited.output().contains(QStringLiteral("Клиент ничего не прислал")));
}

// Many large requests that never end hold no more than the bound of all
// requests together: past it the core refuses them, and it still serves a
// small request of another client while the ones it kept go on.
void tst_CoreHostile::manyLargeUnfinishedRequests()
{
    // A bound far below the core's own, which a few requests of 48 KiB pass.
    constexpr int bound = 256 * 1024;
    constexpr int floodClients = 16;
    const QByteArray whole = requestText(QStringLiteral("<Sale Text=\"%1\"/>")
                                         .arg(QString(48 * 1024, QLatin1Char('x'))));
    // Cut inside the text: the request goes on for as long as the client likes.
    const QByteArray firstPiece = whole.left(whole.indexOf("\"/>"));
    const int mostKept = bound / firstPiece.size();
    QVERIFY(mostKept < floodClients / 2);

    qputenv("NORDEL_CORE_HELD_REQUEST_BYTES", QByteArray::number(bound));
    RecordingCore bounded;
    qunsetenv("NORDEL_CORE_HELD_REQUEST_BYTES");
    QVERIFY2(bounded.start(), qPrintable(bounded.output()));
    const QStringList before = bounded.traceLines();

    std::vector<std::unique_ptr<UnfinishedRequest>> floods;
    for (int i = 0; i < floodClients; ++i)
        floods.push_back(std::make_unique<UnfinishedRequest>(bounded.port(), firstPiece));
    QTimer more;
    more.setTimerType(Qt::PreciseTimer);
    QObject::connect(&more, &QTimer::timeout, [&floods] {
        for (const auto &flood : floods)
            flood->sendMore();
    });
    more.start(20);
    const auto refused = [&floods] {
        return int(std::count_if(floods.cbegin(), floods.cend(),
                                 [](const auto &flood) { return flood->isClosed(); }));
    };
    QVERIFY(QTest::qWaitFor([&] {
        bounded.output();
        return refused() >= floodClients - mostKept;
    }, closeWaitMs));

    auto beep = std::async(std::launch::async, [&] {
        return readAnswer(sendWhole(bounded.port(), requestText(QStringLiteral("<Beep/>"))));
    });
    QVERIFY(QTest::qWaitFor([&] {
        bounded.output();
        return beep.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }, closeWaitMs));
    more.stop();

    QCOMPARE(beep.get().command, QStringLiteral("beep"));
    // A refused client learns it, unless the core's close of a connection
    // with bytes still unread resets it first.
    int answered = 0;
    for (const auto &flood : floods) {
        if (!flood->isClosed())
            continue;
        answered += isNotCorrectMessageAnswer(flood->answer());
        QVERIFY2(isNotCorrectMessageAnswer(flood->answer()) || flood->answer().isEmpty(),
                 flood->answer().left(300).constData());
    }
    QVERIFY(answered > 0);
    QVERIFY(bounded.output().contains(QStringLiteral("самый большой отклонён")));
    QCOMPARE(bounded.traceLines().mid(before.size()), QStringList{QStringLiteral("beep")});
}

QTEST_GUILESS_MAIN(tst_CoreHostile)

#include "tst_corehostile.moc"
