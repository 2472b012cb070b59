#ifndef LINKDEVICE_H
#define LINKDEVICE_H

#include <QDomDocument>
#include <QSerialPort>

#include "kkmplugindevice.h"

// The plug-in object on a port of our choosing, with the exchange
// primitives in reach.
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
    using KkmPluginDevice::sendFrame;
    using KkmPluginDevice::waitReadyDevice;

    bool attach(const QString &path, bool initialised = true)
    {
        QDomDocument document;
        QDomElement connection = document.createElement(QStringLiteral("connection"));
        connection.setAttribute(QStringLiteral("portName"), path);
        connection.setAttribute(QStringLiteral("boudrate"), QStringLiteral("115200"));
        document.appendChild(connection);
        m_connection = connection;
        m_initialised = initialised;
        m_serialPort = new QSerialPort(path, this);
        m_serialPort->setBaudRate(115200);
        m_state.isOnline = m_serialPort->open(QIODevice::ReadWrite);
        return m_state.isOnline;
    }

    QKkmShtrih_State &state() { return m_state; }
    QSerialPort *port() const { return m_serialPort; }
};

#endif // LINKDEVICE_H
