/*
 * Wraps a configuration document and reads each setting from it on demand, using a default when
 * the attribute is absent. read() loads the file through the XML guard, so a refused or unreadable
 * text gives an empty document that still answers every getter with its default.
 */
#include "qcoreconfig.h"

#include <QFile>

#include "qcoreversion.h"
#include "qxmlguard.h"

namespace {

// These are kept as text because each is handed to attribute() as its default and then parsed like
// a value from the file.
const QString defaultTcpPort = QStringLiteral("20000");
const QString defaultListenAddress = QStringLiteral("127.0.0.1");
const QString defaultDevicePassword = QStringLiteral("58");

} // namespace

QCoreConfig::QCoreConfig(const QDomDocument &document)
    : m_document(document)
{
}

QString QCoreConfig::defaultFileName()
{
    return QStringLiteral("%1.cfg.xml").arg(QCoreVersion::programName().toLower());
}

QDomDocument QCoreConfig::read(const QString &fileName, bool *opened)
{
    QDomDocument document;
    QFile file(fileName);
    // Text mode turns "\r\n" line ends into "\n" before the bytes reach the guard.
    const bool isOpen = file.open(QIODevice::ReadOnly | QIODevice::Text);
    if (opened)
        *opened = isOpen;
    // Anyone who can write the file can shape it: it is read through the
    // guard, which leaves the document empty when it refuses the text.
    if (isOpen)
        QXmlGuard::setContent(&document, file.readAll());
    return document;
}

QDomDocument QCoreConfig::document() const
{
    return m_document;
}

QDomElement QCoreConfig::connection() const
{
    return m_document.documentElement().firstChildElement(QStringLiteral("connection"));
}

int QCoreConfig::tcpPort() const
{
    return m_document.documentElement()
            .attribute(QStringLiteral("tcpPort"), defaultTcpPort)
            .toInt(nullptr, 10);
}

bool QCoreConfig::ssl() const
{
    // Only the attribute's presence counts, whatever its value: ssl="0" turns SSL on too.
    return m_document.documentElement().hasAttribute(QStringLiteral("ssl"));
}

QHostAddress QCoreConfig::listenAddress() const
{
    const QHostAddress address(m_document.documentElement().attribute(
            QStringLiteral("listenAddress"), defaultListenAddress));
    return address.isNull() ? QHostAddress(defaultListenAddress) : address;
}

QString QCoreConfig::pluginLibrary() const
{
    return connection().attribute(QStringLiteral("pluginLibrary"));
}

bool QCoreConfig::fastMode() const
{
    return connection().hasAttribute(QStringLiteral("fastMode"));
}

QString QCoreConfig::devicePassword() const
{
    return connection().attribute(QStringLiteral("password"), defaultDevicePassword);
}
