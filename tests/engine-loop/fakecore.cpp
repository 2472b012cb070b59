#include "fakecore.h"

#include "qcontrolprotocol.h"

#include <QDomDocument>
#include <QHostAddress>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

// Like the core, a request has arrived when the client has been quiet this
// long.
constexpr int kRequestQuietMs = 30;

// Returns the tag of the root's first child element. A request that does not parse yields an empty
// name, because the null elements give an empty tag.
QString commandOf(const QByteArray &request)
{
    QDomDocument document;
    document.setContent(request);
    return document.documentElement().firstChildElement().tagName();
}

} // namespace

FakeCore::FakeCore()
{
    moveToThread(&thread);
    thread.start();
    // The blocking call returns only after listen has run, so port() is valid as soon as the
    // constructor ends.
    QMetaObject::invokeMethod(this, &FakeCore::listen, Qt::BlockingQueuedConnection);
}

FakeCore::~FakeCore()
{
    // The server was made in the core's thread, so it is deleted there too.
    QMetaObject::invokeMethod(this, [this] { delete server; server = nullptr; },
                              Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
}

void FakeCore::listen()
{
    server = new QTcpServer;
    // Port 0 lets the system pick any free port, which is then read back into listenPort.
    server->listen(QHostAddress::LocalHost, 0);
    listenPort = server->serverPort();
    connect(server, &QTcpServer::newConnection, this, &FakeCore::takeConnection);
}

void FakeCore::enqueue(const Reply &reply)
{
    QMutexLocker locker(&lock);
    script.append(reply);
}

void FakeCore::refuseAfter(int connections)
{
    QMutexLocker locker(&lock);
    refuseAfterCount = connections;
}

QList<QByteArray> FakeCore::requests() const
{
    QMutexLocker locker(&lock);
    return received;
}

QStringList FakeCore::commands() const
{
    QStringList names;
    for (const QByteArray &request : requests())
        names << commandOf(request);
    return names;
}

QByteArray FakeCore::statusAnswer(bool online)
{
    return QControlProtocol::answer(QStringLiteral("0"), QStringLiteral("Ошибок нет"),
                                    QStringLiteral("getDeviceStatus"),
                                    {{QStringLiteral("isOnline"), online ? "1" : "0"},
                                     {QStringLiteral("modeFR"), QStringLiteral("2")},
                                     {QStringLiteral("currentDocNumber"), QStringLiteral("7")},
                                     {QStringLiteral("numberLastClousedSession"),
                                      QStringLiteral("3")}})
        .toByteArray(1);
}

QByteArray FakeCore::okAnswer(const QString &command)
{
    return QControlProtocol::answer(QStringLiteral("0"), QStringLiteral("Ошибок нет"), command)
        .toByteArray(1);
}

void FakeCore::takeConnection()
{
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        {
            QMutexLocker locker(&lock);
            // With the default of -1 this never matches, since taken starts at 0 and only rises.
            // After refuseAfter(1), the first connection is taken and the next one is refused.
            if (++taken == refuseAfterCount)
                server->close();
        }
        // Each readyRead restarts the single-shot timer, so the answer goes out 30 ms after the
        // last bytes. The timer and the buffer both die with the socket.
        auto *quiet = new QTimer(socket);
        quiet->setSingleShot(true);
        auto *buffer = new QByteArray;
        connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
        connect(socket, &QTcpSocket::readyRead, socket, [socket, quiet, buffer] {
            *buffer += socket->readAll();
            quiet->start(kRequestQuietMs);
        });
        connect(quiet, &QTimer::timeout, socket, [this, socket, buffer] {
            answer(socket, *buffer);
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void FakeCore::answer(QTcpSocket *socket, const QByteArray &request)
{
    Reply reply;
    {
        QMutexLocker locker(&lock);
        received.append(request);
        // One scripted reply is used per request, in the order they were enqueued.
        if (!script.isEmpty()) {
            reply = script.takeFirst();
        } else {
            const QString command = commandOf(request);
            reply.first = command == QLatin1String("getDeviceStatus") ? statusAnswer(true)
                                                                       : okAnswer(command);
        }
    }
    // A silent reply leaves the connection open and writes nothing.
    if (reply.silent)
        return;
    socket->write(reply.first);
    // With no second part the socket closes after the first, so a Reply with both parts empty
    // closes without any answer.
    if (reply.second.isEmpty()) {
        socket->disconnectFromHost();
        return;
    }
    // Flushing sends the first part on its own before the gap of secondGapMs.
    socket->flush();
    QTimer::singleShot(reply.secondGapMs, socket, [socket, second = reply.second] {
        socket->write(second);
        socket->disconnectFromHost();
    });
}
