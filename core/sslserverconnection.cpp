#include "sslserverconnection.h"

#include "qxmlguard.h"
#include "sslserver.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSslSocket>

namespace {

// A request is complete when 100 ms pass without a new piece.
constexpr int pieceWaitMs = 100;
constexpr int answerWriteWaitMs = 60000;
constexpr int errorAnswerWriteWaitMs = 5000;
// The DOM writer's indentation of every document the core sends.
constexpr int answerIndent = 1;

// The TLS identity, in this folder of the working directory.
const char tlsFolder[] = "ssl";
const char certificateFile[] = "server.crt";
const char privateKeyFile[] = "server.key";

// The replacements of the older text form, in their fixed order; used only
// for a request that does not parse as it came.
QString replaceEntities(QString text)
{
    return text.replace(QLatin1String("&amp;"), QLatin1String("&"))
            .replace(QLatin1String("&gt;"), QLatin1String(">"))
            .replace(QLatin1String("&lt;"), QLatin1String("<"))
            .replace(QLatin1String("&nbsp;"), QLatin1String(" "));
}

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
      plugin(plugin),
      protocol(server ? server->devicePassword() : QKkmControlProtocol::defaultDevicePassword())
{
    socket->setSocketDescriptor(socketDescriptor, QAbstractSocket::ConnectedState,
                                QIODevice::ReadWrite);
    if (ssl)
        loadTlsIdentity();
    connect(socket, &QSslSocket::disconnected, this, &SSLServerConnection::connectionClosed);
    connect(socket, &QSslSocket::readyRead, this, &SSLServerConnection::readyRead);
    if (ssl)
        socket->startServerEncryption();
}

void SSLServerConnection::loadTlsIdentity()
{
    // Read anew for every connection, so a renewed certificate needs no restart.
    certificate = QSslCertificate(readTlsFile(certificateFile), QSsl::Pem);
    privateKey = QSslKey(readTlsFile(privateKeyFile), QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey);
    socket->setLocalCertificate(certificate);
    socket->setPrivateKey(privateKey);
}

QByteArray SSLServerConnection::readRequestBytes()
{
    // The bytes are gathered first and decoded once, so that a character
    // split between two pieces survives.
    QByteArray piece = untilNul(socket->readAll());
    QByteArray bytes = piece;
    while (!piece.trimmed().isEmpty()) {
        if (socket->bytesAvailable() == 0)
            socket->waitForReadyRead(pieceWaitMs);
        piece = untilNul(socket->readAll());
        bytes += piece;
    }
    return bytes;
}

void SSLServerConnection::readyRead()
{
    // The read loop takes the pieces that arrive while it runs; once the
    // request is taken, whatever else comes goes nowhere.
    if (stage == Stage::Reading)
        return;
    if (stage == Stage::Served) {
        socket->readAll();
        return;
    }
    stage = Stage::Reading;
    // Served from the event loop, not from inside the socket's signal: there
    // a TLS socket cannot decrypt the pieces that the read loop waits for.
    QMetaObject::invokeMethod(this, &SSLServerConnection::serveRequest, Qt::QueuedConnection);
}

void SSLServerConnection::serveRequest()
{
    const QString peer = socket->peerAddress().toString();
    qWarning() << "Подключение клиента IP:" << peer;

    requestText = QString::fromUtf8(readRequestBytes());
    stage = Stage::Served;
    qWarning() << "Get task finished";
    qWarning() << "XML > " << QKkmControlProtocol::maskedForLog(requestText);

    QString parseError;
    if (!parseRequestText(&parseError)) {
        qWarning() << "Ошибка в команде в ККМ." << parseError;
        sendErrorAnswer();
        return;
    }

    command = protocol.parseRequest(requestDocument);
    answerDocument = executeCommand(command);
    if (!sendAnswer(answerDocument))
        return;
    qWarning() << "Отключение клиента IP:" << peer;
    socket->disconnectFromHost();
}

bool SSLServerConnection::parseRequestText(QString *errorText)
{
    // The DOM parser silently drops an undeclared entity such as "&nbsp;"
    // and cannot take a deeply nested text; the guard refuses both first.
    const QXmlGuard::Result asItCame = QXmlGuard::check(requestText);
    if (asItCame.acceptable() && requestDocument.setContent(requestText))
        return true;
    // Clients of the older text form send some characters as entities
    // ("&nbsp;" for a blank); give them a second chance.
    const QString replaced = replaceEntities(requestText);
    if (!asItCame.tooDeep && QXmlGuard::check(replaced).acceptable()
            && requestDocument.setContent(replaced))
        return true;
    *errorText = QStringLiteral("Parse error at line %1, column %2:\n%3\n%4")
            .arg(asItCame.line).arg(asItCame.column)
            .arg(asItCame.message, QKkmControlProtocol::maskedForLog(requestText));
    return false;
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
    // Deferred, so the object never vanishes inside its own readyRead.
    deleteLater();
}
