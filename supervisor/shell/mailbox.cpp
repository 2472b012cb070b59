#include "mailbox.h"

#include <cstring>

namespace Mailbox {

bool append(char *block, int size, const QString &message)
{
    const QByteArray text = message.toUtf8();
    if (text.size() > kMaxMessageBytes || size < 1)
        return false;
    int end = 0;
    while (end < size && block[end] != 0)
        end += quint8(block[end]) + 1;
    // The record, its length byte and the new terminating zero must fit.
    if (end >= size || end + 1 + text.size() + 1 > size)
        return false;
    block[end] = char(text.size());
    std::memcpy(block + end + 1, text.constData(), size_t(text.size()));
    block[end + 1 + text.size()] = 0;
    return true;
}

QStringList take(char *block, int size)
{
    QStringList messages;
    int at = 0;
    while (at < size && block[at] != 0) {
        const int length = quint8(block[at]);
        if (at + 1 + length > size)
            break;
        const QByteArray text(block + at + 1, length);
        // A zero inside a record ends its text; the length byte alone tells
        // where the next record starts.
        messages << QString::fromUtf8(text.left(text.indexOf('\0') < 0 ? length
                                                                        : text.indexOf('\0')));
        at += length + 1;
    }
    if (size > 0)
        block[0] = 0;
    return messages;
}

} // namespace Mailbox
