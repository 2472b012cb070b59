#ifndef SSLSERVERCONNECTION_H
#define SSLSERVERCONNECTION_H

#include "kkmcommand.h"
#include "qkkmcontrolprotocol.h"
#include "qkkmexecutor.h"

#include <QDomDocument>
#include <QObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>

class KkmPlugin;
class QSslSocket;
class QTimer;
class SslServer;

// Serves one client: reads one request, runs it through the plug-in, writes
// the answer, closes the connection and deletes itself once disconnected.
// Requests of several clients are read side by side from the event loop;
// each is executed, one at a time, once it has arrived.
class SSLServerConnection : public QObject
{
    Q_OBJECT
public:
    SSLServerConnection(qintptr socketDescriptor, KkmPlugin *plugin, bool ssl,
                        SslServer *server);

    // The TLS settings of every connection, on top of the library's defaults.
    static QSslConfiguration tlsConfiguration(QSslConfiguration configuration);

    // The bytes of the request read so far, as the server counts them.
    qint64 heldRequestBytes() const { return heldBytes; }
    // Whether the request is still coming in; once complete it waits only
    // for its turn to run.
    bool isReadingRequest() const { return stage == Stage::Reading; }
    // The requests being read together hold too much, and this one most.
    void refuseOverBound();

public slots:
    void readyRead();
    void connectionClosed();

private slots:
    void serveRequest();
    void pieceWaitOver();
    void requestOverdue();
    void idleTimeout();

private:
    QTimer *makeTimer(int ms, void (SSLServerConnection::*slot)());
    void serve();
    void takePiece();
    // Tells the server what the request now holds.
    void countRequestBytes();
    void stopReading();
    void refuseRequest(const char *reason);
    void finishReading();
    void sendErrorAnswer();
    bool sendAnswer(const QDomDocument &answer);
    void loadTlsIdentity();

    SslServer *server;
    QSslSocket *socket;
    QSslCertificate certificate;
    QSslKey privateKey;
    QByteArray requestBytes;
    qint64 heldBytes = 0;
    QString requestText;
    QDomDocument requestDocument;
    QKkmControlProtocol protocol;
    QKkmExecutor executor;
    KkmCommand command;
    QDomDocument answerDocument;
    // Waiting for the first byte, reading the request's pieces, served.
    enum class Stage { Waiting, Reading, Served };
    Stage stage = Stage::Waiting;
    bool servePending = false;
    QTimer *pieceTimer = nullptr;
    QTimer *deadlineTimer = nullptr;
    QTimer *idleTimer = nullptr;
};

#endif // SSLSERVERCONNECTION_H
