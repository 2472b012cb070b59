#include "webtestserver.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

namespace {
constexpr int kStartTimeoutMs = 10000;
constexpr int kStopTimeoutMs = 3000;
// The server ends by itself after this even if the test dies.
const QString kLifetimeSecs = QStringLiteral("120");
} // namespace

WebTestServer::WebTestServer(const QString &certFile, const QString &keyFile)
    : scheme(certFile.isEmpty() ? QStringLiteral("http") : QStringLiteral("https"))
{
    setRoutes(QJsonObject());
    QStringList arguments{QStringLiteral(WEB_SERVER_SCRIPT),
                          QStringLiteral("--routes"), dir.filePath(QStringLiteral("routes.json")),
                          QStringLiteral("--log"), dir.filePath(QStringLiteral("requests.log")),
                          QStringLiteral("--lifetime"), kLifetimeSecs};
    if (!certFile.isEmpty())
        arguments << QStringLiteral("--cert") << certFile << QStringLiteral("--key") << keyFile;
    process.start(QStringLiteral("/usr/bin/python3"), arguments);
    if (!process.waitForStarted(kStartTimeoutMs))
        return;
    while (!process.canReadLine() && process.waitForReadyRead(kStartTimeoutMs)) {
    }
    const QByteArray line = process.readLine().trimmed();
    if (line.startsWith("PORT "))
        port = line.mid(5).toInt();
}

WebTestServer::~WebTestServer()
{
    process.closeWriteChannel();
    if (!process.waitForFinished(kStopTimeoutMs)) {
        process.kill();
        process.waitForFinished(kStopTimeoutMs);
    }
}

QString WebTestServer::url(const QString &path) const
{
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(port).arg(path);
}

void WebTestServer::setRoutes(const QJsonObject &routes)
{
    QSaveFile file(dir.filePath(QStringLiteral("routes.json")));
    file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(routes).toJson());
    file.commit();
}

void WebTestServer::reset()
{
    setRoutes(QJsonObject());
    QFile::remove(dir.filePath(QStringLiteral("requests.log")));
}

QList<QJsonObject> WebTestServer::requests() const
{
    QList<QJsonObject> list;
    QFile file(dir.filePath(QStringLiteral("requests.log")));
    if (!file.open(QIODevice::ReadOnly))
        return list;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (!line.isEmpty())
            list << QJsonDocument::fromJson(line).object();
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

QJsonArray WebTestServer::answers(std::initializer_list<QJsonObject> list)
{
    QJsonArray array;
    for (const QJsonObject &answer : list)
        array.append(answer);
    return array;
}

QString WebTestServer::package(const QString &id, const QByteArray &task)
{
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
    ok = openssl.waitForFinished(30000) && openssl.exitCode() == 0 && QFile::exists(certFile);
}
