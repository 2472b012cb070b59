#include "corefixture.h"

#include <QElapsedTimer>
#include <QtTest>

#include <future>
#include <tuple>

namespace {

// Whatever one client does, another is answered within this time.
constexpr qint64 servedAtOnceMs = 1000;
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

// The core logs every request whole: its output is taken all along, or a
// full pipe would stall it.
template <typename... Results>
void drainOutputUntil(CoreProcess &core, std::tuple<std::future<Results> *...> futures)
{
    const auto ready = [](auto *future) {
        return future->wait_for(std::chrono::milliseconds(20)) == std::future_status::ready;
    };
    while (!std::apply([&](auto *...each) { return (ready(each) && ...); }, futures))
        core.output();
    core.output();
}

} // namespace

class tst_CoreHostile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void hostileRequest_data();
    void hostileRequest();

private:
    CoreProcess core;
};

void tst_CoreHostile::initTestCase()
{
    QVERIFY2(core.start(), qPrintable(core.output()));
}

void tst_CoreHostile::hostileRequest_data()
{
    QTest::addColumn<QByteArray>("request");

    QTest::newRow("nesting 25,000") << nested(25000);
    QTest::newRow("nesting 100,000") << nested(100000);
    QTest::newRow("nesting 100,000, never closed")
            << requestText(QStringLiteral("<a>").repeated(100000));
    // Deep only once the older text form's entities are replaced.
    QTest::newRow("nesting 25,000 as entities")
            << nested(25000, QStringLiteral("&lt;a&gt;"), QStringLiteral("&lt;/a&gt;"));
    QTest::newRow("entity bomb") << entityBomb();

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
        QTest::newRow(row.tag) << requestText(QString::fromUtf8(row.element));
}

// The hostile request is refused with error answer 2 and never reaches the
// plug-in; a Beep from another client meanwhile is answered at once.
void tst_CoreHostile::hostileRequest()
{
    QFETCH(QByteArray, request);

    const QStringList before = core.traceLines();
    auto hostile = std::async(std::launch::async, [&] {
        CoreExchange how;
        how.pieces = {request};
        return exchange(core.port(), how);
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
    QVERIFY2(isNotCorrectMessageAnswer(hostileAnswer), hostileAnswer.left(300).constData());
    QCOMPARE(core.traceLines().mid(before.size()), QStringList{QStringLiteral("beep")});
}

QTEST_GUILESS_MAIN(tst_CoreHostile)

#include "tst_corehostile.moc"
