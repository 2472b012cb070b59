#include <QtTest>

#include "qlogger.h"

namespace {

// A logger whose calendar the test turns, to cross midnight at will.
class ClockedLogger : public QLogger
{
public:
    QDate day = QDate::currentDate();

protected:
    QDate today() const override { return day; }
};

QString fileName(const QString &prefix, const QDate &date)
{
    return prefix + date.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log");
}

QString readWindows1251(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing>");
    return QTextCodec::codecForName("Windows-1251")->toUnicode(file.readAll());
}

} // namespace

class TestQLogger : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void startCreatesDefaultFolderAndEmptyFiles();
    void linesGoToTheirFileInWindows1251();
    void firstLineAfterMidnightOpensNewDay();
    void logPathTakesEffectAtOnce_data();
    void logPathTakesEffectAtOnce();
    void folderThatCannotBeMadeLosesLinesQuietly();

private:
    QString m_systemTemp;
    std::unique_ptr<QTemporaryDir> m_tmp;
    QString defaultFolder() const { return m_tmp->filePath("Quorvia/Nordel.CORE/logs"); }
};

void TestQLogger::initTestCase()
{
    m_systemTemp = QDir::tempPath();
}

// Each case gets a temporary folder of its own, made the logger's TMPDIR.
void TestQLogger::init()
{
    m_tmp.reset();
    m_tmp.reset(new QTemporaryDir(QDir(m_systemTemp).filePath(QStringLiteral("logger-XXXXXX"))));
    QVERIFY(m_tmp->isValid());
    qputenv("TMPDIR", QFile::encodeName(m_tmp->path()));
}

void TestQLogger::startCreatesDefaultFolderAndEmptyFiles()
{
    QLogger logger;
    QCOMPARE(QDir(logger.logPath()).canonicalPath(), QDir(defaultFolder()).canonicalPath());
    const QDate today = QDate::currentDate();
    for (const QString &prefix : {QStringLiteral("protocol-"), QStringLiteral("protocol-xml-")}) {
        const QFileInfo info(QDir(defaultFolder()).filePath(fileName(prefix, today)));
        QVERIFY2(info.isFile(), qPrintable(info.filePath()));
        QCOMPARE(info.size(), 0);
    }
}

void TestQLogger::linesGoToTheirFileInWindows1251()
{
    QLogger logger;
    logger.write(QStringLiteral("[x]: Nordel.CORE|Загрузка конфигурации сервера"));
    logger.write(QStringLiteral("second"));
    logger.writeXML(QStringLiteral("<ControlProtocol/>"));
    const QDir folder(defaultFolder());
    const QDate today = QDate::currentDate();
    // Read while the logger still holds the files: each line is on disk at once.
    QCOMPARE(readWindows1251(folder.filePath(fileName("protocol-", today))),
             QStringLiteral("[x]: Nordel.CORE|Загрузка конфигурации сервера\nsecond\n"));
    QCOMPARE(readWindows1251(folder.filePath(fileName("protocol-xml-", today))),
             QStringLiteral("<ControlProtocol/>\n"));
}

void TestQLogger::firstLineAfterMidnightOpensNewDay()
{
    ClockedLogger logger;
    const QDate first = QDate::currentDate();
    const QDate next = first.addDays(1);
    logger.write(QStringLiteral("before"));
    logger.day = next;
    logger.write(QStringLiteral("after"));
    logger.write(QStringLiteral("later"));
    const QDir folder(defaultFolder());
    QCOMPARE(readWindows1251(folder.filePath(fileName("protocol-", first))),
             QStringLiteral("before\n"));
    QCOMPARE(readWindows1251(folder.filePath(fileName("protocol-", next))),
             QStringLiteral("after\nlater\n"));
    QVERIFY(QFileInfo(folder.filePath(fileName("protocol-xml-", next))).isFile());
}

void TestQLogger::logPathTakesEffectAtOnce_data()
{
    QTest::addColumn<QString>("relativeFolder");
    QTest::addColumn<QString>("separator");
    QTest::newRow("no trailing separator") << "logs/a/b" << "";
    QTest::newRow("trailing separator") << "logs/c" << "/";
}

void TestQLogger::logPathTakesEffectAtOnce()
{
    QFETCH(QString, relativeFolder);
    QFETCH(QString, separator);
    QLogger logger;
    logger.write(QStringLiteral("default"));
    const QString folder = m_tmp->filePath(relativeFolder);
    logger.setLogPath(folder + separator);
    logger.write(QStringLiteral("moved"));

    const QString name = fileName("protocol-", QDate::currentDate());
    QCOMPARE(readWindows1251(QDir(folder).filePath(name)), QStringLiteral("moved\n"));
    QVERIFY(QFileInfo(QDir(folder).filePath(fileName("protocol-xml-", QDate::currentDate()))).isFile());
    QCOMPARE(readWindows1251(QDir(defaultFolder()).filePath(name)), QStringLiteral("default\n"));

    logger.setLogPath(QString());
    logger.write(QStringLiteral("back"));
    QCOMPARE(readWindows1251(QDir(defaultFolder()).filePath(name)),
             QStringLiteral("default\nback\n"));
}

void TestQLogger::folderThatCannotBeMadeLosesLinesQuietly()
{
    QFile blocker(m_tmp->filePath("blocker"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ClockedLogger logger;
    logger.setLogPath(blocker.fileName() + QStringLiteral("/logs"));
    logger.write(QStringLiteral("lost"));
    logger.day = logger.day.addDays(1);
    logger.write(QStringLiteral("lost too"));
    QCOMPARE(blocker.size(), 0);
    // Back on a usable folder the next line is kept.
    logger.setLogPath(m_tmp->filePath("ok"));
    logger.write(QStringLiteral("kept"));
    QCOMPARE(readWindows1251(QDir(m_tmp->filePath("ok")).filePath(fileName("protocol-", logger.day))),
             QStringLiteral("kept\n"));
}

QTEST_GUILESS_MAIN(TestQLogger)
#include "tst_qlogger.moc"
