#include "mailbox.h"

#include <QtTest>

#include <vector>

// The mailbox of the single instance, walked over a block of a test's size.
class TstMailbox : public QObject
{
    Q_OBJECT
private slots:
    void records_data();
    void records();
    void garbageIsNeverWalkedPast_data();
    void garbageIsNeverWalkedPast();
};

namespace {

constexpr int kBlockSize = 5000;

QString ofBytes(int count, char letter = 'a')
{
    return QString(count, QLatin1Char(letter));
}

QStringList copies(int count, const QString &text)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << text;
    return list;
}

} // namespace

void TstMailbox::records_data()
{
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QList<bool>>("accepted");
    QTest::addColumn<QStringList>("received");

    QTest::newRow("empty mailbox") << QStringList{} << QList<bool>{} << QStringList{};
    QTest::newRow("two, in order")
        << QStringList{"SHOW_MAIN_WINDOW", "SHOW_MAIN_WINDOW"} << QList<bool>{true, true}
        << QStringList{"SHOW_MAIN_WINDOW", "SHOW_MAIN_WINDOW"};
    // 32 Cyrillic letters are 64 bytes: the length byte counts bytes.
    QTest::newRow("Cyrillic")
        << QStringList{"Съешь же ещё этих мягких французских булок", "next"}
        << QList<bool>{true, true}
        << QStringList{"Съешь же ещё этих мягких французских булок", "next"};
    QTest::newRow("127 bytes") << QStringList{ofBytes(127)} << QList<bool>{true}
                               << QStringList{ofBytes(127)};
    QTest::newRow("128 bytes refused, the next one still goes")
        << QStringList{ofBytes(128), "after"} << QList<bool>{false, true}
        << QStringList{"after"};
    // 64 Cyrillic letters are 128 bytes though only 64 characters.
    QTest::newRow("128 bytes of Cyrillic refused")
        << QStringList{QString(64, QChar(0x0416))} << QList<bool>{false} << QStringList{};
    // Its zero length reads as the end of the records.
    QTest::newRow("empty message carries nothing")
        << QStringList{QString()} << QList<bool>{true} << QStringList{};
    QTest::newRow("empty message, then another")
        << QStringList{QString(), "x"} << QList<bool>{true, true} << QStringList{"x"};
}

void TstMailbox::records()
{
    QFETCH(QStringList, sent);
    QFETCH(QList<bool>, accepted);
    QFETCH(QStringList, received);

    std::vector<char> block(kBlockSize, 0x55);
    block[0] = 0;
    for (int i = 0; i < sent.size(); ++i)
        QCOMPARE(Mailbox::append(block.data(), kBlockSize, sent.at(i)), accepted.at(i));
    QCOMPARE(Mailbox::take(block.data(), kBlockSize), received);
    QCOMPARE(Mailbox::take(block.data(), kBlockSize), QStringList{});
}

void TstMailbox::garbageIsNeverWalkedPast_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QStringList>("received");

    // 39 records of 127 bytes fill 4992 bytes; a record of 6 bytes then
    // still fits with its length byte and terminator, one of 7 does not.
    QByteArray records;
    for (int i = 0; i < 39; ++i)
        records += char(127) + QByteArray(127, 'f');
    const QByteArray full = records + '\0';
    const QStringList fullTexts = copies(39, ofBytes(127, 'f'));
    QTest::newRow("last record that fits")
        << full << "123456" << true << (QStringList(fullTexts) << "123456");
    QTest::newRow("full") << full << "1234567" << false << fullTexts;

    // Another process left bytes without a terminating zero: nothing may be
    // read or written past the block.
    QTest::newRow("no terminator") << QByteArray(kBlockSize, char(9)) << "x" << false
                                   << copies(kBlockSize / 10, QString(9, QChar(9)));
    QTest::newRow("record running past the end")
        << (records + char(100) + QByteArray(7, 'z')) << "x" << false << fullTexts;
}

void TstMailbox::garbageIsNeverWalkedPast()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    QFETCH(bool, accepted);
    QFETCH(QStringList, received);

    // A guard zone behind the block shows any write past its end.
    std::vector<char> memory(kBlockSize + 256, 0x33);
    std::copy(content.cbegin(), content.cend(), memory.begin());
    QCOMPARE(Mailbox::append(memory.data(), kBlockSize, message), accepted);
    QCOMPARE(Mailbox::take(memory.data(), kBlockSize), received);
    QCOMPARE(memory[0], char(0));
    QVERIFY(std::all_of(memory.begin() + kBlockSize, memory.end(),
                        [](char byte) { return byte == 0x33; }));
}

QTEST_GUILESS_MAIN(TstMailbox)
#include "tst_mailbox.moc"
