/*
 * Checks three things: the log line text from handlerLine() and handlerStamp(), the bytes the
 * supervisor's and the engine's message handlers put on the console, and the daily protocol file
 * kept by QLogger. The row tables fix a moment and compare whole lines. The console test points
 * the standard stream's descriptor at a temporary file and compares what lands there with
 * handlerLine() passed through the console codec. ClockLogger lets a test move the logger's day,
 * and TempFolder points the temporary folder at one of the test's own. The global isDebugMode flag
 * is set by the tests and put back to false.
 */
#include "consolecodec.h"
#include "messagehandler.h"
#include "qlogger.h"
#include "testhome.h"

#include <QtTest>

#include <cstdio>
#include <ctime>
#include <iterator>
#include <memory>
#include <unistd.h>

// The log lines of the supervisor and of its headless engine, and the
// supervisor's daily file.
class TstMessageHandler : public QObject
{
    Q_OBJECT
private slots:
    void lines_data();
    void lines();
    void stampFollowsTheClock_data();
    void stampFollowsTheClock();
    void consoleGetsTheCodecsBytes_data();
    void consoleGetsTheCodecsBytes();
    void fileOnlyInDebugMode();
    void firstLineAfterMidnightGoesToTheNewDay();
    void failedOpens();

private:
    // Gives "<missing>" instead of an empty array, so that a file that was never made can be told
    // apart from an empty one.
    static QByteArray read(const QString &path);
};

namespace {

// A logger whose day a test sets.
class ClockLogger : public QLogger
{
public:
    // Starts at the real date; a test assigns another day to act as though midnight has passed.
    QDate day = QDate::currentDate();

protected:
    // Replaces the clock, so the file the logger picks follows day alone.
    QDate today() const override { return day; }
};

// For day 2018-06-03 this gives "<folder>/Quorvia/Nordel.GUI/logs/protocol-20180603.log".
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
    // Clears the home and configuration entries of an unnamed layout, so that only the temporary
    // folder is redirected.
    static TestHome::Layout tmpOnly()
    {
        TestHome::Layout layout{QString()};
        layout.home.clear();
        layout.config.clear();
        return layout;
    }

    // Lives as long as the TempFolder, so loggers built after it inside the same test write under
    // its folder.
    const TestHome home{tmpOnly()};
};

} // namespace

QByteArray TstMessageHandler::read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Each row gives the level, the debug mode, the application name and the full expected line. The
// level word is shown for warning and critical in both modes and for debug outside debug mode.
// Fatal, info and debug in debug mode carry no level word.
void TstMessageHandler::lines_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("debugMode");
    QTest::addColumn<QString>("application");
    QTest::addColumn<QString>("line");

    // The stamp for the fixed moment that lines() passes in.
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
    // Without an application name the "name|" prefix is dropped and the level word follows the
    // stamp directly.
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
    // The moment is passed in explicitly, so handlerLine() formats this time and not the current
    // one.
    const QDateTime time(QDate(2018, 6, 3), QTime(14, 5, 9, 123));
    QCOMPARE(handlerLine(time, application, QtMsgType(type), debugMode,
                         QStringLiteral("Go to start")),
             line);
}

// The handler keeps the formatted second between lines; every moment must
// still read as the calendar formats it, whatever came before it.
void TstMessageHandler::stampFollowsTheClock_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QList<qint64>>("moments");
    // The moment 2018-06-03 14:05:09.000 UTC in milliseconds. The first row steps +999 (still .999
    // of the same second), then +1000 (the next second), then +1 (back to the first second), then
    // +86400000 (the same time a day later). A stale cached second would show up on the backward
    // step.
    const qint64 second = QDateTime(QDate(2018, 6, 3), QTime(14, 5, 9), Qt::UTC).toMSecsSinceEpoch();
    QTest::newRow("within a second, across it and back")
        << QByteArray("UTC") << QList<qint64>{second, second + 999, second + 1000, second + 1,
                                              second + 86400000};
    // With TZ=UTC, -1 reads 19691231 23:59:59.999, -1000 reads 23:59:59.000 and -1001 reads
    // 23:59:58.999. Dividing toward zero instead of flooring would give the wrong second here.
    QTest::newRow("before the epoch") << QByteArray("UTC") << QList<qint64>{-1, -999, -1000, -1001, 0};
    // Moscow left summer time at 03:00 local on 2010-10-31 (23:00 UTC the
    // day before): the same local hour comes twice.
    const qint64 change = QDateTime(QDate(2010, 10, 30), QTime(23, 0), Qt::UTC).toMSecsSinceEpoch();
    // change-1 reads 02:59:59.999 local (UTC+4) and change reads 02:00:00.000 local (UTC+3).
    // change-3600001 reads 01:59:59.999, so local time goes backwards even though the moments move
    // forwards.
    QTest::newRow("summer time ends")
        << QByteArray("Europe/Moscow") << QList<qint64>{change - 1, change, change + 1, change - 3600001};
}

void TstMessageHandler::stampFollowsTheClock()
{
    QFETCH(QByteArray, zone);
    QFETCH(QList<qint64>, moments);
    // Switches the process zone for this row; tzset() makes the C library re-read TZ so local
    // conversions follow it.
    const QByteArray saved = qgetenv("TZ");
    qputenv("TZ", zone);
    tzset();
    for (const qint64 moment : qAsConst(moments)) {
        // The expected text comes from QDateTime in the local zone just set.
        const QString expected =
            QDateTime::fromMSecsSinceEpoch(moment).toString(QStringLiteral("yyyyMMdd hh:mm:ss.zzz"));
        QCOMPARE(handlerStamp(moment), expected);
    }
    // Puts the earlier zone back for the rows that follow.
    qputenv("TZ", saved);
    tzset();
}

// What the console receives: the line of handlerLine() through the console
// codec, whatever the text holds; Nordel.GUI's on standard output, the
// headless engine's on standard error with the level words of debug mode.
void TstMessageHandler::consoleGetsTheCodecsBytes_data()
{
    QTest::addColumn<bool>("engine");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("application");
    QTest::addColumn<QString>("message");

    // Every 16-bit unit from 0 to 0xFFFF, lone surrogates and the zero unit included.
    QString basicPlane;
    for (uint code = 0; code <= 0xFFFF; ++code)
        basicPlane += QChar(ushort(code));
    QString pairs;
    // Every 0x7F-th code point above the basic plane; each one becomes a surrogate pair in the
    // QString.
    for (uint code = 0x10000; code <= 0x10FFFF; code += 0x7F)
        pairs += QString::fromUcs4(&code, 1);
    // Unpaired high and low surrogates in both orders around an ASCII letter. The one valid pair
    // is 0xDBFF 0xDFFF, and the text ends on a high surrogate.
    const QChar strays[] = {QChar(0xD800), QChar(0x41), QChar(0xDC00), QChar(0xDBFF), QChar(0xDBFF),
                            QChar(0xDFFF), QChar(0xDC00), QChar(0xD800)};
    QString runs;
    // Seventeen pieces, each holding sixteen ASCII letters with one Cyrillic letter placed at
    // offset 0 to 16. Each is followed by a euro sign, a surrogate pair and U+00FF, so non-ASCII
    // text starts at every offset of an ASCII run.
    for (int place = 0; place <= 16; ++place)
        runs += QString(place, QLatin1Char('a')) + QChar(0x0434) + QString(16 - place, QLatin1Char('b'))
            + QChar(0x20AC) + QChar(0xD83D) + QChar(0xDE00) + QChar(0xFF);
    for (const bool engine : {false, true}) {
        const QString program = engine ? QStringLiteral("nordel-engine") : QStringLiteral("Nordel.GUI");
        // Names the row "name, program" and pushes engine first, so the values that follow fill
        // type, application and message in order.
        const auto row = [engine, &program](const char *name) -> QTestData & {
            return QTest::addRow("%s, %s", name, qPrintable(program)) << engine;
        };
        row("every unit of the basic plane") << int(QtDebugMsg) << program << basicPlane;
        row("pairs") << int(QtWarningMsg) << program << pairs;
        row("surrogates out of pairs") << int(QtCriticalMsg) << program
                                       << QString(strays, int(std::size(strays)));
        row("ASCII runs broken at every place") << int(QtDebugMsg) << program << runs;
        row("empty, info") << int(QtInfoMsg) << program << QString();
        row("empty, fatal") << int(QtFatalMsg) << program << QString();
        row("log line of a task") << int(QtDebugMsg) << program << "Код команды \"x;\\n\"";
        // The application name itself goes through the codec too.
        row("application name not ASCII") << int(QtDebugMsg) << "Нордель" << "текст";
    }
}

void TstMessageHandler::consoleGetsTheCodecsBytes()
{
    QFETCH(bool, engine);
    QFETCH(int, type);
    QFETCH(QString, application);
    QFETCH(QString, message);
    QTemporaryFile console;
    QVERIFY(console.open());
    // The handlers' prefix follows the application name, so it is set per row and restored
    // afterwards.
    const QString savedName = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(application);
    // The engine writes to standard error and Nordel.GUI to standard output.
    FILE *const stream = engine ? stderr : stdout;
    // Flushes output already buffered in C so that it does not end up in the capture file.
    std::fflush(stream);
    // Keeps a copy of the real descriptor, then makes the stream's descriptor refer to the
    // temporary file.
    const int savedStream = ::dup(::fileno(stream));
    QVERIFY(savedStream >= 0 && ::dup2(console.handle(), ::fileno(stream)) >= 0);
    // With debug mode off, the engine still writes the level words of debug mode; that is why
    // expected passes engine as debugMode.
    isDebugMode = false;
    if (engine)
        engineMessageHandler(QtMsgType(type), QMessageLogContext(), message);
    else
        messageHandler(QtMsgType(type), QMessageLogContext(), message);
    // Flushes the handler's output into the file before the real descriptor is restored and
    // closed.
    std::fflush(stream);
    ::dup2(savedStream, ::fileno(stream));
    ::close(savedStream);
    QCoreApplication::setApplicationName(savedName);

    QVERIFY(console.seek(0));
    const QByteArray written = console.readAll();
    // A null QDateTime stands for the stamp, which is checked apart; everything after the stamp
    // must equal the codec's bytes of the line plus '\n'.
    const QByteArray expected =
        QTextCodec::codecForName(consoleCodecName())
            ->fromUnicode(handlerLine(QDateTime(), application, QtMsgType(type), engine, message))
        + '\n';
    // The time stamp is the moment of writing; the rest must match to the byte.
    const int stampEnd = written.indexOf("]: ");
    // Only the shape of the stamp is checked, as "[yyyyMMdd hh:mm:ss.zzz".
    QVERIFY(QRegularExpression("^\\[\\d{8} \\d\\d:\\d\\d:\\d\\d\\.\\d{3}$")
                .match(QString::fromLatin1(written.left(stampEnd)))
                .hasMatch());
    // Hex with spaces makes a mismatch readable byte by byte; both sides are cut from "]: " to the
    // end.
    QCOMPARE(written.mid(stampEnd).toHex(' '), expected.mid(expected.indexOf("]: ")).toHex(' '));
}

void TstMessageHandler::fileOnlyInDebugMode()
{
    // The global logger took its folder from the TMPDIR the test was
    // started with.
    const QString file = globalLogger.fileName();
    // The handler's file lies under the TMPDIR this process started with.
    QVERIFY(file.startsWith(QDir(qgetenv("TMPDIR")).absolutePath()));
    const QMessageLogContext context;
    const QByteArray before = read(file);

    isDebugMode = false;
    messageHandler(QtWarningMsg, context, QStringLiteral("console only"));
    // With debug mode off, a warning leaves the file unchanged.
    QCOMPARE(read(file), before);

    isDebugMode = true;
    messageHandler(QtDebugMsg, context, QStringLiteral("also in the file"));
    messageHandler(QtWarningMsg, context, QStringLiteral("Программа"));
    isDebugMode = false;
    const QByteArray added = read(file).mid(before.size());
    const QList<QByteArray> lines = added.split('\n');
    // Two lines plus the empty piece after the final newline.
    QCOMPARE(lines.size(), 3);
    // In debug mode a debug line has no level word; the prefix is this executable's application
    // name.
    QVERIFY(lines.at(0).endsWith("]: tst_messagehandler|also in the file"));
    // The file holds UTF-8, whatever the console codec is.
    QVERIFY(lines.at(1).endsWith(QStringLiteral("]: tst_messagehandler|Warning: Программа").toUtf8()));
    QVERIFY(lines.at(2).isEmpty());
}

void TstMessageHandler::firstLineAfterMidnightGoesToTheNewDay()
{
    // Made before the logger, so the logger's folder falls inside the test's temporary folder.
    const TempFolder temp;
    ClockLogger logger;
    const QDate first = logger.day;
    const QDate second = first.addDays(1);
    logger.write(QStringLiteral("late"));
    logger.day = second;
    // Moving the day alone creates no file; the new day's file appears with its first line.
    QVERIFY(!QFile::exists(dayFile(temp.path(), second)));
    logger.write(QStringLiteral("early"));
    logger.write(QStringLiteral("later"));
    // Each write appends a newline; the line written before midnight stays in the first day's
    // file.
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
    // The blocker is gone and the folder exists, so only the no-retry rule can keep the file from
    // appearing.
    QVERIFY(QDir().mkpath(QFileInfo(dayFile(temp.path(), first)).path()));
    logger.write(QStringLiteral("dropped: no retry on the same day"));
    QVERIFY(!QFile::exists(dayFile(temp.path(), first)));

    // A new day brings a new attempt, and that one succeeds.
    logger.day = first.addDays(1);
    logger.write(QStringLiteral("kept"));
    QCOMPARE(read(dayFile(temp.path(), logger.day)), QByteArray("kept\n"));
}

// Runs under a QCoreApplication, which supplies the application name the handlers print.
QTEST_GUILESS_MAIN(TstMessageHandler)
#include "tst_messagehandler.moc"
