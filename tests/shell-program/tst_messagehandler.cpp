#include "messagehandler.h"
#include "qlogger.h"
#include "testhome.h"

#include <QtTest>

#include <memory>

// The supervisor's log lines and its daily file.
class TstMessageHandler : public QObject
{
    Q_OBJECT
private slots:
    void lines_data();
    void lines();
    void fileOnlyInDebugMode();
    void firstLineAfterMidnightGoesToTheNewDay();
    void failedOpens();

private:
    static QByteArray read(const QString &path);
};

namespace {

// A logger whose day a test sets.
class ClockLogger : public QLogger
{
public:
    QDate day = QDate::currentDate();

protected:
    QDate today() const override { return day; }
};

QString dayFile(const QString &folder, const QDate &day)
{
    return QDir(folder).filePath(
        QStringLiteral("Quorvia/Nordel.GUI/logs/protocol-%1.log").arg(day.toString("yyyyMMdd")));
}

// Points the temporary folder somewhere of the test's own for the loggers
// it builds.
class TempFolder
{
public:
    QString path() const { return home.tmpPath(); }

private:
    static TestHome::Layout tmpOnly()
    {
        TestHome::Layout layout{QString()};
        layout.home.clear();
        layout.config.clear();
        return layout;
    }

    const TestHome home{tmpOnly()};
};

} // namespace

QByteArray TstMessageHandler::read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void TstMessageHandler::lines_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("debugMode");
    QTest::addColumn<QString>("application");
    QTest::addColumn<QString>("line");

    const QString stamp = QStringLiteral("[20180603 14:05:09.123]: ");
    QTest::newRow("warning") << int(QtWarningMsg) << false << "Nordel.GUI"
                             << stamp + "Nordel.GUI|Warning: Go to start";
    QTest::newRow("warning, debug mode") << int(QtWarningMsg) << true << "Nordel.GUI"
                                         << stamp + "Nordel.GUI|Warning: Go to start";
    QTest::newRow("critical") << int(QtCriticalMsg) << false << "Nordel.GUI"
                              << stamp + "Nordel.GUI|Critical: Go to start";
    QTest::newRow("debug") << int(QtDebugMsg) << false << "Nordel.GUI"
                           << stamp + "Nordel.GUI|Debug: Go to start";
    QTest::newRow("debug, debug mode") << int(QtDebugMsg) << true << "Nordel.GUI"
                                       << stamp + "Nordel.GUI|Go to start";
    QTest::newRow("fatal") << int(QtFatalMsg) << false << "Nordel.GUI"
                           << stamp + "Nordel.GUI|Go to start";
    QTest::newRow("info") << int(QtInfoMsg) << false << "Nordel.GUI"
                          << stamp + "Nordel.GUI|Go to start";
    QTest::newRow("no application name") << int(QtWarningMsg) << false << QString()
                                         << stamp + "Warning: Go to start";
    QTest::newRow("no application name, debug mode") << int(QtDebugMsg) << true << QString()
                                                     << stamp + "Go to start";
}

void TstMessageHandler::lines()
{
    QFETCH(int, type);
    QFETCH(bool, debugMode);
    QFETCH(QString, application);
    QFETCH(QString, line);
    const QDateTime time(QDate(2018, 6, 3), QTime(14, 5, 9, 123));
    QCOMPARE(handlerLine(time, application, QtMsgType(type), debugMode,
                         QStringLiteral("Go to start")),
             line);
}

void TstMessageHandler::fileOnlyInDebugMode()
{
    // The global logger took its folder from the TMPDIR the test was
    // started with.
    const QString file = globalLogger.fileName();
    QVERIFY(file.startsWith(QDir(qgetenv("TMPDIR")).absolutePath()));
    const QMessageLogContext context;
    const QByteArray before = read(file);

    isDebugMode = false;
    messageHandler(QtWarningMsg, context, QStringLiteral("console only"));
    QCOMPARE(read(file), before);

    isDebugMode = true;
    messageHandler(QtDebugMsg, context, QStringLiteral("also in the file"));
    messageHandler(QtWarningMsg, context, QStringLiteral("Программа"));
    isDebugMode = false;
    const QByteArray added = read(file).mid(before.size());
    const QList<QByteArray> lines = added.split('\n');
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines.at(0).endsWith("]: tst_messagehandler|also in the file"));
    QVERIFY(lines.at(1).endsWith(QStringLiteral("]: tst_messagehandler|Warning: Программа").toUtf8()));
    QVERIFY(lines.at(2).isEmpty());
}

void TstMessageHandler::firstLineAfterMidnightGoesToTheNewDay()
{
    const TempFolder temp;
    ClockLogger logger;
    const QDate first = logger.day;
    const QDate second = first.addDays(1);
    logger.write(QStringLiteral("late"));
    logger.day = second;
    QVERIFY(!QFile::exists(dayFile(temp.path(), second)));
    logger.write(QStringLiteral("early"));
    logger.write(QStringLiteral("later"));
    QCOMPARE(read(dayFile(temp.path(), first)), QByteArray("late\n"));
    QCOMPARE(read(dayFile(temp.path(), second)), QByteArray("early\nlater\n"));
}

void TstMessageHandler::failedOpens()
{
    const TempFolder temp;
    // A file where the brand folder must be: neither folder nor file can be
    // made.
    const QString blocker = QDir(temp.path()).filePath(QStringLiteral("Quorvia"));
    {
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    ClockLogger logger;
    const QDate first = logger.day;
    logger.write(QStringLiteral("dropped: the first line tries once more, in vain"));

    // Once that retry has failed, the same day is not tried again.
    QVERIFY(QFile::remove(blocker));
    QVERIFY(QDir().mkpath(QFileInfo(dayFile(temp.path(), first)).path()));
    logger.write(QStringLiteral("dropped: no retry on the same day"));
    QVERIFY(!QFile::exists(dayFile(temp.path(), first)));

    logger.day = first.addDays(1);
    logger.write(QStringLiteral("kept"));
    QCOMPARE(read(dayFile(temp.path(), logger.day)), QByteArray("kept\n"));
}

QTEST_GUILESS_MAIN(TstMessageHandler)
#include "tst_messagehandler.moc"
