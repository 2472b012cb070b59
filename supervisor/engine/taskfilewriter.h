#ifndef TASKFILEWRITER_H
#define TASKFILEWRITER_H

#include <QByteArray>
#include <QString>

// Writes a file that another program, or the engine itself, picks up by its
// name: the content appears under the final name whole or not at all.
namespace TaskFileWriter {

// False, with a warning in the log, when the file was not written.
bool write(const QString &path, const QByteArray &content);

// Writes a new task file into `folder` named prefix + the local time as
// "yyyy-MM-dd_hh_mm_ss_zzz" + suffix. A name whose task or answer file is
// still there is never reused: the stamp moves on by a millisecond instead,
// so two files written within one millisecond are two tasks. Returns the
// path written, or an empty text (with a warning in the log) on failure.
QString writeUnique(const QString &folder, const QString &prefix, const QString &suffix,
                    const QByteArray &content);

} // namespace TaskFileWriter

#endif // TASKFILEWRITER_H
