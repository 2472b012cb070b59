// Fuzz target: a client's request text through the core's reader and
// parser, as a connection takes it (decoded as UTF-8 up to a NUL byte).
#include "logcapture.h"
#include "qkkmcommandtable.h"
#include "qkkmcontrolprotocol.h"

#include <QCoreApplication>
#include <QDomDocument>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The log would only slow the run down: no line is kept.
    static const LogCapture quiet([](QtMsgType, const QString &) { return false; });
    static const QKkmControlProtocol protocol;

    QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    QDomDocument document;
    QString error;
    if (!QKkmControlProtocol::readRequestText(QString::fromUtf8(bytes), &document, &error))
        return 0;
    const KkmCommand command = protocol.parseRequest(document);
    // A command is either unknown or one of the table's.
    if (!command.name.isEmpty() && !QKkmCommandTable::find(command.name))
        std::abort();
    return 0;
}
