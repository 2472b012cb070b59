#ifndef FAKECORE_H
#define FAKECORE_H

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QThread>

class QTcpServer;
class QTcpSocket;

// A stand-in core on 127.0.0.1 that answers each connection as the test
// tells it. It runs in a thread of its own, so the engine's blocking waits in
// the test's thread cannot stall it.
class FakeCore : public QObject
{
    Q_OBJECT
public:
    struct Reply
    {
        QByteArray first;      // sent once the request has arrived
        QByteArray second;     // sent secondGapMs later, when not empty
        int secondGapMs = 0;
        bool silent = false;   // the connection stays open and nothing comes
    };

    FakeCore();
    ~FakeCore() override;

    quint16 port() const { return listenPort; }

    // Replies for the next connections, in order; after them every request
    // gets the usual answer of a working register (status on line, else
    // error 0 with the command's element).
    void enqueue(const Reply &reply);
    // Stops listening once this many connections have been taken, so that
    // the next connection is refused.
    void refuseAfter(int connections);
    QList<QByteArray> requests() const;
    // Names of the command elements of the requests received, in order.
    QStringList commands() const;

    static QByteArray statusAnswer(bool online);
    static QByteArray okAnswer(const QString &command);

private slots:
    void listen();
    void takeConnection();

private:
    void answer(QTcpSocket *socket, const QByteArray &request);

    QThread thread;
    QTcpServer *server = nullptr;
    quint16 listenPort = 0;
    mutable QMutex lock;
    QList<Reply> script;
    QList<QByteArray> received;
    int refuseAfterCount = -1;
    int taken = 0;
};

#endif // FAKECORE_H
