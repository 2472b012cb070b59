#include "taskfilewriter.h"

#include <QDebug>
#include <QSaveFile>

namespace TaskFileWriter {

bool write(const QString &path, const QByteArray &content)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Text) && file.write(content) == content.size()
        && file.commit())
        return true;
    qWarning() << "Не могу записать файл" << path << file.errorString();
    return false;
}

} // namespace TaskFileWriter
