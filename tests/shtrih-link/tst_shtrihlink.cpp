#include <QSerialPort>
#include <QtTest>

#include "linkdevice.h"
#include "qcontrolprotocol.h"
#include "scriptedpeer.h"

using Script = QList<ScriptedPeer::Step>;
Q_DECLARE_METATYPE(Script)

namespace {

const QByteArray ENQ("\x05", 1);
const QByteArray ACK("\x06", 1);
const QByteArray NAK("\x15", 1);

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// An answer frame around its content (command code, error byte, data):
// STX, LEN, content, XOR of LEN and content.
QByteArray answerFrame(const char *content)
{
    QByteArray frame = hex(content);
    frame.prepend(char(frame.size()));
    char sum = 0;
    for (const char byte : frame)
        sum ^= byte;
    frame.append(sum);
    frame.prepend('\x02');
    return frame;
}

QByteArray withBadChecksum(QByteArray frame)
{
    frame[frame.size() - 1] = char(frame.back() ^ 0x5A);
    return frame;
}

// Request frames with the device password 58, worked out by hand.
const QByteArray BeepFrame = hex("02 05 13 3A 00 00 00 2C");
const QByteArray StatusFrame = hex("02 05 11 3A 00 00 00 2E");
const QByteArray CancelFrame = hex("02 05 88 3A 00 00 00 B7");
const QByteArray FeedOneLineFrame = hex("02 07 29 3A 00 00 00 02 01 17");
const QByteArray ContinueFrame = hex("02 05 B0 3A 00 00 00 8F");
const QByteArray CashInFrame = hex("02 0A 50 3A 00 00 00 64 00 00 00 00 04");
const QByteArray MoneyRegFrame = hex("02 06 1A 3A 00 00 00 F1 D7");
const QByteArray NotClearedFrame = hex("02 06 62 3A 00 00 00 00 5E");
const QByteArray SubTotalFrame = hex("02 05 89 3A 00 00 00 B6");
const QByteArray CorrectionFrame = hex("02 0C FF 36 3A 00 00 00 39 30 00 00 00 04 F2");
const QByteArray OpenSessionFNFrame = hex("02 06 FF 0B 3A 00 00 00 C8");

const QByteArray BeepOk = answerFrame("13 00 1E");
const QByteArray BeepShiftOver = answerFrame("13 4E 1E");

ScriptedPeer::Step on(const QByteArray &expect, const QList<ScriptedPeer::Reply> &replies = {})
{
    return {expect, replies};
}

ScriptedPeer::Reply now(const QByteArray &bytes)
{
    return {0, bytes};
}

ScriptedPeer::Reply after(int ms, const QByteArray &bytes)
{
    return {ms, bytes};
}

// One plain exchange as the register sees it: the connection handshake, the
// frame acknowledged and answered, our ACK and the closing handshake.
Script exchange(const QByteArray &frame, const QByteArray &answer)
{
    return {on(ENQ, {now(NAK)}), on(frame, {now(ACK), after(5, answer)}), on(ACK),
            on(ENQ, {now(NAK)})};
}

const Script TrailingEnq = {on(ENQ, {now(NAK)})};

// A 51-byte status answer: mode and sub-mode as given, everything else fixed.
QByteArray statusAnswer(quint8 mode, quint8 subMode)
{
    QByteArray content = hex("11 00 1e 41 32 0f 01 03 06 12 01 39 30 01 80 18 03 00 31 30 20 00 1f"
                             " 0c 11 0e 02 1a 17 3b 3b 05 ff ff ff ff 2c 01 e8 03 02 0e 15 61 ef 4e b3 00");
    content[15] = char(mode);
    content[16] = char(subMode);
    return answerFrame(content.toHex().constData());
}

QStringList capturedMessages;

void captureMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    capturedMessages << message;
}

} // namespace

class TestShtrihLink : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void commandExchange_data();
    void commandExchange();
    void offlineWritesNothing();
    void passwordMaskedInDumps();
    void valueRoutines_data();
    void valueRoutines();
    void quickReadiness_data();
    void quickReadiness();
    void readinessRepair_data();
    void readinessRepair();
    void readinessGivesUpOnBusyRegister();
    void answeredHandshakeGoesOnAtOnce();

private:
    struct Run
    {
        QString error;
        QByteArray received;
        QByteArray extra;
        QVector<ScriptedPeer::StepTimes> times;
    };
    Run play(const QByteArray &preload, const Script &script,
             const std::function<void(LinkDevice &)> &action, bool initialised = true);
};

void TestShtrihLink::initTestCase()
{
    qInstallMessageHandler(captureMessage);
}

void TestShtrihLink::init()
{
    capturedMessages.clear();
}

TestShtrihLink::Run TestShtrihLink::play(const QByteArray &preload, const Script &script,
                                         const std::function<void(LinkDevice &)> &action,
                                         bool initialised)
{
    ScriptedPeer peer;
    if (!peer.isOpen())
        return {QStringLiteral("no pseudo-terminal"), {}, {}, {}};
    LinkDevice device;
    if (!device.attach(peer.slavePath(), initialised))
        return {QStringLiteral("port did not open"), {}, {}, {}};
    peer.writeNow(preload);
    peer.start(script);
    action(device);
    peer.finish();
    return {peer.error(), peer.received(), peer.extra(), peer.stepTimes()};
}

void TestShtrihLink::commandExchange_data()
{
    QTest::addColumn<QByteArray>("preload");
    QTest::addColumn<Script>("script");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("framesSent");

    QTest::newRow("clean exchange") << QByteArray() << exchange(BeepFrame, BeepOk) + TrailingEnq << 0 << 1;
    QTest::newRow("device error in the answer") << QByteArray()
        << exchange(BeepFrame, BeepShiftOver) + TrailingEnq << 78 << 1;
    QTest::newRow("stale bytes before the handshake are dropped") << hex("06 02 06")
        << exchange(BeepFrame, BeepOk) + TrailingEnq << 0 << 1;
    QTest::newRow("answer body arrives slowly")
        << QByteArray()
        << Script{on(ENQ, {now(NAK)}), on(BeepFrame, {now(ACK), now(BeepOk.left(3)), after(120, BeepOk.mid(3))}),
                  on(ACK), on(ENQ, {now(NAK)})} + TrailingEnq
        << 0 << 1;
    QTest::newRow("frame refused once: sent again")
        << QByteArray() << Script{on(ENQ, {now(NAK)}), on(BeepFrame, {now(NAK)})} + exchange(BeepFrame, BeepOk) + TrailingEnq
        << 0 << 2;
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
    QTest::newRow("ACK lost, frame never arrived: sent again")
        << QByteArray()
        << Script{on(ENQ, {now(NAK)}), on(BeepFrame), on(ENQ, {now(NAK)})} + exchange(BeepFrame, BeepOk) + TrailingEnq
        << 0 << 2;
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
        << Script{on(ENQ, {now(NAK)}), on(BeepFrame, {now(ACK), after(5, BeepShiftOver.left(5))}),
                  on(NAK, {after(5, BeepShiftOver)}), on(ACK), on(ENQ, {now(NAK)})} + TrailingEnq
        << 78 << 1;
    QTest::newRow("error byte dropped, resent on NAK")
        << QByteArray()
        << Script{on(ENQ, {now(NAK)}),
                  on(BeepFrame, {now(ACK), after(5, BeepShiftOver.left(3) + BeepShiftOver.mid(4))}),
                  on(NAK, {after(5, BeepShiftOver)}), on(ACK), on(ENQ, {now(NAK)})} + TrailingEnq
        << 78 << 1;
    QTest::newRow("length too large, resent on NAK")
        << QByteArray()
        << Script{on(ENQ, {now(NAK)}), on(BeepFrame, {now(ACK), after(5, hex("02 05 13 4E 1E 57"))}),
                  on(NAK, {after(5, BeepShiftOver)}), on(ACK), on(ENQ, {now(NAK)})} + TrailingEnq
        << 78 << 1;
    QTest::newRow("answer without error byte, resent on NAK")
        << QByteArray()
        << Script{on(ENQ, {now(NAK)}), on(BeepFrame, {now(ACK), after(5, answerFrame("13"))}),
                  on(NAK, {after(5, BeepShiftOver)}), on(ACK), on(ENQ, {now(NAK)})} + TrailingEnq
        << 78 << 1;
    // Damaged on every read: the whole answer the register holds after the
    // exchange is the command's, when it answers that command.
    QTest::newRow("damaged on every read, whole after the handshake: used")
        << QByteArray()
        << Script{on(ENQ, {now(NAK)}), on(BeepFrame, {now(ACK), after(5, BeepShiftOver.left(5))}),
                  on(NAK, {after(5, BeepShiftOver.left(5))}), on(NAK, {after(5, BeepShiftOver.left(5))}),
                  on(NAK), on(ENQ, {now(ACK), after(5, BeepShiftOver)}), on(ACK), on(ENQ, {now(NAK)})}
        << 78 << 1;
    QTest::newRow("damaged on every read, another command's after the handshake: no value")
        << QByteArray()
        << Script{on(ENQ, {now(NAK)}), on(BeepFrame, {now(ACK), after(5, BeepShiftOver.left(5))}),
                  on(NAK, {after(5, BeepShiftOver.left(5))}), on(NAK, {after(5, BeepShiftOver.left(5))}),
                  on(NAK), on(ENQ, {now(ACK), after(5, answerFrame("10 4E 1E"))}), on(ACK),
                  on(ENQ, {now(NAK)})}
        << 199 << 1;
    QTest::newRow("checksum byte missing, then silent: error")
        << QByteArray()
        << Script{on(ENQ, {now(NAK)}), on(BeepFrame, {now(ACK), after(5, BeepOk.left(5))}), on(NAK),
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
        answer = device.executeCommand(BeepFrame, QStringLiteral("Beep"), false);
    });
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    QVERIFY2(run.extra.isEmpty(), run.extra.toHex(' ').constData());
    QCOMPARE(run.received.count(BeepFrame), framesSent);

    const ControlAnswer parsed = QControlProtocol::parseAnswer(answer);
    QCOMPARE(parsed.command, QStringLiteral("Beep"));
    QCOMPARE(int(parsed.errorId), code);
    QCOMPARE(parsed.errorText, code == 255 ? QStringLiteral("Ошибка исполнения команды")
                                           : QKkmShtrih_State::errorText(code));
}

void TestShtrihLink::offlineWritesNothing()
{
    bool closed = false;
    int result = -1;
    const Run run = play(QByteArray(), Script(), [&](LinkDevice &device) {
        device.state().isOnline = false;
        result = device.sendFrame(BeepFrame);
        closed = !device.port()->isOpen();
    });
    QCOMPARE(result, 1);
    QVERIFY(closed);
    QVERIFY(run.received.isEmpty());
    QVERIFY(capturedMessages.contains(QStringLiteral("ККМ выключена. Ошибка связи.")));
}

void TestShtrihLink::passwordMaskedInDumps()
{
    const Run run = play(QByteArray(), exchange(BeepFrame, BeepOk) + TrailingEnq, [](LinkDevice &device) {
        device.executeCommand(BeepFrame, QStringLiteral("Beep"), false);
    });
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    QVERIFY(capturedMessages.contains(QStringLiteral("Put 02 05 13 ** ** ** ** 2C")));
    for (const QString &line : qAsConst(capturedMessages))
        QVERIFY2(!line.contains(QStringLiteral("3A 00 00 00"), Qt::CaseInsensitive), qPrintable(line));
}

void TestShtrihLink::valueRoutines_data()
{
    QTest::addColumn<QString>("routine");
    QTest::addColumn<bool>("initialised");
    QTest::addColumn<Script>("script");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("attributes");

    const Script readyCheck = {on(ENQ, {now(NAK)}), on(ENQ, {now(NAK)})};
    QTest::newRow("cash in: DocNum") << "docNum" << true
        << exchange(CashInFrame, answerFrame("50 00 1E 39 30")) << 0 << "DocNum=12345";
    QTest::newRow("cash in before init: ready check first") << "docNum" << false
        << readyCheck + exchange(CashInFrame, answerFrame("50 00 1E 39 30")) << 0 << "DocNum=12345";
    // Silent register: the connection step, the status refresh of its port
    // set-up and the reopened port each ask once; no frame is ever written.
    QTest::newRow("cash in before init: register silent") << "docNum" << false
        << Script{on(ENQ), on(ENQ), on(ENQ)} << 255 << "";
    QTest::newRow("money register: value") << "moneyReg" << true
        << exchange(MoneyRegFrame, answerFrame("1A 00 1E 06 05 04 03 02 01")) << 0
        << "Value=1108152157446 idReg=241";
    QTest::newRow("money register: device error reported") << "moneyReg" << true
        << exchange(MoneyRegFrame, answerFrame("1A 33 1E")) << 51 << "Value=0 idReg=241";
    QTest::newRow("not cleared sum: handshake after") << "value" << true
        << exchange(NotClearedFrame, answerFrame("62 00 1E 08 07 06 05 04 03 02 01")) + TrailingEnq << 0
        << "Value=72623859790382856";
    QTest::newRow("not cleared sum: silent handshake keeps the answer") << "value" << true
        << exchange(NotClearedFrame, answerFrame("62 00 1E 40 42 0F 00 00 00 00 00")) + Script{on(ENQ)} << 0
        << "Value=1000000";
    QTest::newRow("subtotal: Money") << "money" << true
        << exchange(SubTotalFrame, answerFrame("89 00 1E FF 0F A5 D4 E8")) << 0 << "Money=999999999999";
    QTest::newRow("correction: three fields") << "correction" << true
        << exchange(CorrectionFrame, answerFrame("FF 36 00 05 00 E8 03 00 00 15 CD 5B 07")) << 0
        << "checkNumber=5 numberFD=1000 fiskalMark=123456789";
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
        QCOMPARE(capturedMessages.count(QStringLiteral("NAK получен. Касса готова к работе...")), 1);
    QStringList pairs;
    for (auto it = parsed.attributes.cbegin(); it != parsed.attributes.cend(); ++it)
        pairs << it.key() + '=' + it.value();
    QStringList expected = attributes.split(' ', Qt::SkipEmptyParts);
    pairs.sort();
    expected.sort();
    QCOMPARE(pairs, expected);
}

void TestShtrihLink::quickReadiness_data()
{
    QTest::addColumn<Script>("script");
    QTest::addColumn<bool>("notReady");

    // A register still holding an answer answers ENQ with ACK and sends it:
    // each one is taken off the line and acknowledged.
    const Script heldAnswer = {on(ENQ, {now(ACK), after(5, BeepOk)}), on(ACK)};
    Script neverReady = {on(ENQ, {now(NAK)})};
    for (int handshake = 0; handshake < 10; ++handshake)
        neverReady += heldAnswer;

    QTest::newRow("ready at once") << Script{on(ENQ, {now(NAK)}), on(ENQ, {now(NAK)})} << false;
    QTest::newRow("two held answers drained")
        << Script{on(ENQ, {now(NAK)})} + heldAnswer + heldAnswer + Script{on(ENQ, {now(NAK)})} << false;
    QTest::newRow("ten handshakes without NAK") << neverReady << true;
}

void TestShtrihLink::quickReadiness()
{
    QFETCH(Script, script);
    QFETCH(bool, notReady);

    bool result = !notReady;
    const Run run = play(QByteArray(), script, [&result](LinkDevice &device) {
        result = device.waitReadyDevice(true);
    });
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    QVERIFY2(run.extra.isEmpty(), run.extra.toHex(' ').constData());
    QCOMPARE(result, notReady);
}

void TestShtrihLink::readinessRepair_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<Script>("repairs");

    const QByteArray ok88 = answerFrame("88 00 1E");
    const QByteArray ok29 = answerFrame("29 00 1E");
    const QByteArray okB0 = answerFrame("B0 00 1E");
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

    const Script script = Script{on(ENQ, {now(NAK)}), on(ENQ, {now(NAK)})} + exchange(StatusFrame, status) + repairs;
    bool notReady = true;
    const Run run = play(QByteArray(), script, [&notReady](LinkDevice &device) {
        notReady = device.waitReadyDevice(false);
    });
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    QVERIFY2(run.extra.isEmpty(), run.extra.toHex(' ').constData());
    QVERIFY(!notReady);
}

void TestShtrihLink::readinessGivesUpOnBusyRegister()
{
    // Every status answer says "printing the previous command" (80).
    Script script = {on(ENQ, {now(NAK)}), on(ENQ, {now(NAK)})};
    for (int request = 0; request < 5; ++request)
        script += exchange(StatusFrame, answerFrame("11 50 1E"));
    bool notReady = false;
    const Run run = play(QByteArray(), script, [&notReady](LinkDevice &device) {
        notReady = device.waitReadyDevice(false);
    });
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    QVERIFY2(run.extra.isEmpty(), run.extra.toHex(' ').constData());
    QVERIFY(notReady);
    QVERIFY(capturedMessages.contains(QStringLiteral("Нет связи с ККМ")));
}

void TestShtrihLink::answeredHandshakeGoesOnAtOnce()
{
    // A register that answers the handshake at once gets the frame right
    // after its NAK: nothing waits for data that is not coming (such a wait
    // costs 10 ms on every handshake). The best of a few exchanges counts,
    // so that a busy machine holding up one of them does not decide.
    constexpr int Exchanges = 5;
    constexpr qint64 FasterThanAWaitUs = 8000;
    const Script one = exchange(BeepFrame, BeepOk) + TrailingEnq;
    Script script;
    for (int i = 0; i < Exchanges; ++i)
        script += one;
    const Run run = play(QByteArray(), script, [](LinkDevice &device) {
        for (int i = 0; i < Exchanges; ++i)
            device.executeCommand(BeepFrame, QStringLiteral("Beep"), false);
    });
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    QCOMPARE(run.received.count(BeepFrame), Exchanges);

    qint64 best = std::numeric_limits<qint64>::max();
    for (int i = 0; i < Exchanges; ++i) {
        const ScriptedPeer::StepTimes nak = run.times.at(i * one.size());
        const ScriptedPeer::StepTimes frame = run.times.at(i * one.size() + 1);
        QVERIFY(nak.answeredUs >= 0 && frame.arrivedUs >= 0);
        best = qMin(best, frame.arrivedUs - nak.answeredUs);
    }
    QVERIFY2(best < FasterThanAWaitUs, qPrintable(QStringLiteral("%1 us").arg(best)));
}

QTEST_GUILESS_MAIN(TestShtrihLink)
#include "tst_shtrihlink.moc"
