/*
 * Implements a queued FTP client on top of a libcurl driver: each public call builds a Pending
 * record and enqueues it, and startNext moves one at a time into running from the event loop.
 * runCommand checks the text, then probes the server with a plain TCP socket (connect), drops the
 * cached connections (close), or configures the shared easy handle in startTransfer and hands it
 * to the driver. The driver's finished signal lands in transferDone, which updates the state, the
 * current folder or the listing and calls finish. finish emits commandFinished and schedules the
 * next command, so busy, running and currentState are the state every step shares.
 */
#include "xftp.h"

#include "xcurldriver.h"
#include "xftplisting.h"

#include <QDateTime>
#include <QIODevice>
#include <QStringList>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace {

// Reply codes of the greeting: ready, and ready in a while (keep waiting).
constexpr int kReplyReady = 220;
constexpr int kReplyReadySoon = 120;

// True when a name would end or split an FTP command line; a NUL would also cut the text short,
// since curl reads its options as C strings.
bool hasControlBreak(const QString &text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'))
           || text.contains(QChar(0));
}

// The commands sent as one line on the control connection, with the path.
QByteArray verbOf(XFtp::Command command)
{
    // Returns an empty verb for every other command; startTransfer only calls this for Cd, Remove
    // and Mkdir.
    switch (command) {
    case XFtp::Cd:
        return QByteArrayLiteral("CWD ");
    case XFtp::Remove:
        return QByteArrayLiteral("DELE ");
    case XFtp::Mkdir:
        return QByteArrayLiteral("MKD ");
    default:
        return QByteArray();
    }
}

// What a failed transfer means for the client; one place for curl's codes.
XFtp::Error errorOf(CURLcode code)
{
    // Only resolution and connect failures get their own code; login denial, time-outs and the
    // rest report UnknownError, with curl's text in errorString.
    switch (code) {
    case CURLE_OK:
        return XFtp::NoError;
    case CURLE_COULDNT_RESOLVE_HOST:
        return XFtp::HostNotFound;
    case CURLE_COULDNT_CONNECT:
        return XFtp::ConnectionRefused;
    default:
        return XFtp::UnknownError;
    }
}

// Failures after which the control connection is gone or unusable, so the
// client has to connect (and log in) again.
bool losesConnection(CURLcode code)
{
    // A denied login is listed here so that the state drops to Unconnected and the user has to
    // connect again before retrying.
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_LOGIN_DENIED:
    case CURLE_FTP_WEIRD_SERVER_REPLY:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        return true;
    default:
        return false;
    }
}

} // namespace

// The buffer is one byte longer than curl's required size and zero-filled, so its last byte stays
// zero and it always reads as a terminated string.
XFtp::XFtp(QObject *parent)
    : QObject(parent), errorBuffer(CURL_ERROR_SIZE + 1, '\0'), driver(new XCurlDriver(this))
{
    // The registration lets listInfo carry an XUrlInfo across queued connections to other threads.
    qRegisterMetaType<XUrlInfo>("XUrlInfo");
    // One easy handle serves every command; it is reset, not recreated, before each transfer.
    easy = curl_easy_init();
    connect(driver, &XCurlDriver::finished, this, &XFtp::transferDone);
}

XFtp::~XFtp()
{
    // The queue is cleared first so that nothing further starts; dropProbe and cancel then stop
    // the work under way without a commandFinished.
    pending.clear();
    dropProbe();
    driver->cancel();
    curl_easy_cleanup(easy);
    curl_slist_free_all(quote);
}

XFtp::Pending XFtp::command(Command kind, const QString &text, QIODevice *device,
                           TransferType type)
{
    Pending result;
    result.command = kind;
    result.text = text;
    result.device = device;
    result.type = type;
    return result;
}

// The port travels in its own field, while text carries the host name.
int XFtp::connectToHost(const QString &hostName, quint16 hostPort)
{
    Pending connecting = command(ConnectToHost, hostName);
    connecting.port = hostPort;
    return enqueue(connecting);
}

// The password is kept in secret so that runCommand checks it for line breaks just like the user
// name.
int XFtp::login(const QString &userName, const QString &userPassword)
{
    Pending login = command(Login, userName);
    login.secret = userPassword;
    return enqueue(login);
}

int XFtp::close() { return enqueue(command(Close)); }
int XFtp::list(const QString &dir) { return enqueue(command(List, dir)); }
int XFtp::cd(const QString &dir) { return enqueue(command(Cd, dir)); }
int XFtp::remove(const QString &file) { return enqueue(command(Remove, file)); }
int XFtp::mkdir(const QString &dir) { return enqueue(command(Mkdir, dir)); }

int XFtp::get(const QString &file, QIODevice *device, TransferType type)
{
    return enqueue(command(Get, file, device, type));
}

int XFtp::put(QIODevice *device, const QString &file, TransferType type)
{
    return enqueue(command(Put, file, device, type));
}

int XFtp::enqueue(Pending command)
{
    // Ids start at 1 and only grow, so 0 is free to mean "no command" in currentId.
    command.id = nextId++;
    pending.append(command);
    // Commands start from the event loop, so the caller has the id before
    // anything about the command is reported.
    QMetaObject::invokeMethod(this, &XFtp::startNext, Qt::QueuedConnection);
    return command.id;
}

int XFtp::currentId() const
{
    return busy ? running.id : 0;
}

XFtp::Command XFtp::currentCommand() const
{
    // None when idle, since finish resets running to a default Pending.
    return running.command;
}

void XFtp::abort()
{
    pending.clear();
    // A connection or login cut short, or a login dropped from the queue,
    // leaves no session behind: nothing would ever log in to it.
    if (currentState != LoggedIn)
        currentState = Unconnected;
    // With nothing running there is no commandFinished to emit; clearing the queue is the whole
    // effect.
    if (!busy)
        return;
    dropProbe();
    driver->cancel();
    // finish runs synchronously here, which is why the aborted command's signal comes before abort
    // returns; the queue is empty, so nothing follows.
    finish(UnknownError, tr("Operation aborted"));
}

void XFtp::startNext()
{
    // A queued startNext may fire while a command runs or after abort emptied the queue; both
    // cases do nothing.
    if (busy || pending.isEmpty())
        return;
    running = pending.takeFirst();
    busy = true;
    // The previous error is cleared only when the next command starts, so error() reports the last
    // finished command until then.
    lastError = NoError;
    lastErrorText.clear();
    runCommand();
}

void XFtp::runCommand()
{
    // Checked before any state changes, for every command including the connect.
    if (hasControlBreak(running.text) || hasControlBreak(running.secret)) {
        finish(UnknownError, tr("Name holds a line break or a zero character"));
        return;
    }

    switch (running.command) {
    case ConnectToHost:
        startProbe();
        return;
    case Close:
        // Closing is only the state during closeConnections, where curl quits the server; the
        // command then ends Unconnected.
        currentState = Closing;
        driver->closeConnections();
        currentState = Unconnected;
        finish(NoError);
        return;
    case Login:
        // A repeated login on a logged-in session is allowed and replaces the stored user and
        // password.
        if (currentState != Connected && currentState != LoggedIn) {
            finish(NotConnected, tr("Not connected"));
            return;
        }
        // Stored before the transfer, because every later command's transfer logs in with these
        // credentials.
        user = running.text;
        password = running.secret;
        break;
    default:
        if (currentState != LoggedIn) {
            finish(NotConnected, tr("Not connected"));
            return;
        }
        break;
    }
    // Each command starts with MLSD unless a server already refused it; transferDone may switch to
    // LIST for one retry.
    listingByMachine = !machineListingRefused;
    // startTransfer sets lastErrorText only for device problems; otherwise the generic text is
    // used.
    if (!startTransfer())
        finish(UnknownError, lastErrorText.isEmpty() ? tr("Transfer could not start")
                                                     : lastErrorText);
}

// busy is cleared before the signal so a slot sees currentId() as 0 and can queue commands, while
// running is reset only after the emit, so currentCommand() still reports the finishing command
// inside the slot.
void XFtp::finish(Error error, const QString &text)
{
    busy = false;
    lastError = error;
    lastErrorText = text;
    const Pending done = running;
    emit commandFinished(done.id, error != NoError);
    running = Pending();
    // The next command starts from the event loop, never inside a slot of commandFinished.
    if (!pending.isEmpty())
        QMetaObject::invokeMethod(this, &XFtp::startNext, Qt::QueuedConnection);
}

// The connection step: the server is there when it greets us with 220. The
// session itself is opened by the login.
void XFtp::startProbe()
{
    // A new connect resets the folder and drops curl's cached connections, so a new host never
    // reuses the old session.
    host = running.text;
    port = running.port;
    currentDir = QStringLiteral("/");
    driver->closeConnections();
    currentState = Connecting;

    dropProbe();
    greeting.clear();
    // No curl transfer runs for a connect: a plain socket reads the greeting and is closed again.
    probe = new QTcpSocket(this);
    probeTimer = new QTimer(this);
    probeTimer->setSingleShot(true);
    // The timer bounds the whole probe, including the name lookup and the wait for the greeting.
    connect(probeTimer, &QTimer::timeout, this, [this] {
        probeFailed(UnknownError, tr("Connection to %1 timed out").arg(host));
    });
    connect(probe, &QTcpSocket::readyRead, this, &XFtp::readGreeting);
    connect(probe, &QAbstractSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError socketError) {
                switch (socketError) {
                case QAbstractSocket::HostNotFoundError:
                    probeFailed(HostNotFound, tr("Host %1 not found").arg(host));
                    break;
                case QAbstractSocket::ConnectionRefusedError:
                    probeFailed(ConnectionRefused, tr("Connection refused to host %1").arg(host));
                    break;
                default:
                    probeFailed(UnknownError, probe->errorString());
                    break;
                }
            });
    probeTimer->start(timeoutMs);
    probe->connectToHost(host, port);
}

void XFtp::readGreeting()
{
    // Data is accumulated because a reply may arrive split over several reads; complete lines are
    // consumed and any partial line stays in greeting.
    greeting += probe->readAll();
    int end;
    // For "220-Welcome\r\n220 Ready\r\n" the first line has '-' at index 3 and is skipped; the
    // second gives code 220.
    while ((end = greeting.indexOf('\n')) >= 0) {
        const QByteArray line = greeting.left(end).trimmed();
        greeting.remove(0, end + 1);
        // A reply ends with the line "ddd text"; "ddd-" lines go before it.
        if (line.size() < 4 || line.at(3) != ' ')
            continue;
        const int code = line.left(3).toInt();
        // The loop keeps reading until the final 220 that follows.
        if (code == kReplyReadySoon)
            continue;
        // Any other final code fails the connect and leaves the client unconnected.
        if (code != kReplyReady) {
            probeFailed(UnknownError, tr("Server refused the connection: %1")
                                          .arg(QString::fromUtf8(line)));
            return;
        }
        probe->write("QUIT\r\n");
        probe->disconnectFromHost();
        dropProbe();
        // Connected only means the server greeted; the login is what opens the curl session.
        currentState = Connected;
        finish(NoError);
        return;
    }
}

void XFtp::probeFailed(Error error, const QString &text)
{
    // A probe already dropped by abort, success or an earlier error means the command has been
    // finished, and returning avoids a second commandFinished.
    if (!probe)
        return;
    dropProbe();
    currentState = Unconnected;
    finish(error, text);
}

void XFtp::dropProbe()
{
    if (probeTimer) {
        probeTimer->stop();
        probeTimer->deleteLater();
        probeTimer = nullptr;
    }
    if (probe) {
        // Disconnecting first keeps abort() from sending errorOccurred back into probeFailed;
        // deleteLater lets a slot of this socket finish running.
        probe->disconnect(this);
        probe->abort();
        probe->deleteLater();
        probe = nullptr;
    }
}

QString XFtp::resolvePath(const QString &current, const QString &path)
{
    // resolvePath("/a/b", "../c/./d") gives "/a/c/d"; ".." at the root stays at "/", and an
    // absolute path ignores current.
    QStringList parts;
    if (!path.startsWith(QLatin1Char('/')))
        parts = current.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("..")) {
            if (!parts.isEmpty())
                parts.removeLast();
        } else if (part != QLatin1String("."))
            parts << part;
    }
    // Empty parts are skipped, so repeated or trailing slashes vanish and the result ends in '/'
    // only when it is the root.
    return QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

// The whole path goes into one encoded segment: curl then names the file
// by its full path and never walks folders on its own.
QByteArray XFtp::urlOf(const QString &path, bool isFolder) const
{
    QUrl base;
    base.setScheme(QStringLiteral("ftp"));
    base.setHost(host);
    base.setPort(port);
    // Slashes are percent-encoded as well, so "/a b/c" is appended as "%2Fa%20b%2Fc", one segment.
    QByteArray url = base.toEncoded() + '/' + QUrl::toPercentEncoding(path);
    if (isFolder)
        url += '/';
    return url;
}

bool XFtp::startTransfer()
{
    // The reset clears every option of the previous command, so each command sets its whole
    // configuration here; curl keeps its live connections across a reset.
    curl_easy_reset(easy);
    curl_slist_free_all(quote);
    quote = nullptr;
    received.clear();
    errorBuffer.fill('\0');

    // Rounds the millisecond time-out up to whole seconds, at least one: 10000 ms gives 10 s, 1500
    // gives 2, 0 gives 1.
    const long timeoutSecs = qMax(1L, long((timeoutMs + 999) / 1000));
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // curl copies string options, so the temporary UTF-8 buffers may go away after each call.
    curl_easy_setopt(easy, CURLOPT_USERNAME, user.toUtf8().constData());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, password.toUtf8().constData());
    // NOCWD makes curl send no folder changes of its own, matching the single-segment URL.
    curl_easy_setopt(easy, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_NOCWD));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(timeoutMs));
    curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeoutSecs);
    // A transfer that stalls for the time-out fails like a silent server.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, timeoutSecs);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer.data());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &XFtp::onWrite);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);

    const QString path = resolvePath(currentDir, running.text);
    // The root folder is the default URL; Login and the quoted commands need a URL but read no
    // file.
    QByteArray url = urlOf(QStringLiteral("/"), true);
    switch (running.command) {
    case Login:
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        break;
    case Cd:
    case Remove:
    case Mkdir:
        // The full resolved path goes into the quoted command: cd("x") from "/home" sends "CWD
        // /home/x".
        quote = curl_slist_append(nullptr, (verbOf(running.command) + path.toUtf8()).constData());
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        break;
    case List:
        url = urlOf(running.text.isEmpty() ? currentDir : path, true);
        if (listingByMachine)
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "MLSD");
        break;
    case Get:
        if (!running.device || !running.device->isWritable()) {
            lastErrorText = tr("Device not open for writing");
            return false;
        }
        url = urlOf(path, false);
        // Ascii asks curl for a text-mode transfer; Binary leaves it in image mode.
        curl_easy_setopt(easy, CURLOPT_TRANSFERTEXT, long(running.type == Ascii));
        break;
    case Put:
        if (!running.device || !running.device->isReadable()) {
            lastErrorText = tr("Device not open for reading");
            return false;
        }
        url = urlOf(path, false);
        curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, &XFtp::onRead);
        curl_easy_setopt(easy, CURLOPT_READDATA, this);
        // The size is given only for random-access devices, counted from the current position; a
        // sequential device is uploaded until onRead returns 0.
        if (!running.device->isSequential())
            curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE,
                             curl_off_t(running.device->size() - running.device->pos()));
        curl_easy_setopt(easy, CURLOPT_TRANSFERTEXT, long(running.type == Ascii));
        break;
    default:
        return false;
    }
    if (quote)
        curl_easy_setopt(easy, CURLOPT_QUOTE, quote);
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    // start fails while the driver still runs a transfer; runCommand then reports the generic
    // failure.
    return driver->start(easy);
}

size_t XFtp::onWrite(char *data, size_t size, size_t count, void *self)
{
    auto *client = static_cast<XFtp *>(self);
    const qint64 bytes = qint64(size * count);
    // Every command but a download collects its data into received, which only a listing reads.
    if (client->running.command != Get) {
        client->received.append(data, int(bytes));
        return size_t(bytes);
    }
    // A short write makes curl end the transfer with an error.
    QIODevice *device = client->running.device;
    // A failed device write (-1) is reported as 0 bytes, which curl also treats as a short write.
    return device ? size_t(qMax<qint64>(device->write(data, bytes), 0)) : 0;
}

size_t XFtp::onRead(char *data, size_t size, size_t count, void *self)
{
    auto *client = static_cast<XFtp *>(self);
    QIODevice *device = client->running.device;
    const qint64 bytes = device ? device->read(data, qint64(size * count)) : -1;
    // A read error aborts the upload; 0 bytes at the end of the device ends it normally.
    return bytes < 0 ? CURL_READFUNC_ABORT : size_t(bytes);
}

void XFtp::transferDone(int curlCode)
{
    // After abort the command has already finished, so a late result is ignored.
    if (!busy)
        return;
    const auto code = CURLcode(curlCode);
    // Only the first failure with MLSD retries; listingByMachine is false on the retry, so a
    // second failure goes on to the error path.
    if (running.command == List && code != CURLE_OK && listingByMachine) {
        // Not every server knows MLSD: ask once more with LIST.
        listingByMachine = false;
        // If the retry cannot start, the original failure code is reported below.
        if (startTransfer())
            return;
    }
    if (code != CURLE_OK) {
        // The cached connection is closed as well, so the next connect starts fresh.
        if (losesConnection(code)) {
            currentState = Unconnected;
            driver->closeConnections();
        }
        // curl's detailed message, when it left one, is preferred over the generic text for the
        // code.
        const QString detail = QString::fromUtf8(errorBuffer.constData());
        finish(errorOf(code), detail.isEmpty() ? QString::fromUtf8(curl_easy_strerror(code))
                                               : detail);
        return;
    }

    switch (running.command) {
    case Login: {
        const char *entry = nullptr;
        curl_easy_getinfo(easy, CURLINFO_FTP_ENTRY_PATH, &entry);
        const QString entryPath = entry ? QString::fromUtf8(entry) : QString();
        // An entry path that is missing or not absolute falls back to the root, since resolvePath
        // builds absolute paths from currentDir.
        homeDir = entryPath.startsWith(QLatin1Char('/')) ? entryPath : QStringLiteral("/");
        currentDir = homeDir;
        currentState = LoggedIn;
        break;
    }
    case Cd:
        currentDir = resolvePath(currentDir, running.text);
        break;
    case List:
        // A success with LIST marks MLSD as refused for later listings; a success with MLSD clears
        // the mark.
        machineListingRefused = !listingByMachine;
        // The current UTC time goes to the parser; the entries are emitted before commandFinished.
        for (const XUrlInfo &entry :
             XFtpListing::parse(received, listingByMachine, QDateTime::currentDateTimeUtc()))
            emit listInfo(entry);
        break;
    default:
        break;
    }
    finish(NoError);
}
