#ifndef TASKFILEWRITER_H
#define TASKFILEWRITER_H

#include <QByteArray>
#include <QString>

// Writes a file that another program, or the engine itself, picks up by its
// name: the content appears under the final name whole or not at all.
namespace TaskFileWriter {

// False, with a warning in the log, when the file was not written.
bool write(const QString &path, const QByteArray &content);

} // namespace TaskFileWriter

#endif // TASKFILEWRITER_H
