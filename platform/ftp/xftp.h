#ifndef XFTP_H
#define XFTP_H

#include "xurlinfo.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QIODevice;
class QTcpSocket;
class QTimer;
class XCurlDriver;
struct curl_slist;

// An FTP client with a queue of commands. Every call queues one command and
// returns its id at once; the commands run one after another in the event
// loop of the owning thread, and each ends with exactly one
// commandFinished(id, error), in the order they were queued. The entries of
// a listing arrive as listInfo() before the listing's commandFinished.
//
// Folder changes are followed by the client: a relative name is taken from
// the current folder, as the server would, and every later command names
// its file by the full path.
//
// A name, user or password holding CR, LF or NUL is refused (the command
// fails), so that no text can add a command of its own on the control
// connection. A command that waits longer than the time-out for the server
// (connection, reply, or a stalled transfer) fails.
class XFtp : public QObject
{
    Q_OBJECT
public:
    enum State { Unconnected, HostLookup, Connecting, Connected, LoggedIn, Closing };
    Q_ENUM(State)
    enum Error { NoError, UnknownError, HostNotFound, ConnectionRefused, NotConnected };
    Q_ENUM(Error)
    enum Command { None, ConnectToHost, Login, Close, List, Cd, Get, Put, Remove, Mkdir };
    Q_ENUM(Command)
    enum TransferType { Binary, Ascii };

    explicit XFtp(QObject *parent = nullptr);
    ~XFtp() override;

    int connectToHost(const QString &host, quint16 port = 21);
    int login(const QString &user, const QString &password);
    int close();
    int list(const QString &dir = QString());
    int cd(const QString &dir);
    // The device must stay open and untouched until the command finishes.
    int get(const QString &file, QIODevice *device, TransferType type = Binary);
    int put(QIODevice *device, const QString &file, TransferType type = Binary);
    int remove(const QString &file);
    int mkdir(const QString &dir);
    // Drops the queued commands and ends the one under way: its
    // commandFinished(id, true) is emitted before abort() returns. Short of
    // a logged-in session, the client is left unconnected.
    void abort();

    int currentId() const;
    Command currentCommand() const;
    bool hasPendingCommands() const { return !pending.isEmpty(); }
    State state() const { return currentState; }
    // The folder the login put the client in ("/" before any login).
    QString homeDirectory() const { return homeDir; }
    // Of the command that finished last: NoError when it succeeded.
    Error error() const { return lastError; }
    QString errorString() const { return lastErrorText; }

    // The longest wait for the server within one command (10 s by default).
    void setTimeout(int msecs) { timeoutMs = msecs; }

    // The full path that `path` names from `current` ("/" first), as the
    // server resolves a folder change.
    static QString resolvePath(const QString &current, const QString &path);

signals:
    void commandFinished(int id, bool error);
    void listInfo(const XUrlInfo &info);

private:
    struct Pending
    {
        int id = 0;
        Command command = None;
        QString text;     // host, user, folder or file name
        QString secret;   // password of a login
        quint16 port = 0;
        QPointer<QIODevice> device;
        TransferType type = Binary;
    };

    static Pending command(Command kind, const QString &text = QString(),
                           QIODevice *device = nullptr, TransferType type = Binary);
    int enqueue(Pending command);
    void startNext();
    void runCommand();
    void finish(Error error, const QString &text = QString());

    void startProbe();
    void readGreeting();
    void probeFailed(Error error, const QString &text);
    void dropProbe();

    bool startTransfer();
    void transferDone(int curlCode);
    void listDone(bool ok);
    QByteArray urlOf(const QString &path, bool isFolder) const;

    static size_t onWrite(char *data, size_t size, size_t count, void *self);
    static size_t onRead(char *data, size_t size, size_t count, void *self);

    QList<Pending> pending;
    Pending running;
    bool busy = false;
    int nextId = 1;

    State currentState = Unconnected;
    Error lastError = NoError;
    QString lastErrorText;
    int timeoutMs = 10000;

    QString host;
    quint16 port = 21;
    QString user;
    QString password;
    QString currentDir = QStringLiteral("/");
    QString homeDir = QStringLiteral("/");

    // The connection check: reads the server's greeting.
    QTcpSocket *probe = nullptr;
    QTimer *probeTimer = nullptr;
    QByteArray greeting;

    QByteArray errorBuffer; // curl's own words on the last failure

    XCurlDriver *driver = nullptr;
    void *easy = nullptr; // CURL handle, kept so that its connection is reused
    QByteArray received;
    curl_slist *quote = nullptr; // the command of a cd, remove or mkdir
    // Servers without the machine listing get the plain one from then on.
    bool machineListingRefused = false;
    bool listingByMachine = false;
};

#endif // XFTP_H
