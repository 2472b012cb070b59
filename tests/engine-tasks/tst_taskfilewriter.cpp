/*
 * Tests the task file writer's two entry points. writeUnique puts content under a new name built
 * from a prefix, the current time and a suffix, and returns that path, or an empty string when it
 * fails. write puts content under a given path in a chosen Durability mode, whole or not at all.
 * setClock swaps in a fixed time source and nullptr restores the real one; a scope guard resets it
 * so later tests see real time.
 */
#include "taskfilewriter.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

class TstTaskFileWriter : public QObject
{
    Q_OBJECT
private slots:
    void namesNeverRepeat();
    void takenAnswerNameIsSkipped();
    void folderThatIsAFileFails();
    void writesWholeOrNothing_data();
    void writesWholeOrNothing();
};

// Lets Durability values be stored in a QTest data column.
Q_DECLARE_METATYPE(TaskFileWriter::Durability)

static QByteArray readAll(const QString &path)
{
    QFile file(path);
    // An unreadable or missing file reads as empty, so the content comparison fails instead of the
    // test stopping.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A clock that stands still: every write falls within its millisecond.
static QDateTime stoppedClock()
{
    // Each call returns the same instant, so every name built from the time would be the same.
    return QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30, 400));
}

void TstTaskFileWriter::namesNeverRepeat()
{
    QTemporaryDir dir;
    QStringList paths;
    // Each write must return a new path holding exactly its own content.
    for (int i = 0; i < 20; ++i) {
        const QString path = TaskFileWriter::writeUnique(dir.path(), QStringLiteral("manualCommand-"),
                                                         QStringLiteral(".txt"), QByteArray::number(i));
        QVERIFY(!path.isEmpty());
        QVERIFY(!paths.contains(path));
        QCOMPARE(readAll(path), QByteArray::number(i));
        paths << path;
    }
    // The name must be only prefix, date, hours, minutes, seconds, milliseconds and suffix, for
    // example manualCommand-2024-03-05_10_20_30_400.txt; an added counter would not match, so
    // names stay unique through the time part alone.
    const QRegularExpression name(
        QStringLiteral("^manualCommand-\\d{4}-\\d\\d-\\d\\d_\\d\\d_\\d\\d_\\d\\d_\\d{3}\\.txt$"));
    for (const QString &path : paths)
        QVERIFY2(name.match(QFileInfo(path).fileName()).hasMatch(), qPrintable(path));
    // Exactly twenty files, so no temporary or extra file stays behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 20);
}

void TstTaskFileWriter::takenAnswerNameIsSkipped()
{
    TaskFileWriter::setClock(&stoppedClock);
    // Restores the real clock even when a failed check returns early.
    const auto realClock = qScopeGuard([] { TaskFileWriter::setClock(nullptr); });
    QTemporaryDir dir;
    const QString first = TaskFileWriter::writeUnique(dir.path(), QStringLiteral("a-"),
                                                      QStringLiteral(".txt"), "1");
    // The engine took the task and left its answer: the name is still taken.
    QVERIFY(QFile::rename(first, first + QStringLiteral(".answer")));
    // With the clock stopped and the first name now free on disk, writeUnique must still avoid the
    // name whose answer file exists.
    const QString second = TaskFileWriter::writeUnique(dir.path(), QStringLiteral("a-"),
                                                       QStringLiteral(".txt"), "2");
    QVERIFY(!second.isEmpty());
    QVERIFY(second != first);
}

void TstTaskFileWriter::folderThatIsAFileFails()
{
    QTemporaryDir dir;
    const QString notAFolder = QDir(dir.path()).filePath(QStringLiteral("tasks"));
    QFile file(notAFolder);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // A folder path that names a regular file makes writeUnique return an empty path.
    QVERIFY(TaskFileWriter::writeUnique(notAFolder, QStringLiteral("a-"), QStringLiteral(".txt"), "x")
                .isEmpty());
}

void TstTaskFileWriter::writesWholeOrNothing_data()
{
    QTest::addColumn<TaskFileWriter::Durability>("durability");
    QTest::addColumn<QString>("before"); // what stands at the file's name
    QTest::addColumn<bool>("written");
    // Both durability modes run through the same four starting states; written tells whether write
    // must succeed.
    const QList<QPair<const char *, TaskFileWriter::Durability>> kinds{
        {"durable", TaskFileWriter::Durability::Durable},
        {"scratch", TaskFileWriter::Durability::Scratch}};
    for (const auto &kind : kinds) {
        const QByteArray name(kind.first);
        QTest::newRow(name + ", new file") << kind.second << "" << true;
        QTest::newRow(name + ", over an older file") << kind.second << "file" << true;
        QTest::newRow(name + ", a folder of that name") << kind.second << "folder" << false;
        QTest::newRow(name + ", its folder is a file") << kind.second << "parent is a file" << false;
    }
}

// The content stands under the name whole, or the call fails and leaves
// nothing behind, no temporary file either.
void TstTaskFileWriter::writesWholeOrNothing()
{
    QFETCH(TaskFileWriter::Durability, durability);
    QFETCH(QString, before);
    QFETCH(bool, written);
    QTemporaryDir dir;
    QString path = QDir(dir.path()).filePath(QStringLiteral("internalRegRequests-1.int"));
    if (before == QLatin1String("file")) {
        QFile old(path);
        // The older text is longer, so the later content check also proves no tail of it remains.
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("an older and longer text") > 0);
    } else if (before == QLatin1String("folder")) {
        QVERIFY(QDir(dir.path()).mkdir(QFileInfo(path).fileName()));
    } else if (before == QLatin1String("parent is a file")) {
        QFile parent(QDir(dir.path()).filePath(QStringLiteral("checks")));
        QVERIFY(parent.open(QIODevice::WriteOnly));
        // The parent named in the path is a regular file, so the file cannot be created.
        path = parent.fileName() + QStringLiteral("/a.int");
    }
    // Snapshot of the folder before the write; any leftover temporary file would show up in the
    // later comparison.
    const QStringList entriesBefore = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    QCOMPARE(TaskFileWriter::write(path, "d;\n", durability), written);
    if (written)
        QCOMPARE(readAll(path), QByteArray("d;\n"));
    QStringList entriesAfter = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // Only in the new-file row does a successful write add an entry, the file itself, so that one
    // entry is removed before comparing. In the older-file row the name was already listed, and
    // failed rows must add nothing.
    if (before.isEmpty())
        entriesAfter.removeOne(QFileInfo(path).fileName());
    QCOMPARE(entriesAfter, entriesBefore);
}

QTEST_GUILESS_MAIN(TstTaskFileWriter)
#include "tst_taskfilewriter.moc"
