/*
 * Checks two functions of SerialPortNames. systemLocation turns COM names into /dev/ttyS devices
 * numbered one lower and leaves every other name as given. searchCandidates lists COM0 to COM19,
 * then the ports named by the extra-ports environment variable, skipping empty entries and listing
 * each device once.
 */
#include <QTemporaryDir>
#include <QFile>
#include <QtTest>

#include "serialportnames.h"

class TestSerialPortNames : public QObject
{
    Q_OBJECT

private slots:
    void systemLocation_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("location");
        QTest::newRow("COM1 is the first port") << "COM1" << "/dev/ttyS0";
        QTest::newRow("COM20") << "COM20" << "/dev/ttyS19";
        QTest::newRow("lower case") << "com3" << "/dev/ttyS2";
        // COMn maps to ttySn-1, so COM0 has no device and yields an empty string.
        QTest::newRow("COM0 names no device") << "COM0" << "";
        QTest::newRow("a path as given") << "/dev/pts/7" << "/dev/pts/7";
        QTest::newRow("another name left alone") << "ttyUSB0" << "ttyUSB0";
        // Only "COM" followed by digits alone is treated as a COM name.
        QTest::newRow("COM with junk is not a COM name") << "COM1x" << "COM1x";
    }

    void systemLocation()
    {
        QFETCH(QString, name);
        QFETCH(QString, location);
        QCOMPARE(SerialPortNames::systemLocation(name), location);
    }

    // The search walks COM0..COM19 first, then the extra ports in the order
    // given, each device once (a symlink and its target are one device).
    void searchCandidates()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString first = dir.filePath(QStringLiteral("first"));
        const QString second = dir.filePath(QStringLiteral("second"));
        const QString alias = dir.filePath(QStringLiteral("alias"));
        for (const QString &path : {first, second}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QVERIFY(QFile::link(first, alias));
        // The entries are colon-separated: second, an empty entry, alias, then first. first is the
        // same file as alias through the symlink.
        qputenv(SerialPortNames::ExtraPortsVariable,
                QStringLiteral("%1::%2:%3").arg(second, alias, first).toUtf8());

        const QStringList names = SerialPortNames::searchCandidates();
        QCOMPARE(names.mid(0, 20).first(), QStringLiteral("COM0"));
        QCOMPARE(names.at(19), QStringLiteral("COM19"));
        // alias comes before first in the variable, so alias is kept and first is dropped as a
        // repeat of the same device.
        QCOMPARE(names.mid(names.size() - 2), (QStringList{second, alias}));
        QVERIFY(!names.contains(first));

        // Without the variable, none of the extra ports is listed.
        qunsetenv(SerialPortNames::ExtraPortsVariable);
        QVERIFY(!SerialPortNames::searchCandidates().contains(second));
    }
};

QTEST_GUILESS_MAIN(TestSerialPortNames)
#include "tst_serialportnames.moc"
