#include "taskfilewriter.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace TaskFileWriter {

namespace {

// Far more names than one folder ever takes within a second.
constexpr int kMaxStampTries = 1000;

// Temporary names tried before giving up; a clash is already unlikely.
constexpr int kMaxTemporaryTries = 16;

// A test may set it while another thread names a file.
std::atomic<Clock> stampClock{nullptr};

QDateTime stampNow()
{
    const Clock clock = stampClock.load();
    return clock ? clock() : QDateTime::currentDateTime();
}

bool nameIsTaken(const QString &path)
{
    return QFileInfo::exists(path) || QFileInfo::exists(path + QStringLiteral(".answer"));
}

bool writeDurably(const QString &path, const QByteArray &content, QString &error)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Text) && file.write(content) == content.size()
        && file.commit())
        return true;
    error = file.errorString();
    return false;
}

// As the durable write, a temporary file beside the final one renamed over
// it, only without waiting for the disk in between. The temporary name ends
// in ".tmp", which no scan takes for a task or an answer.
bool writeScratch(const QString &path, const QByteArray &content, QString &error)
{
    for (int attempt = 0; attempt < kMaxTemporaryTries; ++attempt) {
        QFile file(QStringLiteral("%1.%2.tmp")
                       .arg(path, QString::number(QRandomGenerator::global()->generate(), 36)));
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Text)) {
            if (file.exists())
                continue;
            error = file.errorString();
            return false;
        }
        bool written = file.write(content) == content.size() && file.flush();
        error = file.errorString();
        file.close();
        if (written && std::rename(QFile::encodeName(file.fileName()).constData(),
                                   QFile::encodeName(path).constData()) != 0) {
            error = qt_error_string(errno);
            written = false;
        }
        if (!written)
            file.remove();
        return written;
    }
    error = QStringLiteral("нет свободного временного имени");
    return false;
}

} // namespace

bool write(const QString &path, const QByteArray &content, Durability durability)
{
    QString error;
    if (durability == Durability::Durable ? writeDurably(path, content, error)
                                          : writeScratch(path, content, error))
        return true;
    qWarning() << "Не могу записать файл" << path << error;
    return false;
}

QString writeUnique(const QString &folder, const QString &prefix, const QString &suffix,
                    const QByteArray &content)
{
    const QDir dir(folder);
    QDateTime stamp = stampNow();
    for (int i = 0; i < kMaxStampTries; ++i, stamp = stamp.addMSecs(1)) {
        const QString path = dir.filePath(
            prefix + stamp.toString(QStringLiteral("yyyy-MM-dd_hh_mm_ss_zzz")) + suffix);
        if (!nameIsTaken(path))
            return write(path, content) ? path : QString();
    }
    qWarning() << "Не могу записать файл: нет свободного имени в" << folder;
    return QString();
}

void setClock(Clock clock)
{
    stampClock = clock;
}

} // namespace TaskFileWriter
