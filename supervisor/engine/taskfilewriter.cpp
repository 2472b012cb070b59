#include "taskfilewriter.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace TaskFileWriter {

namespace {

// Far more names than one folder ever takes within a second.
constexpr int kMaxStampTries = 1000;

bool nameIsTaken(const QString &path)
{
    return QFileInfo::exists(path) || QFileInfo::exists(path + QStringLiteral(".answer"));
}

} // namespace

bool write(const QString &path, const QByteArray &content)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Text) && file.write(content) == content.size()
        && file.commit())
        return true;
    qWarning() << "Не могу записать файл" << path << file.errorString();
    return false;
}

QString writeUnique(const QString &folder, const QString &prefix, const QString &suffix,
                    const QByteArray &content)
{
    const QDir dir(folder);
    QDateTime stamp = QDateTime::currentDateTime();
    for (int i = 0; i < kMaxStampTries; ++i, stamp = stamp.addMSecs(1)) {
        const QString path = dir.filePath(
            prefix + stamp.toString(QStringLiteral("yyyy-MM-dd_hh_mm_ss_zzz")) + suffix);
        if (!nameIsTaken(path))
            return write(path, content) ? path : QString();
    }
    qWarning() << "Не могу записать файл: нет свободного имени в" << folder;
    return QString();
}

} // namespace TaskFileWriter
