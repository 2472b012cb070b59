#ifndef HEXBYTES_H
#define HEXBYTES_H

#include <QByteArray>

// Bytes written as hexadecimal digits, spaces allowed between them for the
// reader ("02 05 11 1E 00 00 00 0A").
inline QByteArray hexBytes(const char *digits)
{
    return QByteArray::fromHex(QByteArray(digits).replace(' ', QByteArray()));
}

#endif // HEXBYTES_H
