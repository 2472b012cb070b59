#include "taskfilewriter.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

class TstTaskFileWriter : public QObject
{
    Q_OBJECT
private slots:
    void namesNeverRepeat();
    void takenAnswerNameIsSkipped();
    void folderThatIsAFileFails();
};

static QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TstTaskFileWriter::namesNeverRepeat()
{
    QTemporaryDir dir;
    QStringList paths;
    for (int i = 0; i < 20; ++i) {
        const QString path = TaskFileWriter::writeUnique(dir.path(), QStringLiteral("manualCommand-"),
                                                         QStringLiteral(".txt"), QByteArray::number(i));
        QVERIFY(!path.isEmpty());
        QVERIFY(!paths.contains(path));
        QCOMPARE(readAll(path), QByteArray::number(i));
        paths << path;
    }
    const QRegularExpression name(
        QStringLiteral("^manualCommand-\\d{4}-\\d\\d-\\d\\d_\\d\\d_\\d\\d_\\d\\d_\\d{3}\\.txt$"));
    for (const QString &path : paths)
        QVERIFY2(name.match(QFileInfo(path).fileName()).hasMatch(), qPrintable(path));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 20);
}

void TstTaskFileWriter::takenAnswerNameIsSkipped()
{
    QTemporaryDir dir;
    const QString first = TaskFileWriter::writeUnique(dir.path(), QStringLiteral("a-"),
                                                      QStringLiteral(".txt"), "1");
    // The engine took the task and left its answer: the name is still taken.
    QVERIFY(QFile::rename(first, first + QStringLiteral(".answer")));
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
    QVERIFY(TaskFileWriter::writeUnique(notAFolder, QStringLiteral("a-"), QStringLiteral(".txt"), "x")
                .isEmpty());
}

QTEST_GUILESS_MAIN(TstTaskFileWriter)
#include "tst_taskfilewriter.moc"
