#ifndef MAILBOX_H
#define MAILBOX_H

#include <QString>
#include <QStringList>

// The records of the single-instance mailbox: a length byte (1 to 127), that
// many bytes of UTF-8 text, ... and a zero byte after the last record.
// Another process writes the block, so every walk stays inside it whatever
// the bytes say.
namespace Mailbox {

constexpr int kMaxMessageBytes = 127;

// Appends one record; false, with nothing written, when the message is
// longer than a length byte can tell or does not fit before the block's end,
// or when the block holds no terminated sequence.
bool append(char *block, int size, const QString &message);

// Takes every complete record in order and leaves the mailbox empty.
QStringList take(char *block, int size);

} // namespace Mailbox

#endif // MAILBOX_H
