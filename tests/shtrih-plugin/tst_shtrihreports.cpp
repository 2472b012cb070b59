/*
 * Runs report and session-opening requests against the emulated register, one table row per
 * request. Each row first puts the emulator's session into the given state and clears its paper.
 * It then checks the answer's name and code, the frames sent, the last printed line, and whether
 * the emulator reports the session as open afterwards.
 */
#include <QJsonObject>
#include <QtTest>

#include "shtrihcore.h"

// Reports and session opening: the commands the register needs seconds
// for, each followed by its pause before the answer is read.
class TestShtrihReports : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void reports_data();
    void reports();

private:
    // Started once and shared by all rows, so each row has to set the session state itself.
    ShtrihCore m_register;
};

void TestShtrihReports::initTestCase()
{
    QVERIFY(m_register.startEmulator());
    QVERIFY(m_register.startCore(m_register.portAt(115200)));
}

void TestShtrihReports::reports_data()
{
    QTest::addColumn<QString>("session");    // the register's session before the request
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("frames");
    QTest::addColumn<int>("errorId");
    QTest::addColumn<QString>("printed");    // last printed line, empty for none
    QTest::addColumn<bool>("openAfter");     // the session after the request

    // The X report refreshes the status first.
    QTest::newRow("X report") << "open" << "XReport" << QStringList{ShtrihCore::frame("11"), ShtrihCore::frame("40")}
                              << 0 << "X-ОТЧЕТ" << true;
    QTest::newRow("sections report") << "open" << "SectionsReport" << QStringList{ShtrihCore::frame("42")}
                                     << 0 << "ОТЧЕТ ПО СЕКЦИЯМ" << true;
    QTest::newRow("Z report closes the session") << "open" << "ZReport"
                                                 << QStringList{ShtrihCore::frame("41")} << 0 << "Z-ОТЧЕТ"
                                                 << false;
    QTest::newRow("open session") << "closed" << "OpenSession" << QStringList{ShtrihCore::frame("e0")}
                                  << 0 << "СМЕНА ОТКРЫТА 13" << true;
    // Opening an already open session still sends e0. The register refuses with 21, prints
    // nothing, and the session stays open.
    QTest::newRow("session already open") << "open" << "OpenSession" << QStringList{ShtrihCore::frame("e0")}
                                          << 21 << "" << true;
}

void TestShtrihReports::reports()
{
    QFETCH(QString, session);
    QFETCH(QString, command);
    QFETCH(QStringList, frames);
    QFETCH(int, errorId);
    QFETCH(QString, printed);
    QFETCH(bool, openAfter);

    m_register.emulator().command(QStringLiteral("set session ") + session);
    m_register.emulator().command(QStringLiteral("reset paper"));
    // Drops frames left by the previous row, so only this request's frames are compared.
    m_register.takeCommands();

    const ShtrihCore::Reply reply = m_register.request(command);
    QCOMPARE(reply.answer.command, command);
    QCOMPARE(int(reply.answer.errorId), errorId);
    QCOMPARE(m_register.takeCommands(), frames);
    const QStringList paper = m_register.paper();
    // Empty paper is compared as an empty string, which matches rows that expect nothing printed.
    QCOMPARE(paper.isEmpty() ? QString() : paper.last(), printed);
    const QJsonObject state = m_register.emulator().json(QStringLiteral("state")).object();
    QCOMPARE(state.value(QStringLiteral("sessionOpen")).toBool(), openAfter);
}

QTEST_GUILESS_MAIN(TestShtrihReports)
#include "tst_shtrihreports.moc"
