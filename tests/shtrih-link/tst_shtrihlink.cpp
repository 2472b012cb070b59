/*
 * Tests the link and KkmPluginDevice against a FakePort on a VirtualClock, so every wait and
 * timeout is checked in exact virtual milliseconds. Each script lists what the register expects
 * and how it replies, built from on(), now(), after() and exchange(). play() wires a clock, port
 * and device together, opens the device, preloads stale bytes, starts the script and runs one
 * action. It then returns the port's error, every byte written, any bytes written after the script
 * and the per-step times. Most cases are data-driven, and each case gets a fresh LogCapture in
 * init() that is dropped in cleanup().
 */
#include <QtTest>

#include <optional>

#include "fakeport.h"
#include "hexbytes.h"
#include "linkdevice.h"
#include "logcapture.h"
#include "qcontrolprotocol.h"

using Script = QList<FakePort::Step>;
// Needed so Script and LinkResult can be QTest data columns and be fetched with QFETCH.
Q_DECLARE_METATYPE(Script)
Q_DECLARE_METATYPE(LinkResult)

namespace {

const QByteArray ENQ("\x05", 1);
const QByteArray ACK("\x06", 1);
const QByteArray NAK("\x15", 1);

// An answer frame around its content (command code, error byte, data):
// STX, LEN, content, XOR of LEN and content.
QByteArray answerFrame(const char *content)
{
    // Worked example: content "13 00 1E" becomes 02 03 13 00 1E 0E, where 0E is 03 ^ 13 ^ 00 ^ 1E.
    QByteArray frame = hexBytes(content);
    // LEN counts the content only, because it is taken before the checksum is appended.
    frame.prepend(char(frame.size()));
    char sum = 0;
    for (const char byte : frame)
        sum ^= byte;
    frame.append(sum);
    // STX goes on last, so it is left out of the checksum.
    frame.prepend('\x02');
    return frame;
}

QByteArray withBadChecksum(const QByteArray &frame)
{
    // The last byte is the checksum, and corrupting it leaves a frame of the right length that
    // fails its check.
    return FakePort::corrupted(frame, frame.size() - 1);
}

QByteArray withoutChecksum(const QByteArray &frame)
{
    // Without its checksum byte the frame is one byte short of what its LEN promises.
    return FakePort::dropped(frame, frame.size() - 1);
}

// Request frames with the device password 58, worked out by hand.
const QByteArray BeepFrame = hexBytes("02 05 13 3A 00 00 00 2C");
const QByteArray StatusFrame = hexBytes("02 05 11 3A 00 00 00 2E");
const QByteArray CancelFrame = hexBytes("02 05 88 3A 00 00 00 B7");
const QByteArray FeedOneLineFrame = hexBytes("02 07 29 3A 00 00 00 02 01 17");
const QByteArray ContinueFrame = hexBytes("02 05 B0 3A 00 00 00 8F");
const QByteArray CashInFrame = hexBytes("02 0A 50 3A 00 00 00 64 00 00 00 00 04");
const QByteArray MoneyRegFrame = hexBytes("02 06 1A 3A 00 00 00 F1 D7");
const QByteArray NotClearedFrame = hexBytes("02 06 62 3A 00 00 00 00 5E");
const QByteArray SubTotalFrame = hexBytes("02 05 89 3A 00 00 00 B6");
const QByteArray CorrectionFrame = hexBytes("02 0C FF 36 3A 00 00 00 39 30 00 00 00 04 F2");
const QByteArray OpenSessionFNFrame = hexBytes("02 06 FF 0B 3A 00 00 00 C8");

// The two differ only in the error byte, and 4E is read back as error code 78 in commandExchange.
const QByteArray BeepOk = answerFrame("13 00 1E");
const QByteArray BeepShiftOver = answerFrame("13 4E 1E");

// A step without replies is a register that stays silent after receiving those bytes.
FakePort::Step on(const QByteArray &expect, const QList<FakePort::Reply> &replies = {})
{
    return {expect, replies};
}

FakePort::Reply now(const QByteArray &bytes)
{
    return {0, bytes};
}

// The pause counts from the previous reply of the same step, or from the moment the step matched.
FakePort::Reply after(int ms, const QByteArray &bytes)
{
    return {ms, bytes};
}

// One plain exchange as the register sees it: the connection handshake, the
// frame acknowledged and answered, our ACK and the closing handshake.
Script exchange(const QByteArray &frame, const QByteArray &answer)
{
    // The answer follows the ACK by 5 ms, and the closing handshake is answered with NAK.
    return {on(ENQ, {now(NAK)}), on(frame, {now(ACK), after(5, answer)}), on(ACK),
            on(ENQ, {now(NAK)})};
}

// For cases that expect one more answered handshake after the exchange. An unscripted ENQ would
// land in extra() and fail the case.
const Script TrailingEnq = {on(ENQ, {now(NAK)})};

Script repeated(const FakePort::Step &step, int times)
{
    Script script;
    for (int i = 0; i < times; ++i)
        script << step;
    return script;
}

// A 51-byte status answer: mode and sub-mode as given, everything else fixed.
QByteArray statusAnswer(quint8 mode, quint8 subMode)
{
    QByteArray content = hexBytes("11 00 1e 41 32 0f 01 03 06 12 01 39 30 01 80 18 03 00 31 30 20 00 1f"
                             " 0c 11 0e 02 1a 17 3b 3b 05 ff ff ff ff 2c 01 e8 03 02 0e 15 61 ef 4e b3 00");
    // Bytes 15 and 16 of the content carry mode and sub-mode. The result is hex-encoded again
    // because answerFrame() takes text.
    content[15] = char(mode);
    content[16] = char(subMode);
    return answerFrame(content.toHex().constData());
}

} // namespace

class TestShtrihLink : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void linkWaits_data();
    void linkWaits();
    void lineThatWillNotOpen();
    void commandExchange_data();
    void commandExchange();
    void offlineWritesNothing();
    void passwordMaskedInDumps();
    void byteDumpsOnlyWhenAsked_data();
    void byteDumpsOnlyWhenAsked();
    void valueRoutines_data();
    void valueRoutines();
    void quickReadiness_data();
    void quickReadiness();
    void readinessRepair_data();
    void readinessRepair();
    void readinessGivesUpOnBusyRegister();
    void answeredHandshakeGoesOnAtOnce();

private:
    // What one scripted run leaves behind, read from the FakePort after the action.
    struct Run
    {
        QString error;
        QByteArray received;
        QByteArray extra;
        QVector<FakePort::StepTimes> times;
    };
    Run play(const QByteArray &preload, const Script &script,
             const std::function<void(LinkDevice &)> &action, bool initialised = true);

    // Optional so it can be built and destroyed per case rather than with the test object.
    std::optional<LogCapture> log;
};

void TestShtrihLink::init()
{
    // Made per case: the test library puts its own log handler in place
    // before the first case runs.
    log.emplace();
}

void TestShtrihLink::cleanup()
{
    log.reset();
}

TestShtrihLink::Run TestShtrihLink::play(const QByteArray &preload, const Script &script,
                                         const std::function<void(LinkDevice &)> &action,
                                         bool initialised)
{
    VirtualClock clock;
    FakePort port(clock);
    LinkDevice device(&port, clock, initialised);
    // A line that will not open is reported through Run::error, which every caller checks.
    if (!device.open())
        return {QStringLiteral("port did not open"), {}, {}, {}};
    // Preloaded before the script starts, so the stale bytes sit on the wire at time zero ahead of
    // any reply.
    port.preload(preload);
    port.play(script);
    action(device);
    // Read while the port is still alive, since it goes out of scope on return.
    return {port.error(), port.received(), port.extra(), port.stepTimes()};
}

void TestShtrihLink::linkWaits_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("stalled");
    QTest::addColumn<Script>("script");
    QTest::addColumn<LinkResult>("result");
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<bool>("online");

    // A handshake: 15 ms before ENQ, 2 ms after writing it, 5 ms settling,
    // then four looks for the reply, each waiting up to 20 ms.
    QTest::newRow("handshake answered at once") << "enq" << false
        << Script{on(ENQ, {now(NAK)})} << LinkResult::Ready << qint64(22) << true;
    // The ACK is due at 15 + 30 = 45 ms.
    QTest::newRow("handshake answered with a held answer") << "enq" << false
        << Script{on(ENQ, {after(30, ACK)})} << LinkResult::AnswerPending << qint64(45) << true;
    // Due at 15 + 87 = 102 ms, exactly when the fourth 20 ms look after 22 ms ends.
    QTest::newRow("handshake reply at the end of the last look") << "enq" << false
        << Script{on(ENQ, {after(87, NAK)})} << LinkResult::Ready << qint64(102) << true;
    // Due at 103 ms, one millisecond after the last look ended at 102 ms.
    QTest::newRow("handshake reply just too late") << "enq" << false
        << Script{on(ENQ, {after(88, NAK)})} << LinkResult::NoLink << qint64(102) << false;
    QTest::newRow("handshake answered by a stray byte") << "enq" << false
        << Script{on(ENQ, {now(hexBytes("02"))})} << LinkResult::NoLink << qint64(22) << false;
    QTest::newRow("stalled line: ENQ never leaves") << "enq" << true
        << Script() << LinkResult::NoLink << qint64(2517) << false;
    // Ten silent handshakes.
    QTest::newRow("ready state never reached") << "initLink" << false
        << repeated(on(ENQ), 10) << LinkResult::NoLink << qint64(1020) << false;
    // A frame waits eleven rounds of 50 ms for its acknowledgement.
    QTest::newRow("frame acknowledged") << "frame" << false
        << Script{on(BeepFrame, {after(3, ACK)})} << LinkResult::Ok << qint64(3) << true;
    QTest::newRow("frame refused") << "frame" << false
        << Script{on(BeepFrame, {now(NAK)})} << LinkResult::Refused << qint64(0) << true;
    // Eleven rounds of 50 ms give the 550 ms.
    QTest::newRow("frame acknowledgement lost") << "frame" << false
        << Script{on(BeepFrame)} << LinkResult::Unconfirmed << qint64(550) << false;
    // No answer: 10 ms, 50 ms, then eleven looks of 40 ms for STX.
    QTest::newRow("no answer") << "answer" << false << Script() << LinkResult::NoLink
        << qint64(500) << true;
}

// Drives ShtrihLink alone, without the plug-in device, so each call's waits can be timed on their
// own.
void TestShtrihLink::linkWaits()
{
    QFETCH(QString, step);
    QFETCH(bool, stalled);
    QFETCH(Script, script);
    QFETCH(LinkResult, result);
    QFETCH(qint64, ms);
    QFETCH(bool, online);

    VirtualClock clock;
    FakePort port(clock);
    port.setStalled(stalled);
    QVERIFY(port.open(QIODevice::ReadWrite));
    port.play(script);
    QKkmShtrih_State state;
    // Set online so the link tries the line. A failure must turn it off and set the interface
    // error code.
    state.isOnline = true;
    ShtrihLink link(state, clock);
    link.setDevice(&port);

    QByteArray answer;
    LinkResult got = LinkResult::Ok;
    if (step == "enq")
        got = link.sendEnq();
    else if (step == "initLink")
        got = link.initLink();
    else if (step == "frame")
        got = link.sendFrame(BeepFrame);
    else
        got = link.receiveAnswer(answer);
    // An empty error means every scripted step got exactly its bytes. An empty script never
    // reports one.
    QVERIFY2(port.error().isEmpty(), qPrintable(port.error()));
    QCOMPARE(int(got), int(result));
    // The virtual time pins down how long the link waited.
    QCOMPARE(clock.nowMs(), ms);
    QCOMPARE(state.isOnline, online);
    if (!online)
        QCOMPARE(int(state.deviceErrorCode), QKkmShtrih_State::CodeInterfaceError);
}

void TestShtrihLink::lineThatWillNotOpen()
{
    // A port held by another program: both attempts try to open it, nothing
    // is written, and the command reports that it did not run.
    VirtualClock clock;
    FakePort port(clock);
    port.setRefusesToOpen(true);
    LinkDevice device(&port, clock);
    // The refusal leaves the device offline before the command is tried.
    QVERIFY(!device.open());
    const QDomDocument answer = device.executeCommand(BeepFrame, QStringLiteral("Beep"), LinkSetUp::None);

    // 255 is the code a command reports when it did not run, here and in commandExchange.
    QCOMPARE(int(QControlProtocol::parseAnswer(answer).errorId), 255);
    QVERIFY(port.received().isEmpty());
    const QString refused = QStringLiteral("Не могу открыть порт \"\". Возможно он используется другим приложением.");
    QCOMPARE(log->lines().count(refused), 2);
}

void TestShtrihLink::commandExchange_data()
{
    // framesSent counts how often BeepFrame appears in everything written, so a resend shows up as
    // 2.
    QTest::addColumn<QByteArray>("preload");
    QTest::addColumn<Script>("script");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("framesSent");

    QTest::newRow("clean exchange") << QByteArray() << exchange(BeepFrame, BeepOk) + TrailingEnq << 0 << 1;
    QTest::newRow("device error in the answer") << QByteArray()
        << exchange(BeepFrame, BeepShiftOver) + TrailingEnq << 78 << 1;
    // Bytes from before the handshake are on the line at time zero and must not be taken for the
    // answer.
    QTest::newRow("stale bytes before the handshake are dropped") << hexBytes("06 02 06")
        << exchange(BeepFrame, BeepOk) + TrailingEnq << 0 << 1;
    // Only three bytes of the answer come at once and the rest 120 ms later, so the reader has to
    // keep waiting for the body.
    QTest::newRow("answer body arrives slowly")
        << QByteArray()
        << Script{on(ENQ, {now(NAK)}), on(BeepFrame, {now(ACK), now(BeepOk.left(3)), after(120, BeepOk.mid(3))}),
                  on(ACK), on(ENQ, {now(NAK)})} + TrailingEnq
        << 0 << 1;
    // One NAK to the frame brings a new handshake and a second copy of the frame.
    QTest::newRow("frame refused once: sent again")
        << QByteArray() << Script{on(ENQ, {now(NAK)}), on(BeepFrame, {now(NAK)})} + exchange(BeepFrame, BeepOk) + TrailingEnq
        << 0 << 2;
    // The second refusal ends the command, with no third handshake scripted.
    QTest::newRow("frame refused twice: error")
        << QByteArray() << Script{on(ENQ, {now(NAK)}), on(BeepFrame, {now(NAK)}), on(ENQ, {now(NAK)}), on(BeepFrame, {now(NAK)})}
        << 255 << 2;
    // A lost acknowledgement never makes the command run twice: the
    // register is asked whether it holds an answer before anything is resent.
    QTest::newRow("ACK lost, answer sent at once: collected")
        << QByteArray()
        << Script{on(ENQ, {now(NAK)}), on(BeepFrame, {after(2, BeepShiftOver)}),
                  on(ENQ, {now(ACK), after(5, BeepShiftOver)}), on(ACK), on(ENQ, {now(NAK)})} + TrailingEnq
        << 78 << 1;
    QTest::newRow("ACK lost, answer held: collected")
        << QByteArray()
        << Script{on(ENQ, {now(NAK)}), on(BeepFrame), on(ENQ, {now(ACK), after(5, BeepOk)}), on(ACK),
                  on(ENQ, {now(NAK)})} + TrailingEnq
        << 0 << 1;
    // A NAK to the handshake shows the register holds nothing, so the frame goes out again.
    QTest::newRow("ACK lost, frame never arrived: sent again")
        << QByteArray()
        << Script{on(ENQ, {now(NAK)}), on(BeepFrame), on(ENQ, {now(NAK)})} + exchange(BeepFrame, BeepOk) + TrailingEnq
        << 0 << 2;
    // With no reply to the handshake, resending could run the command twice, so it reports 255
    // with one frame sent.
    QTest::newRow("ACK lost, register silent: not sent again")
        << QByteArray() << Script{on(ENQ, {now(NAK)}), on(BeepFrame), on(ENQ)} << 255 << 1;
    // An answer with a wrong checksum is refused and read again, never used.
    QTest::newRow("bad checksum, resent on NAK")
        << QByteArray()
        << Script{on(ENQ, {now(NAK)}), on(BeepFrame, {now(ACK), after(5, withBadChecksum(BeepShiftOver))}),
                  on(NAK, {after(5, BeepOk)}), on(ACK), on(ENQ, {now(NAK)})} + TrailingEnq
        << 0 << 1;
    QTest::newRow("bad checksum, held until asked")
        << QByteArray()
        << Script{on(ENQ, {now(NAK)}), on(BeepFrame, {now(ACK), after(5, withBadChecksum(BeepShiftOver))}),
                  on(NAK), on(ENQ, {now(ACK), after(5, BeepOk)}), on(ACK), on(ENQ, {now(NAK)})} + TrailingEnq
        << 0 << 1;
    // Three damaged copies are each NAKed, the last NAK gets no reply, and 199 is what the case
    // expects for an unusable answer.
    QTest::newRow("bad checksum on every read: no value")
        << QByteArray()
        << Script{on(ENQ, {now(NAK)}), on(BeepFrame, {now(ACK), after(5, withBadChecksum(BeepShiftOver))}),
                  on(NAK, {after(5, withBadChecksum(BeepShiftOver))}),
                  on(NAK, {after(5, withBadChecksum(BeepShiftOver))}), on(NAK)} + TrailingEnq
        << 199 << 1;
    // The answer in hand is the command's result even when the handshake
    // after it goes unanswered.
    QTest::newRow("silent after a received answer: its code kept")
        << QByteArray() << exchange(BeepFrame, BeepShiftOver) + Script{on(ENQ)} << 78 << 1;
    // Damaged in other ways, it is refused and read again the same way: a
    // frame taken as it came could show an error where the command ran.
    QTest::newRow("checksum byte missing, resent on NAK")
        << QByteArray()
        << Script{on(ENQ, {now(NAK)}), on(BeepFrame, {now(ACK), after(5, withoutChecksum(BeepShiftOver))}),
                  on(NAK, {after(5, BeepShiftOver)}), on(ACK), on(ENQ, {now(NAK)})} + TrailingEnq
        << 78 << 1;
    // Index 3 is the error byte, after STX, LEN and the command code.
    QTest::newRow("error byte dropped, resent on NAK")
        << QByteArray()
        << Script{on(ENQ, {now(NAK)}),
                  on(BeepFrame, {now(ACK), after(5, FakePort::dropped(BeepShiftOver, 3))}),
                  on(NAK, {after(5, BeepShiftOver)}), on(ACK), on(ENQ, {now(NAK)})} + TrailingEnq
        << 78 << 1;
    // LEN claims 5 content bytes, but only 4 bytes follow it.
    QTest::newRow("length too large, resent on NAK")
        << QByteArray()
        << Script{on(ENQ, {now(NAK)}), on(BeepFrame, {now(ACK), after(5, hexBytes("02 05 13 4E 1E 57"))}),
                  on(NAK, {after(5, BeepShiftOver)}), on(ACK), on(ENQ, {now(NAK)})} + TrailingEnq
        << 78 << 1;
    // Well-formed, but the content holds only the command code.
    QTest::newRow("answer without error byte, resent on NAK")
        << QByteArray()
        << Script{on(ENQ, {now(NAK)}), on(BeepFrame, {now(ACK), after(5, answerFrame("13"))}),
                  on(NAK, {after(5, BeepShiftOver)}), on(ACK), on(ENQ, {now(NAK)})} + TrailingEnq
        << 78 << 1;
    // Damaged on every read: the whole answer the register holds after the
    // exchange is the command's, when it answers that command.
    QTest::newRow("damaged on every read, whole after the handshake: used")
        << QByteArray()
        << Script{on(ENQ, {now(NAK)}), on(BeepFrame, {now(ACK), after(5, withoutChecksum(BeepShiftOver))}),
                  on(NAK, {after(5, withoutChecksum(BeepShiftOver))}), on(NAK, {after(5, withoutChecksum(BeepShiftOver))}),
                  on(NAK), on(ENQ, {now(ACK), after(5, BeepShiftOver)}), on(ACK), on(ENQ, {now(NAK)})}
        << 78 << 1;
    // The whole answer held after the handshake carries command 10 instead of Beep's 13, so it is
    // not taken as this command's result.
    QTest::newRow("damaged on every read, another command's after the handshake: no value")
        << QByteArray()
        << Script{on(ENQ, {now(NAK)}), on(BeepFrame, {now(ACK), after(5, withoutChecksum(BeepShiftOver))}),
                  on(NAK, {after(5, withoutChecksum(BeepShiftOver))}), on(NAK, {after(5, withoutChecksum(BeepShiftOver))}),
                  on(NAK), on(ENQ, {now(ACK), after(5, answerFrame("10 4E 1E"))}), on(ACK),
                  on(ENQ, {now(NAK)})}
        << 199 << 1;
    // Two unanswered handshakes follow the NAK, and the command gives up with 255.
    QTest::newRow("checksum byte missing, then silent: error")
        << QByteArray()
        << Script{on(ENQ, {now(NAK)}), on(BeepFrame, {now(ACK), after(5, withoutChecksum(BeepOk))}), on(NAK),
                  on(ENQ), on(ENQ)}
        << 255 << 1;
}

void TestShtrihLink::commandExchange()
{
    QFETCH(QByteArray, preload);
    QFETCH(Script, script);
    QFETCH(int, code);
    QFETCH(int, framesSent);

    QDomDocument answer;
    const Run run = play(preload, script, [&answer](LinkDevice &device) {
        answer = device.executeCommand(BeepFrame, QStringLiteral("Beep"), LinkSetUp::None);
    });
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    // Anything written after the script ended fails the case and is shown in hex.
    QVERIFY2(run.extra.isEmpty(), run.extra.toHex(' ').constData());
    QCOMPARE(run.received.count(BeepFrame), framesSent);

    const ControlAnswer parsed = QControlProtocol::parseAnswer(answer);
    QCOMPARE(parsed.command, QStringLiteral("Beep"));
    QCOMPARE(int(parsed.errorId), code);
    // 255 carries the generic execution-failure text, and every other code has the register's own
    // text.
    QCOMPARE(parsed.errorText, code == 255 ? QStringLiteral("Ошибка исполнения команды")
                                           : QKkmShtrih_State::errorText(code));
}

void TestShtrihLink::offlineWritesNothing()
{
    bool closed = false;
    LinkResult result = LinkResult::Ok;
    const Run run = play(QByteArray(), Script(), [&](LinkDevice &device) {
        // Set offline inside the action, after play() has opened the device.
        device.state().isOnline = false;
        result = device.link().sendFrame(BeepFrame);
        // The failed send must also leave the link closed.
        closed = !device.link().isOpen();
    });
    QCOMPARE(result, LinkResult::NoLink);
    QVERIFY(closed);
    QVERIFY(run.received.isEmpty());
    QVERIFY(log->lines().contains(QStringLiteral("ККМ выключена. Ошибка связи.")));
}

void TestShtrihLink::passwordMaskedInDumps()
{
    const Run run = play(QByteArray(), exchange(BeepFrame, BeepOk) + TrailingEnq, [](LinkDevice &device) {
        device.executeCommand(BeepFrame, QStringLiteral("Beep"), LinkSetUp::None);
    });
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    // The four password bytes are shown as asterisks, while the header and checksum stay visible.
    QVERIFY(log->lines().contains(QStringLiteral("Put 02 05 13 ** ** ** ** 2C")));
    // No log line may contain the raw password bytes, in either case.
    for (const QString &line : log->lines())
        QVERIFY2(!line.contains(QStringLiteral("3A 00 00 00"), Qt::CaseInsensitive), qPrintable(line));
}

void TestShtrihLink::byteDumpsOnlyWhenAsked_data()
{
    QTest::addColumn<QString>("rules");
    QTest::addColumn<bool>("dumped");

    // An empty rule set leaves the category at its default, where byte dumps are off.
    QTest::newRow("by default") << "" << false;
    QTest::newRow("link debugging on") << "nordel.shtrih.link.debug=true" << true;
}

void TestShtrihLink::byteDumpsOnlyWhenAsked()
{
    QFETCH(QString, rules);
    QFETCH(bool, dumped);

    // Set before the run so that the dump of the stale preloaded bytes is filtered or kept.
    QLoggingCategory::setFilterRules(rules);
    const Run run = play(hexBytes("06 02 06"), exchange(BeepFrame, BeepOk) + TrailingEnq, [](LinkDevice &device) {
        device.executeCommand(BeepFrame, QStringLiteral("Beep"), LinkSetUp::None);
    });
    // Reset before the checks, so a failing check cannot leave debugging on for later cases.
    QLoggingCategory::setFilterRules(QString());
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    QCOMPARE(log->lines().contains(QStringLiteral("Отброшены устаревшие байты: 06 02 06")), dumped);
    // The protocol's own lines stay on either way.
    QVERIFY(log->lines().contains(QStringLiteral("Put 02 05 13 ** ** ** ** 2C")));
}

void TestShtrihLink::valueRoutines_data()
{
    QTest::addColumn<QString>("routine");
    QTest::addColumn<bool>("initialised");
    QTest::addColumn<Script>("script");
    QTest::addColumn<int>("code");
    // attributes holds space-separated key=value pairs, compared without regard to order.
    QTest::addColumn<QString>("attributes");

    // Two answered handshakes, run first when the device is not yet initialised.
    const Script readyCheck = {on(ENQ, {now(NAK)}), on(ENQ, {now(NAK)})};
    // 39 30 read little-endian is 0x3039, which is 12345.
    QTest::newRow("cash in: DocNum") << "docNum" << true
        << exchange(CashInFrame, answerFrame("50 00 1E 39 30")) << 0 << "DocNum=12345";
    QTest::newRow("cash in before init: ready check first") << "docNum" << false
        << readyCheck + exchange(CashInFrame, answerFrame("50 00 1E 39 30")) << 0 << "DocNum=12345";
    // Silent register: the connection step, the status refresh of its port
    // set-up and the reopened port each ask once; no frame is ever written.
    QTest::newRow("cash in before init: register silent") << "docNum" << false
        << Script{on(ENQ), on(ENQ), on(ENQ)} << 255 << "";
    // 06 05 04 03 02 01 read little-endian is 0x010203040506, which is 1108152157446. idReg echoes
    // the 241 passed in.
    QTest::newRow("money register: value") << "moneyReg" << true
        << exchange(MoneyRegFrame, answerFrame("1A 00 1E 06 05 04 03 02 01")) << 0
        << "Value=1108152157446 idReg=241";
    // Error 51 (0x33) still comes with Value=0 and the register id.
    QTest::newRow("money register: device error reported") << "moneyReg" << true
        << exchange(MoneyRegFrame, answerFrame("1A 33 1E")) << 51 << "Value=0 idReg=241";
    QTest::newRow("not cleared sum: handshake after") << "value" << true
        << exchange(NotClearedFrame, answerFrame("62 00 1E 08 07 06 05 04 03 02 01")) + TrailingEnq << 0
        << "Value=72623859790382856";
    // 40 42 0F read little-endian is 1000000.
    QTest::newRow("not cleared sum: silent handshake keeps the answer") << "value" << true
        << exchange(NotClearedFrame, answerFrame("62 00 1E 40 42 0F 00 00 00 00 00")) + Script{on(ENQ)} << 0
        << "Value=1000000";
    // FF 0F A5 D4 E8 read little-endian is 0xE8D4A50FFF, which is 999999999999.
    QTest::newRow("subtotal: Money") << "money" << true
        << exchange(SubTotalFrame, answerFrame("89 00 1E FF 0F A5 D4 E8")) << 0 << "Money=999999999999";
    // The three fields read 5, 1000 and 123456789 from 05 00, E8 03 00 00 and 15 CD 5B 07.
    QTest::newRow("correction: three fields") << "correction" << true
        << exchange(CorrectionFrame, answerFrame("FF 36 00 05 00 E8 03 00 00 15 CD 5B 07")) << 0
        << "checkNumber=5 numberFD=1000 fiskalMark=123456789";
    // Fields the answer is too short to hold read as zero.
    QTest::newRow("fiscal session: short answer reads zeros") << "sessionFN" << true
        << exchange(OpenSessionFNFrame, answerFrame("FF 0B 00 2D 01")) << 0
        << "newSessionFNId=0 numberFD=0 fiskalMark=0";
    QTest::newRow("fiscal session: device error") << "sessionFN" << true
        << exchange(OpenSessionFNFrame, answerFrame("FF 0B 02")) << 2
        << "newSessionFNId=0 numberFD=0 fiskalMark=0";
}

void TestShtrihLink::valueRoutines()
{
    QFETCH(QString, routine);
    QFETCH(bool, initialised);
    QFETCH(Script, script);
    QFETCH(int, code);
    QFETCH(QString, attributes);

    QDomDocument answer;
    const Run run = play(QByteArray(), script, [&](LinkDevice &device) {
        if (routine == "docNum")
            answer = device.executeCommandDocNum(CashInFrame, QStringLiteral("CashIn"));
        else if (routine == "moneyReg")
            answer = device.executeCommandRegister(MoneyRegFrame, QStringLiteral("getMoneyReg"), 241);
        else if (routine == "value")
            answer = device.executeCommandValue(NotClearedFrame, QStringLiteral("GetNotClearedSumma"));
        else if (routine == "money")
            answer = device.executeCommandMoney(SubTotalFrame, QStringLiteral("SubTotal"));
        else if (routine == "correction")
            answer = device.executeCommandCorrection(CorrectionFrame, QStringLiteral("CorrectionCheck"));
        else
            answer = device.executeCommandSessionFN(OpenSessionFNFrame, QStringLiteral("OpenSessionFN"));
    }, initialised);
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    QVERIFY2(run.extra.isEmpty(), run.extra.toHex(' ').constData());

    const ControlAnswer parsed = QControlProtocol::parseAnswer(answer);
    QCOMPARE(int(parsed.errorId), code);
    // The sum query reports the register ready once after its handshake.
    if (routine == "value")
        QCOMPARE(log->lines().count(QStringLiteral("NAK получен. Касса готова к работе...")), 1);
    QStringList pairs;
    for (auto it = parsed.attributes.cbegin(); it != parsed.attributes.cend(); ++it)
        pairs << it.key() + '=' + it.value();
    QStringList expected = attributes.split(' ', Qt::SkipEmptyParts);
    // Both lists are sorted, so attribute order does not matter.
    pairs.sort();
    expected.sort();
    QCOMPARE(pairs, expected);
}

void TestShtrihLink::quickReadiness_data()
{
    QTest::addColumn<Script>("script");
    QTest::addColumn<bool>("ready");

    // A register still holding an answer answers ENQ with ACK and sends it:
    // each one is taken off the line and acknowledged.
    const Script heldAnswer = {on(ENQ, {now(ACK), after(5, BeepOk)}), on(ACK)};
    // The first handshake gets NAK, but the ten after it all bring held answers and never a NAK,
    // so readiness gives up.
    Script neverReady = {on(ENQ, {now(NAK)})};
    for (int handshake = 0; handshake < 10; ++handshake)
        neverReady += heldAnswer;

    // The shortest path to ready is two handshakes, each answered with NAK.
    QTest::newRow("ready at once") << Script{on(ENQ, {now(NAK)}), on(ENQ, {now(NAK)})} << true;
    QTest::newRow("two held answers drained")
        << Script{on(ENQ, {now(NAK)})} + heldAnswer + heldAnswer + Script{on(ENQ, {now(NAK)})} << true;
    QTest::newRow("ten handshakes without NAK") << neverReady << false;
}

void TestShtrihLink::quickReadiness()
{
    QFETCH(Script, script);
    QFETCH(bool, ready);

    // Starts opposite to the expectation, so the case fails unless the action sets it.
    bool result = !ready;
    const Run run = play(QByteArray(), script, [&result](LinkDevice &device) {
        result = device.waitUntilReady(true);
    });
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    QVERIFY2(run.extra.isEmpty(), run.extra.toHex(' ').constData());
    QCOMPARE(result, ready);
}

void TestShtrihLink::readinessRepair_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<Script>("repairs");

    const QByteArray ok88 = answerFrame("88 00 1E");
    const QByteArray ok29 = answerFrame("29 00 1E");
    const QByteArray okB0 = answerFrame("B0 00 1E");
    // Each status row is the register's state. The repairs are the exchanges the device must run
    // to fix it, in order.
    QTest::newRow("nothing to repair") << statusAnswer(0x02, 0) << Script();
    QTest::newRow("open receipt cancelled") << statusAnswer(0x08, 0) << exchange(CancelFrame, ok88);
    QTest::newRow("open document of another kind left alone") << statusAnswer(0x18, 0) << Script();
    QTest::newRow("paper out: feed and continue") << statusAnswer(0x02, 3)
        << exchange(FeedOneLineFrame, ok29) + exchange(ContinueFrame, okB0);
    QTest::newRow("open receipt and paper out") << statusAnswer(0x08, 2)
        << exchange(CancelFrame, ok88) + exchange(FeedOneLineFrame, ok29) + exchange(ContinueFrame, okB0);
}

void TestShtrihLink::readinessRepair()
{
    QFETCH(QByteArray, status);
    QFETCH(Script, repairs);

    // Two ready handshakes and one status exchange come before any repair.
    const Script script = Script{on(ENQ, {now(NAK)}), on(ENQ, {now(NAK)})} + exchange(StatusFrame, status) + repairs;
    bool ready = false;
    const Run run = play(QByteArray(), script, [&ready](LinkDevice &device) {
        ready = device.waitUntilReady(false);
    });
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    QVERIFY2(run.extra.isEmpty(), run.extra.toHex(' ').constData());
    QVERIFY(ready);
}

void TestShtrihLink::readinessGivesUpOnBusyRegister()
{
    // Every status answer says "printing the previous command" (80).
    Script script = {on(ENQ, {now(NAK)}), on(ENQ, {now(NAK)})};
    // Five status exchanges are scripted. The device must stop after the fifth without asking
    // again, or the extra check fails.
    for (int request = 0; request < 5; ++request)
        script += exchange(StatusFrame, answerFrame("11 50 1E"));
    bool ready = true;
    const Run run = play(QByteArray(), script, [&ready](LinkDevice &device) {
        ready = device.waitUntilReady(false);
    });
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    QVERIFY2(run.extra.isEmpty(), run.extra.toHex(' ').constData());
    QVERIFY(!ready);
    QVERIFY(log->lines().contains(QStringLiteral("Нет связи с ККМ")));
}

void TestShtrihLink::answeredHandshakeGoesOnAtOnce()
{
    // A register that answers the handshake at once gets the frame right
    // after its NAK: nothing waits for data that is not coming (such a wait
    // would cost 10 ms on every handshake). Between the NAK and the frame
    // lie only the pauses after writing ENQ (2 ms) and before looking for
    // its reply (5 ms).
    constexpr qint64 FasterThanAWaitUs = 8000;
    const Run run = play(QByteArray(), exchange(BeepFrame, BeepOk) + TrailingEnq, [](LinkDevice &device) {
        device.executeCommand(BeepFrame, QStringLiteral("Beep"), LinkSetUp::None);
    });
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    // Step 0 is the first ENQ, answered with NAK, and step 1 is the frame.
    const FakePort::StepTimes nak = run.times.at(0);
    const FakePort::StepTimes frame = run.times.at(1);
    // Both must have happened, or the gap below would be computed from -1.
    QVERIFY(nak.answeredUs >= 0 && frame.arrivedUs >= 0);
    // Example: the NAK goes out at 15000 us, and the frame arrives after 2 + 5 ms at 22000 us, a
    // gap of 7000 us.
    const qint64 gap = frame.arrivedUs - nak.answeredUs;
    QVERIFY2(gap < FasterThanAWaitUs, qPrintable(QStringLiteral("%1 us").arg(gap)));
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestShtrihLink)
#include "tst_shtrihlink.moc"
