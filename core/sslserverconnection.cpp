#include "sslserverconnection.h"

#include "qcoretiming.h"
#include "sslserver.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

namespace {

// Requests are read side by side and executed one at a time, so no client
// holds up the others while it sends; the waits of the read are in
// qcoretiming.h. A request must also stay within this size: the largest
// valid one, a picture at the decoder's bound, is far smaller, and even a
// slow network carries it in a fraction of the deadline.
constexpr int maxRequestBytes = 16 * 1024 * 1024;
// The most the socket takes off the system at a time.
constexpr qint64 readPieceBytes = 64 * 1024;
constexpr int answerWriteWaitMs = 60000;
constexpr int errorAnswerWriteWaitMs = 5000;
// The DOM writer's indentation of every document the core sends.
constexpr int answerIndent = 1;

// The TLS identity, in this folder of the working directory.
const char tlsFolder[] = "ssl";
const char certificateFile[] = "server.crt";
const char privateKeyFile[] = "server.key";

QByteArray untilNul(const QByteArray &piece)
{
    const int nul = piece.indexOf('\0');
    return nul < 0 ? piece : piece.left(nul);
}

QByteArray readTlsFile(const char *name)
{
    QFile file(QDir(QDir::current().filePath(QLatin1String(tlsFolder)))
               .filePath(QLatin1String(name)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

SSLServerConnection::SSLServerConnection(qintptr socketDescriptor, KkmPlugin *plugin, bool ssl,
                                         SslServer *server)
    : QObject(server),
      server(server),
      socket(new QSslSocket(this)),
      protocol(server ? server->devicePassword() : QKkmControlProtocol::defaultDevicePassword()),
      executor(plugin)
{
    socket->setSocketDescriptor(socketDescriptor, QAbstractSocket::ConnectedState,
                                QIODevice::ReadWrite);
    // Every client gets its turn: one that sends fast is read a piece at a
    // time, like the others, never megabytes in one go.
    socket->setReadBufferSize(readPieceBytes);
    if (ssl)
        loadTlsIdentity();
    connect(socket, &QSslSocket::disconnected, this, &SSLServerConnection::connectionClosed);
    connect(socket, &QSslSocket::readyRead, this, &SSLServerConnection::readyRead);
    pieceTimer = makeTimer(QCoreTiming::PieceWaitMs, &SSLServerConnection::pieceWaitOver);
    // A coarse timer may fire up to 5 % early and end a request that the
    // client is still within its time to continue.
    pieceTimer->setTimerType(Qt::PreciseTimer);
    deadlineTimer = makeTimer(QCoreTiming::RequestDeadlineMs, &SSLServerConnection::requestOverdue);
    idleTimer = makeTimer(QCoreTiming::IdleConnectionMs, &SSLServerConnection::idleTimeout);
    idleTimer->start();
    if (ssl)
        socket->startServerEncryption();
}

QTimer *SSLServerConnection::makeTimer(int ms, void (SSLServerConnection::*slot)())
{
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(ms);
    connect(timer, &QTimer::timeout, this, slot);
    return timer;
}

// Forward-secret suites only on TLS 1.2 (an ephemeral key exchange, so a
// key taken later does not open recorded sessions); TLS 1.3 suites all are,
// and are kept as the library offers them. Older protocol versions are off.
QSslConfiguration SSLServerConnection::tlsConfiguration(QSslConfiguration configuration)
{
    QList<QSslCipher> ciphers;
    for (const QSslCipher &cipher : QSslConfiguration::supportedCiphers()) {
        const QString name = cipher.name();
        const bool tls13 = name.startsWith(QLatin1String("TLS_"));
        const bool ephemeral = name.startsWith(QLatin1String("ECDHE-"))
                || name.startsWith(QLatin1String("DHE-"));
        if (tls13 || (ephemeral && !name.contains(QLatin1String("PSK"))))
            ciphers << cipher;
    }
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    configuration.setCiphers(ciphers);
    return configuration;
}

void SSLServerConnection::loadTlsIdentity()
{
    socket->setSslConfiguration(tlsConfiguration(socket->sslConfiguration()));
    // Read anew for every connection, so a renewed certificate needs no restart.
    certificate = QSslCertificate(readTlsFile(certificateFile), QSsl::Pem);
    privateKey = QSslKey(readTlsFile(privateKeyFile), QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey);
    socket->setLocalCertificate(certificate);
    socket->setPrivateKey(privateKey);
}

void SSLServerConnection::readyRead()
{
    // Once the request is taken, whatever else comes goes nowhere.
    if (stage == Stage::Served) {
        socket->readAll();
        return;
    }
    if (stage == Stage::Waiting) {
        stage = Stage::Reading;
        idleTimer->stop();
        deadlineTimer->start();
        qWarning() << "Подключение клиента IP:" << socket->peerAddress().toString();
    }
    takePiece();
}

void SSLServerConnection::takePiece()
{
    // The bytes are gathered first and decoded once, so that a character
    // split between two pieces survives.
    const QByteArray piece = untilNul(socket->readAll());
    requestBytes += piece;
    if (requestBytes.size() > maxRequestBytes) {
        refuseRequest("Запрос больше допустимого размера, отклонён");
        return;
    }
    countRequestBytes();
    if (stage != Stage::Reading)
        return; // refused: with the others it held too much
    if (piece.trimmed().isEmpty())
        finishReading();
    else
        pieceTimer->start();
}

void SSLServerConnection::countRequestBytes()
{
    const qint64 held = requestBytes.size();
    const qint64 change = held - heldBytes;
    heldBytes = held;
    if (server && change != 0)
        server->requestBytesChanged(change);
}

void SSLServerConnection::refuseOverBound()
{
    refuseRequest("Запросы клиентов вместе больше допустимого размера, самый большой отклонён");
}

void SSLServerConnection::pieceWaitOver()
{
    // A piece that came while the core was busy with another request may
    // not have been noticed yet: it belongs to this request all the same.
    socket->waitForReadyRead(0);
    if (socket->bytesAvailable() > 0)
        takePiece();
    else if (stage == Stage::Reading && !pieceTimer->isActive())
        finishReading();
}

void SSLServerConnection::requestOverdue()
{
    refuseRequest("Запрос не получен целиком за отведённое время, отклонён");
}

void SSLServerConnection::idleTimeout()
{
    // Nothing came: the descriptor is given back for other clients.
    qWarning() << "Клиент ничего не прислал, соединение закрыто:"
               << socket->peerAddress().toString();
    stage = Stage::Served;
    socket->abort();
    deleteLater();
}

void SSLServerConnection::stopReading()
{
    stage = Stage::Served;
    pieceTimer->stop();
    deadlineTimer->stop();
    idleTimer->stop();
}

void SSLServerConnection::refuseRequest(const char *reason)
{
    stopReading();
    requestBytes.clear();
    countRequestBytes();
    qWarning() << reason << socket->peerAddress().toString();
    sendErrorAnswer();
}

void SSLServerConnection::finishReading()
{
    stopReading();
    servePending = true;
    // Served from the event loop, not from inside the socket's signal.
    QMetaObject::invokeMethod(this, &SSLServerConnection::serveRequest, Qt::QueuedConnection);
}

void SSLServerConnection::serveRequest()
{
    serve();
    servePending = false;
    if (socket->state() == QAbstractSocket::UnconnectedState)
        deleteLater();
}

void SSLServerConnection::serve()
{
    const QString peer = socket->peerAddress().toString();
    requestText = QString::fromUtf8(requestBytes);
    requestBytes.clear();
    countRequestBytes();
    qWarning() << "Get task finished";
    qWarning() << "XML > " << QKkmControlProtocol::maskedForLog(requestText);

    QString parseError;
    if (!QKkmControlProtocol::readRequestText(requestText, &requestDocument, &parseError)) {
        qWarning() << "Ошибка в команде в ККМ." << parseError;
        sendErrorAnswer();
        return;
    }

    command = protocol.parseRequest(requestDocument);
    answerDocument = executor.execute(command);
    if (!sendAnswer(answerDocument))
        return;
    qWarning() << "Отключение клиента IP:" << peer;
    socket->disconnectFromHost();
}

void SSLServerConnection::sendErrorAnswer()
{
    if (!socket->isOpen() || socket->state() != QAbstractSocket::ConnectedState)
        return;
    socket->write(protocol.errorAnswer(QKkmControlProtocol::NotCorrectMessage)
                  .toString(answerIndent).toUtf8());
    socket->waitForBytesWritten(errorAnswerWriteWaitMs);
    socket->flush();
    socket->disconnectFromHost();
}

bool SSLServerConnection::sendAnswer(const QDomDocument &answer)
{
    // Sent exactly as the writer produced it: its escaping keeps attribute
    // values intact for the client's parser.
    const QByteArray bytes = answer.toString(answerIndent).toUtf8();
    if (!socket->isOpen() || socket->state() != QAbstractSocket::ConnectedState) {
        qWarning() << "void SSLServerConnection::readyRead()"
                   << "Не могу записать ответ. Клиент отвалился...";
        return false;
    }
    socket->write(bytes);
    if (!socket->waitForBytesWritten(answerWriteWaitMs) && socket->bytesToWrite() > 0)
        qWarning() << "TIMEOUT SEND MESSAGE!!!";
    return true;
}

void SSLServerConnection::connectionClosed()
{
    // A client that goes while it sends has sent its request: nothing more
    // can come, and the request still runs (the register may print).
    if (stage == Stage::Reading) {
        requestBytes += untilNul(socket->readAll());
        countRequestBytes();
        if (stage == Stage::Reading)
            finishReading();
    }
    // Deferred, so the object never vanishes inside its own readyRead; a
    // request still to be served deletes its object once it is.
    if (!servePending)
        deleteLater();
}
