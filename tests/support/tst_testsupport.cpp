// The shared test helpers: a fault here would let one case's log or folders
// leak into the next case's, so what they put back is checked.
#include "guisettings.h"
#include "localport.h"
#include "logcapture.h"
#include "testhome.h"

#include <QDir>
#include <QHostAddress>
#include <QSettings>
#include <QTcpServer>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {

QStringList handedOver;
void sentinel(QtMsgType, const QMessageLogContext &, const QString &text)
{
    handedOver << text;
}

// The handler in place now, left in place.
QtMessageHandler currentHandler()
{
    const QtMessageHandler current = qInstallMessageHandler(nullptr);
    qInstallMessageHandler(current);
    return current;
}

} // namespace

class TestTestSupport : public QObject
{
    Q_OBJECT

private slots:
    // A capture made while another lives takes the lines until it ends; then
    // the first one takes them again, and at last the handler from before.
    void logCapturesNestAndHandBack()
    {
        handedOver.clear();
        const QtMessageHandler before = qInstallMessageHandler(sentinel);
        {
            LogCapture outer;
            qWarning("first");
            {
                LogCapture inner([](QtMsgType type, const QString &) { return type != QtDebugMsg; });
                qDebug("dropped");
                qWarning("second");
                QCOMPARE(inner.taggedLines(), QStringList{"warning|second"});
            }
            qCritical("third");
            QCOMPARE(outer.lines(), (QStringList{"first", "third"}));
            QVERIFY(outer.has(QtCriticalMsg, "thi"));
            QVERIFY(!outer.has(QtWarningMsg, "thi"));
        }
        qWarning("after");
        QVERIFY(currentHandler() == &sentinel);
        qInstallMessageHandler(before);
        QCOMPARE(handedOver, QStringList{"after"});
    }

    // Lines written by another thread while the test takes them are neither
    // lost nor taken twice.
    void logCaptureTakesLinesOfOtherThreads()
    {
        constexpr int kLines = 2000;
        LogCapture log;
        const std::unique_ptr<QThread> writer(QThread::create([] {
            for (int i = 0; i < kLines; ++i)
                qInfo("line %d", i);
        }));
        writer->start();
        QStringList taken;
        while (!writer->isFinished())
            taken += log.take();
        QVERIFY(writer->wait(10000));
        taken += log.take();
        QCOMPARE(taken.size(), kLines);
        QCOMPARE(taken.last(), QStringLiteral("line %1").arg(kLines - 1));
    }

    // Inside, every variable and the working folder point into the home;
    // afterwards they are as they were, an unset variable unset again.
    void testHomePutsTheProcessBack_data()
    {
        QTest::addColumn<bool>("wasSet");
        QTest::newRow("variables set before") << true;
        QTest::newRow("variables unset before") << false;
    }
    void testHomePutsTheProcessBack()
    {
        QFETCH(bool, wasSet);
        const QList<const char *> variables{"HOME", "XDG_CONFIG_HOME", "TMPDIR"};
        const QTemporaryDir before;
        const QByteArray beforePath = QFile::encodeName(before.path());
        QMap<QByteArray, QByteArray> saved;
        for (const char *name : variables) {
            saved.insert(name, qgetenv(name));
            if (wasSet)
                qputenv(name, beforePath);
            else
                qunsetenv(name);
        }
        const QString folderBefore = QDir::currentPath();
        {
            const TestHome home;
            QVERIFY(home.isValid());
            QCOMPARE(qEnvironmentVariable("HOME"), home.homePath());
            QCOMPARE(qEnvironmentVariable("XDG_CONFIG_HOME"), home.configPath());
            QCOMPARE(QDir::tempPath(), home.tmpPath());
            QCOMPARE(QDir::currentPath(), home.workPath());
            QVERIFY(QFileInfo(home.configPath()).isDir());
        }
        for (const char *name : variables) {
            QCOMPARE(qEnvironmentVariableIsSet(name), wasSet);
            if (wasSet)
                QCOMPARE(qgetenv(name), beforePath);
            qputenv(name, saved.value(name));
        }
        QCOMPARE(QDir::currentPath(), folderBefore);
    }

    // A folder left empty in the layout is left alone.
    void testHomeLeavesWhatItIsNotGiven()
    {
        const QByteArray tmp = qgetenv("TMPDIR");
        const QString folderBefore = QDir::currentPath();
        TestHome::Layout layout{QString()};
        layout.tmp.clear();
        const TestHome home(layout);
        QVERIFY(home.isValid());
        QCOMPARE(qgetenv("TMPDIR"), tmp);
        QCOMPARE(QDir::currentPath(), folderBefore);
        QCOMPARE(qEnvironmentVariable("HOME"), home.homePath());
    }

    void localPortIsFreeThenTaken()
    {
        const quint16 port = freeLocalPort();
        QVERIFY(port != 0);
        QVERIFY(!isListeningLocally(port));
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, port));
        QVERIFY(isListeningLocally(port));
    }

    // Each write goes over what the tests before it left in the file.
    void settingsWrittenOverTheFile()
    {
        const TestHome home;
        QVERIFY(home.isValid());
        const QString folder = home.workPath();
        QVERIFY(writeGuiSettings(folder, {{"Connect/path", "Чеки"}, {"Connect/port", 1},
                                          {"Other/updateUrl", "http://127.0.0.1/"}}));
        QVERIFY(writeGuiSettings(folder, {{"Connect/port", 2}, {"Other/updateUrl", QVariant()}}));

        QSettings file(guiSettingsPath(folder), QSettings::IniFormat);
        file.setIniCodec("UTF-8");
        QCOMPARE(file.allKeys(), (QStringList{"Connect/path", "Connect/port"}));
        QCOMPARE(file.value("Connect/path").toString(), QStringLiteral("Чеки"));
        QCOMPARE(file.value("Connect/port").toInt(), 2);

        // A folder where the file must be.
        QVERIFY(QFile::remove(guiSettingsPath(folder)));
        QVERIFY(QDir().mkdir(guiSettingsPath(folder)));
        QVERIFY(!writeGuiSettings(folder, {{"Connect/port", 3}}));
    }
};

QTEST_GUILESS_MAIN(TestTestSupport)
#include "tst_testsupport.moc"
