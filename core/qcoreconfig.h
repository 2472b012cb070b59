#ifndef QCORECONFIG_H
#define QCORECONFIG_H

#include <QDomDocument>
#include <QHostAddress>
#include <QString>

// The core's configuration document and the values the core reads from it.
//
// The root element's name is not looked at; its attributes "tcpPort", "ssl"
// and "listenAddress" and the attributes of its first "connection" child are.
// Every value has a default, so an empty document (no file, unreadable file,
// malformed XML) describes a working set-up.
//
// devicePassword(): the "password" attribute of "connection", default "58".
// It is the device access password: the core hands it to the server as the
// "UserPassword" of requests that carry none. It is never logged.
class QCoreConfig
{
public:
    explicit QCoreConfig(const QDomDocument &document = QDomDocument());

    // "nordel.core.cfg.xml": the program name in lower case.
    static QString defaultFileName();

    // Reads and parses the file; *opened tells whether it could be opened at
    // all. Anything that is not well-formed XML gives an empty document.
    static QDomDocument read(const QString &fileName, bool *opened = nullptr);

    QDomDocument document() const;
    QDomElement connection() const;

    // Decimal text, 0 when it is not a number; the server uses the low 16 bits.
    int tcpPort() const;
    bool ssl() const;
    // An address that does not parse falls back to the loopback default, so a
    // typing error never opens the port to the network.
    QHostAddress listenAddress() const;
    QString pluginLibrary() const;
    bool fastMode() const;
    QString devicePassword() const;

private:
    QDomDocument m_document;
};

#endif // QCORECONFIG_H
