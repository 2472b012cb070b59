/*
 * Checks that a damaged answer from the register does not change the outcome of a sale or of
 * closing a receipt. ShtrihCore starts an emulated register, plus a core that talks to it through
 * the port given by portAt(115200), once for all rows. Each row clears the emulator's paper and
 * log and arms one kind of answer fault. It then requires a success reply, exactly one execution
 * in the emulator's counts, and one printed line. executed reads those counts by command code.
 */
#include <QJsonObject>
#include <QtTest>

#include "shtrihcore.h"

// A point-of-sale program that is told a sale failed prints it again: an
// answer damaged on the line must never turn an operation the register
// completed into a failure, nor run it twice.
class TestShtrihFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void damagedAnswer_data();
    void damagedAnswer();

private:
    int executed(const char *command);

    ShtrihCore m_register;
};

namespace {
const QControlProtocol::Attributes saleOfBread{{QStringLiteral("Text"), QStringLiteral("Хлеб")},
                                               {QStringLiteral("Amount"), QStringLiteral("2000")},
                                               {QStringLiteral("Price"), QStringLiteral("2500")}};
const QString breadLine = QStringLiteral("Хлеб 2.000 x 25.00 = 50.00");
} // namespace

void TestShtrihFaults::initTestCase()
{
    QVERIFY(m_register.startEmulator());
    QVERIFY(m_register.startCore(m_register.portAt(115200)));
}

int TestShtrihFaults::executed(const char *command)
{
    // The emulator reports how many times it ran each command, keyed by the command's hex code as
    // text. A code it never ran reads as 0.
    return m_register.emulator().json(QStringLiteral("counts")).object()
            .value(QLatin1String(command)).toInt();
}

void TestShtrihFaults::damagedAnswer_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("closing");

    // Each fault is tried twice, once against a sale and once against closing a receipt.
    const char *faults[][2] = {{"no checksum byte", "fault nocrc 1"},
                               {"dropped byte", "fault dropbyte 1"},
                               {"wrong length", "fault badlen 1"},
                               {"short answer", "fault short 1"}};
    for (const auto &fault : faults) {
        QTest::addRow("%s, Sale", fault[0]) << fault[1] << false;
        QTest::addRow("%s, CloseCheck", fault[0]) << fault[1] << true;
    }
}

void TestShtrihFaults::damagedAnswer()
{
    QFETCH(QString, fault);
    QFETCH(bool, closing);

    ShtrihEmulator &emulator = m_register.emulator();
    emulator.command(QStringLiteral("reset paper"));
    emulator.command(QStringLiteral("reset log"));
    // When closing, the sale goes through undamaged and the fault is armed just before CloseCheck.
    if (closing) {
        QCOMPARE(int(m_register.request(QStringLiteral("Sale"), saleOfBread).answer.errorId), 0);
        QCOMPARE(emulator.command(fault), QStringLiteral("OK"));
        // The sale totals 2.000 x 25.00 = 50.00, or 5000, so cash of 10000 leaves 5000 change.
        const ShtrihCore::Reply closed = m_register.request(
                QStringLiteral("CloseCheck"), {{QStringLiteral("SummaCash"), QStringLiteral("10000")}});
        QCOMPARE(int(closed.answer.errorId), 0);
        // The change comes from the register's own answer.
        QCOMPARE(closed.answer.attributes.value(QStringLiteral("Money")), QStringLiteral("5000"));
        // "85" and "80" are the close and sale command bytes, the same bytes that open those
        // frames.
        QCOMPARE(executed("85"), 1);
        QCOMPARE(m_register.paper().count(QStringLiteral("ИТОГ 50.00")), 1);
        return;
    }
    QCOMPARE(emulator.command(fault), QStringLiteral("OK"));
    QCOMPARE(int(m_register.request(QStringLiteral("Sale"), saleOfBread).answer.errorId), 0);
    QCOMPARE(executed("80"), 1);
    QCOMPARE(m_register.paper().count(breadLine), 1);
    // Cancelling leaves no open receipt, so the next row starts clean.
    QCOMPARE(int(m_register.request(QStringLiteral("CancelCheck")).answer.errorId), 0);
}

QTEST_GUILESS_MAIN(TestShtrihFaults)
#include "tst_shtrihfaults.moc"
