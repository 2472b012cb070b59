#ifndef SHTRIHCORE_H
#define SHTRIHCORE_H

#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

#include "coreprocess.h"
#include "qcontrolprotocol.h"
#include "shtrihemulator.h"

// The real core with the Shtrih-M plug-in, driving the register emulator.
// The emulator is started first (it may be told things before the core
// starts); the core then runs in "debug" with a configuration whose
// "connection" element carries the given attributes, the port name filled in
// as "portName" when the attributes ask for "$port".
class ShtrihCore
{
public:
    ShtrihCore();

    ShtrihEmulator &emulator() { return m_emulator; }
    CoreProcess &core() { return *m_core; }

    bool startEmulator(const QStringList &arguments = {});
    // Starts the core (by default in "debug", so that its log can be read)
    // and waits until its server listens; false otherwise.
    bool startCore(const QMap<QString, QString> &connection,
                   const QStringList &arguments = {QStringLiteral("debug")});
    // Connection attributes for a register on the emulator's port at a speed.
    QMap<QString, QString> portAt(int speed) const;

    struct Reply
    {
        ControlAnswer answer;
        QByteArray raw;
        qint64 elapsedMs = 0;
    };
    Reply request(const QString &command, const QControlProtocol::Attributes &attributes = {});

    // The frames the register received since the last call, hexadecimal with
    // the password masked, each without STX, LEN and checksum.
    QStringList takeCommands();
    QStringList paper();

    // A frame's content as takeCommands lists it: the command code (hex
    // digits, "ff0c" for an extended one), the masked password, the data.
    static QString frame(const char *code, const QByteArray &data = {});

private:
    ShtrihEmulator m_emulator;
    std::unique_ptr<CoreProcess> m_core;
    quint16 m_port = 0;
};

#endif // SHTRIHCORE_H
