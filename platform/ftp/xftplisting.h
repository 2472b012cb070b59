#ifndef XFTPLISTING_H
#define XFTPLISTING_H

#include "xurlinfo.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>

// Readers of the folder listings that FTP servers send. Names are taken as
// UTF-8. A line that cannot be read gives an invalid entry and is left out.
namespace XFtpListing {

// A line of a machine listing (MLSD): "fact=value;fact=value; name".
XUrlInfo parseMlsdLine(const QByteArray &line);

// A line of a plain listing (LIST), in the Unix "ls -l" form or the DOS form.
// Unix lines of recent files carry no year: it is taken from `now`.
XUrlInfo parseListLine(const QByteArray &line, const QDateTime &now);

// Every entry of a listing body, in the server's order; the folder itself
// and its parent ("." and "..") are left out.
QList<XUrlInfo> parse(const QByteArray &body, bool machineListing, const QDateTime &now);

} // namespace XFtpListing

#endif // XFTPLISTING_H
