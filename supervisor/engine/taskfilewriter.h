#ifndef TASKFILEWRITER_H
#define TASKFILEWRITER_H

#include <QByteArray>
#include <QDateTime>
#include <QString>

// Writes a file that another program, or the engine itself, picks up by its
// name: the content appears under the final name whole or not at all.
namespace TaskFileWriter {

enum class Durability {
    // On the disk before the call returns: what another program picks up,
    // and what must outlive a power cut.
    Durable,
    // The engine's own working files, read by nobody else (its internal
    // requests and their answers): whole or not at all, but a power cut may
    // lose them; the next step writes them anew. Not waiting for the disk
    // keeps an idle engine from waking for it every few seconds.
    Scratch,
};

// False, with a warning in the log, when the file was not written.
bool write(const QString &path, const QByteArray &content,
           Durability durability = Durability::Durable);

// Writes a new task file into `folder` named prefix + the local time as
// "yyyy-MM-dd_hh_mm_ss_zzz" + suffix. A name whose task or answer file is
// still there is never reused: the stamp moves on by a millisecond instead,
// so two files written within one millisecond are two tasks. Returns the
// path written, or an empty text (with a warning in the log) on failure.
QString writeUnique(const QString &folder, const QString &prefix, const QString &suffix,
                    const QByteArray &content);

// The clock of writeUnique's stamp; null is the real one. A test stops it to
// write twice within one millisecond for certain.
using Clock = QDateTime (*)();
void setClock(Clock clock);

} // namespace TaskFileWriter

#endif // TASKFILEWRITER_H
