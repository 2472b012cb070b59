/*
 * Drives the scripted server child process through two files in a private temporary folder:
 * setRoutes writes routes.json, which the script reads for its answers, and the script logs each
 * request to requests.log, which requests() reads back. The constructor writes an empty route set
 * before starting the process, so the script finds the file from its first moment. url needs the
 * port the process reports, and the static helpers only build the JSON that setRoutes expects.
 */
#include "webtestserver.h"

#include "pythonserverprocess.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QSaveFile>

WebTestServer::WebTestServer(const QString &certFile, const QString &keyFile)
    : scheme(certFile.isEmpty() ? QStringLiteral("http") : QStringLiteral("https"))
{
    setRoutes(QJsonObject());
    QStringList arguments{QStringLiteral("--routes"), dir.filePath(QStringLiteral("routes.json")),
                          QStringLiteral("--log"), dir.filePath(QStringLiteral("requests.log"))};
    if (!certFile.isEmpty())
        arguments << QStringLiteral("--cert") << certFile << QStringLiteral("--key") << keyFile;
    process = std::make_unique<PythonServerProcess>(QStringLiteral(WEB_SERVER_SCRIPT), arguments);
}

WebTestServer::~WebTestServer() = default;

bool WebTestServer::isRunning() const
{
    return process && process->port() > 0;
}

QString WebTestServer::url(const QString &path) const
{
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(process ? process->port() : 0).arg(path);
}

void WebTestServer::setRoutes(const QJsonObject &routes)
{
    // The serial tells the server that the routes are new, however quickly
    // two writes follow each other.
    QJsonObject file = routes;
    // Incremented before use, so the constructor's empty set carries serial 1 and each later write
    // a larger one.
    file.insert(QStringLiteral("_serial"), ++routesSerial);
    // QSaveFile writes a temporary file and renames it on commit, so the script never reads a
    // half-written routes file.
    QSaveFile out(dir.filePath(QStringLiteral("routes.json")));
    out.open(QIODevice::WriteOnly);
    out.write(QJsonDocument(file).toJson());
    out.commit();
}

void WebTestServer::reset()
{
    setRoutes(QJsonObject());
    // Until the server logs again, requests() finds no file and returns an empty list.
    QFile::remove(dir.filePath(QStringLiteral("requests.log")));
}

QList<QJsonObject> WebTestServer::requests() const
{
    QList<QJsonObject> list;
    QFile file(dir.filePath(QStringLiteral("requests.log")));
    if (!file.open(QIODevice::ReadOnly))
        return list;
    // One JSON object per line; blank lines are skipped and a line that does not parse becomes an
    // empty object.
    for (const QByteArray &line : file.readAll().split('\n'))
        if (!line.isEmpty())
            list << QJsonDocument::fromJson(line).object();
    return list;
}

QList<QJsonObject> WebTestServer::requests(const QString &method) const
{
    QList<QJsonObject> list;
    for (const QJsonObject &request : requests())
        if (request.value(QStringLiteral("method")).toString() == method)
            list << request;
    return list;
}

QJsonObject WebTestServer::answer(int status, const QString &body, const QJsonObject &headers,
                                  double delay)
{
    return QJsonObject{{QStringLiteral("status"), status},
                       {QStringLiteral("body"), body},
                       {QStringLiteral("headers"), headers},
                       {QStringLiteral("delay"), delay}};
}

QJsonObject WebTestServer::rawAnswer(int status, const QByteArray &body)
{
    return QJsonObject{{QStringLiteral("status"), status},
                       {QStringLiteral("bodyBase64"), QString::fromLatin1(body.toBase64())}};
}

QJsonArray WebTestServer::answers(std::initializer_list<QJsonObject> list)
{
    QJsonArray array;
    for (const QJsonObject &answer : list)
        array.append(answer);
    return array;
}

QString WebTestServer::package(const QString &id, const QByteArray &task)
{
    // The two-argument arg fills %1 and %2 in one pass, so a "%2" inside the id is not replaced by
    // the task.
    return QStringLiteral("<package id=\"%1\"><data>%2</data></package>")
        .arg(id, QString::fromLatin1(task.toBase64()));
}

TestCertificate::TestCertificate()
    : certFile(dir.filePath(QStringLiteral("cert.pem")))
    , keyFile(dir.filePath(QStringLiteral("key.pem")))
{
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                   keyFile, QStringLiteral("-out"), certFile, QStringLiteral("-days"),
                   QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
    // ok only when openssl finishes within 30 seconds with exit code 0 and the certificate file
    // exists.
    ok = openssl.waitForFinished(30000) && openssl.exitCode() == 0 && QFile::exists(certFile);
}
