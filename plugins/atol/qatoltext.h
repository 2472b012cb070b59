#ifndef QATOLTEXT_H
#define QATOLTEXT_H

#include "fptrinterface.h"

#include <QString>

#include <array>

// Texts cross the driver boundary as NUL-terminated UTF-16.
inline const char16_t *toDriver(const QString &text)
{
    return reinterpret_cast<const char16_t *>(text.utf16());
}

// A zeroed buffer that a driver getter fills with a text.
class QAtolTextBuffer
{
public:
    static constexpr int Size = kFptrTextBufferSize;

    char16_t *data() { return m_buffer.data(); }
    QString text() const
    {
        return QString::fromUtf16(m_buffer.data());
    }

private:
    std::array<char16_t, Size + 1> m_buffer {};
};

#endif // QATOLTEXT_H
