#ifndef SSLSERVERCONNECTION_H
#define SSLSERVERCONNECTION_H

#include "kkmcommand.h"
#include "qkkmcontrolprotocol.h"

#include <QDomDocument>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

class KkmPlugin;
class QSslSocket;
class SslServer;

// Serves one client: reads one request, runs it through the plug-in, writes
// the answer, closes the connection and deletes itself once disconnected.
class SSLServerConnection : public QObject
{
    Q_OBJECT
public:
    SSLServerConnection(qintptr socketDescriptor, KkmPlugin *plugin, bool ssl,
                        SslServer *server);

    // One request, one plug-in operation (a picture: one call per row). Returns
    // the plug-in's answer unchanged, or error answer 2 for what cannot be mapped.
    QDomDocument executeCommand(KkmCommand command);

public slots:
    void readyRead();
    void connectionClosed();

private slots:
    void serveRequest();

private:
    QByteArray readRequestBytes();
    bool parseRequestText(QString *errorText);
    void sendErrorAnswer();
    bool sendAnswer(const QDomDocument &answer);
    void loadTlsIdentity();
    QDomDocument loadImage(const QString &image);

    SslServer *server;
    QSslSocket *socket;
    QSslCertificate certificate;
    QSslKey privateKey;
    QString requestText;
    KkmPlugin *plugin;
    QDomDocument requestDocument;
    QKkmControlProtocol protocol;
    KkmCommand command;
    QDomDocument answerDocument;
    enum class Stage { Waiting, Reading, Served };
    Stage stage = Stage::Waiting;
};

#endif // SSLSERVERCONNECTION_H
