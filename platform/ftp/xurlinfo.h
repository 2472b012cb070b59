#ifndef XURLINFO_H
#define XURLINFO_H

#include <QDateTime>
#include <QMetaType>
#include <QString>

// One entry of a folder listing on an FTP server.
class XUrlInfo
{
public:
    XUrlInfo() = default;
    XUrlInfo(const QString &name, bool isFile, bool isDir, const QDateTime &lastModified,
             qint64 size);

    bool isValid() const { return !entryName.isEmpty(); }
    QString name() const { return entryName; }
    bool isFile() const { return file; }
    bool isDir() const { return dir; }
    // Time as the server listed it, in UTC; invalid when it gave none.
    QDateTime lastModified() const { return modified; }
    qint64 size() const { return bytes; }

private:
    QString entryName;
    bool file = false;
    bool dir = false;
    QDateTime modified;
    qint64 bytes = 0;
};

Q_DECLARE_METATYPE(XUrlInfo)

#endif // XURLINFO_H
