#ifndef QKKMCONTROLPROTOCOL_H
#define QKKMCONTROLPROTOCOL_H

#include "kkmcommand.h"

#include <QDomDocument>
#include <QMap>
#include <QObject>
#include <QString>

// Reads a request document into a KkmCommand and builds the core's own error
// answers. Every client connection owns one.
class QKkmControlProtocol : public QObject
{
    Q_OBJECT
public:
    enum ErrorCode {
        NoError = 0,
        Timeout = 1,
        NotCorrectMessage = 2,
        ServerBusy = 3
    };

    // devicePassword becomes "UserPassword" of a request that carries none.
    explicit QKkmControlProtocol(const QString &devicePassword = defaultDevicePassword());

    static QString defaultDevicePassword();

    // The request text as a document: as it came, or else with the older
    // text form's entities replaced. False, with the parser's complaint
    // about the text as it came, when neither is a document of this system.
    static bool readRequestText(const QString &text, QDomDocument *document, QString *errorText);

    KkmCommand parseRequest(const QDomDocument &request) const;
    QDomDocument errorAnswer(int code) const;

    // The request text as it may go into a log line: the value of every
    // "UserPassword" attribute is replaced by stars.
    static QString maskedForLog(const QString &requestText);

private:
    void initErrorTexts();

    QMap<int, QString> errorTexts;
    QString m_devicePassword;
};

#endif // QKKMCONTROLPROTOCOL_H
