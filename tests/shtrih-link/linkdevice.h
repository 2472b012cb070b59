#ifndef LINKDEVICE_H
#define LINKDEVICE_H

#include <QDomDocument>
#include <QIODevice>

#include "kkmplugindevice.h"

// The plug-in object on a line and a clock of our choosing, with the
// execution primitives and the link in reach.
class LinkDevice : public KkmPluginDevice
{
public:
    using KkmPluginDevice::executeCommand;
    using KkmPluginDevice::executeCommandCorrection;
    using KkmPluginDevice::executeCommandDocNum;
    using KkmPluginDevice::executeCommandMoney;
    using KkmPluginDevice::executeCommandRegister;
    using KkmPluginDevice::executeCommandSessionFN;
    using KkmPluginDevice::executeCommandValue;
    using KkmPluginDevice::waitUntilReady;

    // Configured for 115200 baud on the given line; `initialised` as after
    // a successful init.
    LinkDevice(QIODevice *line, LinkClock &clock, bool initialised = true)
        : KkmPluginDevice(line, clock)
        , m_line(line)
    {
        QDomDocument document;
        QDomElement connection = document.createElement(QStringLiteral("connection"));
        connection.setAttribute(QStringLiteral("boudrate"), QStringLiteral("115200"));
        document.appendChild(connection);
        m_connection = connection;
        m_initialised = initialised;
    }

    // Opens the line; a register on an open line counts as answering.
    bool open()
    {
        m_state.isOnline = m_line->open(QIODevice::ReadWrite);
        return m_state.isOnline;
    }

    QKkmShtrih_State &state() { return m_state; }
    ShtrihLink &link() { return m_link; }

private:
    QIODevice *const m_line;
};

#endif // LINKDEVICE_H
