#ifndef XCURLDRIVER_H
#define XCURLDRIVER_H

#include <curl/curl.h>

#include <QHash>
#include <QObject>
#include <QTimer>

class QSocketNotifier;

// Runs libcurl transfers in the event loop of the thread that owns it: curl
// names the sockets and the time-out it waits for, and socket notifiers and
// a timer wake it. One transfer at a time; connections stay open between
// transfers until closeConnections().
class XCurlDriver : public QObject
{
    Q_OBJECT
public:
    explicit XCurlDriver(QObject *parent = nullptr);
    ~XCurlDriver() override;

    // Starts the transfer of a prepared handle; finished() follows, never
    // before this call returns.
    bool start(CURL *easy);
    bool isRunning() const { return running != nullptr; }
    // Stops the transfer under way; no finished() for it.
    void cancel();
    // Closes every cached connection (curl says goodbye to the server).
    void closeConnections();

signals:
    void finished(int curlCode);

private:
    static int onSocket(CURL *easy, curl_socket_t socket, int what, void *self, void *);
    static int onTimer(CURLM *multi, long timeoutMs, void *self);

    void watch(curl_socket_t socket, int what);
    void unwatch(curl_socket_t socket);
    void act(curl_socket_t socket, int events);
    void sweep();
    void rearmTimer();
    void collectDone();
    void createMulti();
    void destroyMulti();

    struct Watch
    {
        QSocketNotifier *read = nullptr;
        QSocketNotifier *write = nullptr;
    };

    CURLM *multi = nullptr;
    CURL *running = nullptr;
    QHash<curl_socket_t, Watch> watched;
    QTimer timer;
};

#endif // XCURLDRIVER_H
