// The web task step of the engine loop: resend of a waiting answer, the
// package poll and the run of the stored web task files.
#include "xmonitoringthread.h"

#include "taskfilewriter.h"

#include <QDebug>
#include <QFile>
#include <QRegularExpression>

namespace {

const QString kWebTaskFilter = QStringLiteral("web-task-*.txt");
const QString kWebTaskStamp = QStringLiteral("yyyyMMdd-hhmmsszzz");
const QString kDuplicateText = QStringLiteral(
    "ИД полученного WebAPI пакета и последнего исполненного совпадают. Пакет с задание "
    "ИГНОРИРУЕТСЯ! ИД_Пакета =%1");

// The id a web task file carries in its name ("web-task-<stamp>-id=<id>.txt");
// -1, the id of no package, for a file named otherwise.
qint64 packageIdOfFile(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("-id=(-?\\d+)\\.txt$"),
                                            QRegularExpression::CaseInsensitiveOption);
    bool ok = false;
    const qint64 value = pattern.match(name).captured(1).toLongLong(&ok);
    return ok ? value : -1;
}

// The id of the package stored last; -1 when there is no readable record.
// Ids are 64-bit: a longer id must not wrap into another package's.
qint64 lastStoredPackageId(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    return file.readAll().trimmed().toLongLong(); // not a number reads as 0
}

} // namespace

bool XMonitoringThread::runWebStep()
{
    if (!hasNoStoredAnswer()) {
        webClient.slotSendStoredAnswer(false);
        return true;
    }
    if (!isRegisterOnline() && !settings.isUsePrinter)
        return false;

    const QDateTime current = now();
    const qint64 interval = quint16(settings.requestInterval);
    if (!webPollTime.isNull() && webPollTime.secsTo(current) <= interval)
        return true;

    webPollTime = current;
    qDebug() << "------  WebAPI Request -----------";
    getHTTPTasksAndStoreToFile();

    const QDir dir = exchangeDir();
    const QStringList names = dir.entryList({kWebTaskFilter}, QDir::Files, QDir::Name);
    if (!names.isEmpty())
        qDebug() << "Found task WebAPI";
    for (const QString &name : names) {
        if (isInterruptionRequested())
            break;
        takeTask(QFileInfo(dir.filePath(name)));
        qDebug() << "File=" << name;
        // A file left from an earlier run is answered under its own package,
        // and one that names no package never under the package just fetched.
        webPackageId = packageIdOfFile(name);
        queue = converter->convert(currentTask.absoluteFilePath());
        slotRunQueue_WebAPI();
    }
    qDebug() << "------  WebAPI Request end -----------";
    return true;
}

void XMonitoringThread::getHTTPTasksAndStoreToFile()
{
    webClient.slotGetTask();
    const qint64 id = webClient.webTaskId;
    if (id == 0) {
        qDebug() << "Получено фиктивное задание WebAPI (id=0)";
        return;
    }
    if (id == -1) {
        // A package that could not be read has nothing to run or answer.
        qWarning() << "A web task package that could not be read is ignored";
        return;
    }
    qDebug() << "Получено активное задание WebAPI (id!=0)";

    const QDir dir = exchangeDir();
    const QString idPath = dir.filePath(XHttpTransport::taskIdName);
    if (lastStoredPackageId(idPath) == id) {
        qCritical() << "ИД полученного WebAPI пакета и последнего исполненного совпадают. Пакет "
                       "с задание ИГНОРИРУЕТСЯ! ИД_Пакета ="
                    << id;
        emit sigMsgForStatus(kDuplicateText.arg(id));
        return;
    }

    // The id is recorded before the task can run: whatever happens after,
    // the same package is never run a second time.
    if (!TaskFileWriter::write(idPath, QByteArray::number(id))) {
        qCritical() << "The web task package" << id
                    << "is not run: its id could not be recorded in" << idPath;
        return;
    }
    const QString name = QStringLiteral("web-task-%1-id=%2.txt")
                             .arg(QDateTime::currentDateTime().toString(kWebTaskStamp))
                             .arg(id);
    if (!TaskFileWriter::write(dir.filePath(name), webClient.webTaskText.toUtf8()))
        qCritical() << "The task of the web package" << id << "could not be stored";
    webPackageId = id;
}

bool XMonitoringThread::hasNoStoredAnswer()
{
    settings.load();
    return !QFile::exists(XHttpTransport::storedAnswerPath(settings.path));
}
