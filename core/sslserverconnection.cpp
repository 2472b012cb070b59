#include "sslserverconnection.h"

#include "sslserver.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSslSocket>
#include <QTextCodec>

namespace {

// A request is complete when 100 ms pass without a new piece.
constexpr int pieceWaitMs = 100;
constexpr int answerWriteWaitMs = 60000;
constexpr int errorAnswerWriteWaitMs = 5000;
// The DOM writer's indentation of every document the core sends.
constexpr int answerIndent = 1;

const char certificateFile[] = "ssl/server.crt";
const char privateKeyFile[] = "ssl/server.key";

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

QByteArray readFile(const QString &name)
{
    QFile file(QDir::current().filePath(name));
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
    certificate = QSslCertificate(readFile(QLatin1String(certificateFile)), QSsl::Pem);
    privateKey = QSslKey(readFile(QLatin1String(privateKeyFile)), QSsl::Rsa, QSsl::Pem,
                         QSsl::PrivateKey);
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
        piece.clear();
        if (socket->bytesAvailable() > 0 || socket->waitForReadyRead(pieceWaitMs))
            piece = untilNul(socket->readAll());
        bytes += piece;
    }
    return bytes;
}

void SSLServerConnection::readyRead()
{
    // One request per connection: whatever comes after it goes nowhere.
    if (served) {
        socket->readAll();
        return;
    }
    served = true;
    const QString peer = socket->peerAddress().toString();
    qWarning() << "Подключение клиента IP:" << peer;

    requestText = QString::fromUtf8(readRequestBytes());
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
    QString message;
    int line = 0;
    int column = 0;
    if (requestDocument.setContent(requestText, &message, &line, &column))
        return true;
    // Clients of the older text form send some characters as the entities
    // that a plain parse refuses ("&nbsp;"); give them a second chance.
    if (requestDocument.setContent(replaceEntities(requestText)))
        return true;
    *errorText = QStringLiteral("Parse error at line %1, column %2:\n%3\n%4")
            .arg(line).arg(column).arg(message, QKkmControlProtocol::maskedForLog(requestText));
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
