#ifndef WEBTESTSERVER_H
#define WEBTESTSERVER_H

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class PythonServerProcess;

// The scripted HTTP(S) server of the web exchange tests (webserver.py),
// run as a child process on 127.0.0.1 and a free port.
class WebTestServer
{
public:
    // With a certificate and key the server speaks HTTPS.
    explicit WebTestServer(const QString &certFile = QString(), const QString &keyFile = QString());
    ~WebTestServer();

    bool isRunning() const;
    QString url(const QString &path) const;

    // Answers of the routes, e.g. {"GET /task": [{"status": 200, "body": ".."}]};
    // replacing them restarts every route at its first answer.
    void setRoutes(const QJsonObject &routes);

    // Forgets the routes and the requests received, for the next case.
    void reset();

    // Every request received so far, oldest first; with a method, only the
    // requests of that method.
    QList<QJsonObject> requests() const;
    QList<QJsonObject> requests(const QString &method) const;

    // One answer of a route.
    static QJsonObject answer(int status, const QString &body = QString(),
                              const QJsonObject &headers = QJsonObject(), double delay = 0);
    // One answer whose body is sent byte for byte, in whatever encoding.
    static QJsonObject rawAnswer(int status, const QByteArray &body);
    static QJsonArray answers(std::initializer_list<QJsonObject> list);

    // A task package as the web server sends it.
    static QString package(const QString &id, const QByteArray &task);

private:
    QTemporaryDir dir;
    QString scheme;
    int routesSerial = 0;
    std::unique_ptr<PythonServerProcess> process;
};

// A self-signed certificate for 127.0.0.1, made by the openssl command.
struct TestCertificate
{
    TestCertificate();
    bool ok = false;
    QTemporaryDir dir;
    QString certFile;
    QString keyFile;
};

#endif // WEBTESTSERVER_H
