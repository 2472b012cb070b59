#include "xconvert.h"

#include "qrequestelement.h"
#include "xconvertlog.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QThread>

#include <cstring>

namespace {

// Where the next `byte` is at or after `from`, or the end; a task file is
// scanned through the C library's search, many bytes a step.
int nextByte(const QByteArray &content, char byte, int from)
{
    const void *const found = std::memchr(content.constData() + from, byte, size_t(content.size() - from));
    return found ? int(static_cast<const char *>(found) - content.constData()) : content.size();
}

int countByte(const QByteArray &content, char byte)
{
    int count = 0;
    for (int at = nextByte(content, byte, 0); at < content.size(); at = nextByte(content, byte, at + 1))
        ++count;
    return count;
}

// The task files of other programs are often written on Windows.
QByteArray withLfLineEnds(QByteArray content)
{
    if (nextByte(content, '\r', 0) == content.size())
        return content;
    return content.replace("\r\n", "\n");
}

// Decodes the bytes of one line in place, without a copy of them.
QString decodeLine(const char *line, int size, bool firstLine)
{
    if (const void *nul = std::memchr(line, '\0', size_t(size)))
        size = int(static_cast<const char *>(nul) - line);
    static const char bom[] = "\xEF\xBB\xBF";
    if (firstLine && size >= 3 && std::memcmp(line, bom, 3) == 0) {
        line += 3;
        size -= 3;
    }
    return QString::fromUtf8(line, size);
}

} // namespace

XConvert::XConvert(QObject *parent)
    : QObject(parent)
    , lineLog(QtDebugMsg, lcConvert())
    , warningLog(QtWarningMsg, *QLoggingCategory::defaultCategory())
    , criticalLog(QtCriticalMsg, *QLoggingCategory::defaultCategory())
{
}

QList<XConvert::sCommand> XConvert::convert(QString path)
{
    commands.clear();
    fileName = path;
    parse();
    return commands;
}

void XConvert::parse()
{
    if (stuckFiles.contains(stuckKey(fileName))) {
        qWarning() << "Файл-задание уже был прочитан, но не удален и не переименован:" << fileName;
        return;
    }
    if (!openTaskFile(fileName)) {
        qWarning() << "Не могу открыть файл-задание для разбора" << fileName;
        return;
    }
    // At most one request a line.
    commands.reserve(commands.size() + countByte(taskContent, '\n') + 1);
    int from = 0;
    while (from < taskContent.size()) {
        const int end = qMin(nextByte(taskContent, '\n', from) + 1, taskContent.size());
        const QString line = decodeLine(taskContent.constData() + from, end - from, from == 0);
        from = end;
        parseCommand(line);
        emit sigStoreTask(fileName, line);
    }
    removeTaskFile();
}

void XConvert::parse(QStringList commandsList)
{
    for (const QString &line : qAsConst(commandsList)) {
        const QString name = QStringLiteral("network-")
            + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss.zzz"));
        emit sigStoreTask(name, line);
        parseCommand(line);
    }
    emit sigWorkFinished();
}

bool XConvert::openTaskFile(QString path)
{
    taskFile.close();
    taskFile.setFileName(path);
    if (!taskFile.open(QIODevice::ReadOnly)) {
        emit sigError(QStringLiteral("Ошибка открытия файла с заданием для печати чека"));
        return false;
    }
    taskContent = withLfLineEnds(taskFile.readAll());
    taskId = uniqueStamp() + "--" + QCryptographicHash::hash(taskContent, QCryptographicHash::Md5).toHex();
    return true;
}

// The id tells tasks apart even when their content is the same, so two
// tasks opened within one millisecond must not share the time stamp.
QByteArray XConvert::uniqueStamp()
{
    QByteArray stamp;
    do {
        if (!stamp.isEmpty())
            QThread::usleep(200);
        stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz")).toLatin1();
    } while (stamp == lastStamp);
    lastStamp = stamp;
    return stamp;
}

void XConvert::removeTaskFile()
{
    taskFile.close();
    const QString key = stuckKey(fileName);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        if (deleteTaskFile())
            return;
        qWarning() << qPrintable(QStringLiteral("[попытка %1] Не могу удалить файл-задание").arg(attempt))
                   << fileName << "error:" << taskFile.errorString();
    }
    const QString badName = fileName + QStringLiteral("_bad");
    if (renameTaskFile(badName))
        return;
    // Left in place it would be taken again by the next scan and its
    // receipts printed twice.
    qCritical() << "Файл-задание не удален и не переименован, повторно он исполняться не будет:"
                << fileName << "error:" << taskFile.errorString();
    stuckFiles.insert(key);
}

bool XConvert::deleteTaskFile()
{
    return taskFile.remove();
}

bool XConvert::renameTaskFile(const QString &newName)
{
    return taskFile.rename(newName);
}

QString XConvert::stuckKey(const QString &path) const
{
    const QFileInfo info(path);
    return QStringLiteral("%1|%2|%3")
        .arg(info.absoluteFilePath())
        .arg(info.lastModified().toMSecsSinceEpoch())
        .arg(info.size());
}

void XConvert::addCommandToQueue(QString cmd)
{
    appendHeadTail(cmd);
    queueRequest(std::move(cmd));
}

void XConvert::queueRequest(QString request)
{
    if (lineLog.isEnabled())
        lineLog.start(QLatin1String("CMD_Q=")).quoted(request).write();
    // Moved into the queue rather than copied: a copy costs a count taken
    // and dropped again for each of its texts.
    commands.append(sCommand());
    sCommand &queued = commands.last();
    queued.request = std::move(request);
    queued.code = std::move(current.code);
    current.code.clear();
}

void XConvert::appendHeadTail(QString &command)
{
    command = QRequestElement::wrap(command);
}
