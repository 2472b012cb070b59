#include "xcurldriver.h"

#include <QSocketNotifier>

namespace {

constexpr long kSweepMs = 50;

// libcurl's global set-up is not thread-safe in every version: it is done
// once, before the first handle.
struct CurlGlobal
{
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

void ensureCurlGlobal()
{
    static const CurlGlobal once;
    Q_UNUSED(once)
}

} // namespace

XCurlDriver::XCurlDriver(QObject *parent) : QObject(parent)
{
    ensureCurlGlobal();
    // A child, so that it moves to another thread with the driver.
    timer.setParent(this);
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, &XCurlDriver::sweep);
    createMulti();
}

XCurlDriver::~XCurlDriver()
{
    cancel();
    destroyMulti();
}

void XCurlDriver::createMulti()
{
    multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &XCurlDriver::onSocket);
    curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &XCurlDriver::onTimer);
    curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
}

void XCurlDriver::destroyMulti()
{
    if (!multi)
        return;
    curl_multi_cleanup(multi);
    multi = nullptr;
    timer.stop();
    // curl has let go of every socket; what is left are notifiers of sockets
    // it closed without telling, possibly the one being delivered now.
    for (const curl_socket_t socket : watched.keys())
        unwatch(socket);
}

bool XCurlDriver::start(CURL *easy)
{
    if (running || curl_multi_add_handle(multi, easy) != CURLM_OK)
        return false;
    running = easy;
    // The first step runs from the event loop, after this call has returned.
    rearmTimer();
    return true;
}

void XCurlDriver::cancel()
{
    if (!running)
        return;
    curl_multi_remove_handle(multi, running);
    running = nullptr;
}

void XCurlDriver::closeConnections()
{
    cancel();
    destroyMulti();
    createMulti();
}

int XCurlDriver::onSocket(CURL *, curl_socket_t socket, int what, void *self, void *)
{
    auto *driver = static_cast<XCurlDriver *>(self);
    if (what == CURL_POLL_REMOVE)
        driver->unwatch(socket);
    else
        driver->watch(socket, what);
    return 0;
}

int XCurlDriver::onTimer(CURLM *, long timeoutMs, void *self)
{
    auto *driver = static_cast<XCurlDriver *>(self);
    if (timeoutMs < 0)
        driver->timer.stop();
    else
        driver->timer.start(int(timeoutMs));
    return 0;
}

void XCurlDriver::watch(curl_socket_t socket, int what)
{
    Watch &entry = watched[socket];
    auto ensure = [this, socket](QSocketNotifier *&notifier, QSocketNotifier::Type type,
                                 bool wanted, int event) {
        if (!notifier && wanted) {
            notifier = new QSocketNotifier(socket, type, this);
            connect(notifier, &QSocketNotifier::activated, this,
                    [this, socket, event] { act(socket, event); });
        }
        if (notifier)
            notifier->setEnabled(wanted);
    };
    ensure(entry.read, QSocketNotifier::Read, what & CURL_POLL_IN, CURL_CSELECT_IN);
    ensure(entry.write, QSocketNotifier::Write, what & CURL_POLL_OUT, CURL_CSELECT_OUT);
}

void XCurlDriver::unwatch(curl_socket_t socket)
{
    const Watch entry = watched.take(socket);
    // The notifier may be the one whose signal is being delivered.
    for (QSocketNotifier *notifier : {entry.read, entry.write}) {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }
}

void XCurlDriver::act(curl_socket_t socket, int events)
{
    if (!multi)
        return;
    int stillRunning = 0;
    curl_multi_socket_action(multi, socket, events, &stillRunning);
    rearmTimer();
    collectDone();
}

// Runs every step that is due, whatever curl is waiting for.
void XCurlDriver::sweep()
{
    if (!multi)
        return;
    int stillRunning = 0;
    curl_multi_socket_action(multi, CURL_SOCKET_TIMEOUT, 0, &stillRunning);
    if (running)
        CURL_IGNORE_DEPRECATION(curl_multi_socket_all(multi, &stillRunning);)
    rearmTimer();
    collectDone();
}

// curl's own time-out, but while a transfer runs at most kSweepMs: between
// the reply that opens a passive data connection and the connection itself
// curl may watch no socket and set no timer of its own, and only a sweep
// moves it on.
void XCurlDriver::rearmTimer()
{
    long timeoutMs = -1;
    if (curl_multi_timeout(multi, &timeoutMs) != CURLM_OK)
        timeoutMs = -1;
    if (running)
        timeoutMs = timeoutMs < 0 ? kSweepMs : qMin<long>(timeoutMs, kSweepMs);
    if (timeoutMs < 0)
        timer.stop();
    else
        timer.start(int(timeoutMs));
}

void XCurlDriver::collectDone()
{
    int left = 0;
    while (CURLMsg *message = curl_multi_info_read(multi, &left)) {
        if (message->msg != CURLMSG_DONE || message->easy_handle != running)
            continue;
        const CURLcode code = message->data.result;
        curl_multi_remove_handle(multi, running);
        running = nullptr;
        emit finished(int(code));
        return;
    }
}
