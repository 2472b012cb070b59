/*
 * Talks HTTP to a task server: it fetches a package of commands, sends back each command's answer
 * and gets a login token. Every call goes through exchange(), which builds its own network manager
 * and waits in a local event loop until the reply finishes or a timer runs out. The callers then
 * act on status 200, 401 or 301, and follow a 301 themselves by calling again with a redirect
 * count. Each answer is first written to a stored file and removed only once the server accepts
 * it; sendStoredAnswer() resends that file later and drops it after too many failures, which are
 * counted in sendFailures together with checkAnswerResult(). A fetched package is parsed into
 * webTaskId and webTaskText and sent out through sigTaskGet.
 */
#include "xhttptransport.h"

#include "qxmlguard.h"

#include <QDebug>
#include <QDir>
#include <QDomDocument>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QTimer>
#include <QUrlQuery>

#include <memory>

// The file, inside settings.path, where an answer waits until the server has accepted it.
const QString XHttpTransport::storedAnswerName = QStringLiteral("current.answer");
// Separates the query from the body in the stored file; readStoredAnswer() splits on it and
// accepts the file only if exactly two parts come out.
const QString XHttpTransport::storedAnswerBreak = QStringLiteral("[*BREAK*]");
const QString XHttpTransport::taskIdName = QStringLiteral("web-task.id");

namespace {

// %1 takes the package text HTML-escaped in parsePackage(), but the raw reply body in
// checkAnswerResult().
const QString kBadXmlText = QStringLiteral(
    "Ошибка: неправильный формат сообщения с сервера. XML имеет неправильный формат. <br>[ %1 ]");
const QString kNoPackageText = QStringLiteral(
    "Ошибка: неправильный формат сообщения с сервера. XML не имеет обязательного тега package.");
const QString kNoDataText = QStringLiteral(
    "Ошибка: неправильный формат сообщения с сервера. В пакете отсутствуют команды для исполнения.");
const QString kResendFailedText = QStringLiteral(
    "Ошибка отправки информации о статусе исполнения команды WebAPI (после рестарта ПО)");

// Put around logged package bodies so that where a body starts and ends can be seen.
const QByteArray kBeginLine("-----------begin----------------");
const QByteArray kEndLine("------------end-----------------");

// Texts from the server end at the first zero byte.
QByteArray upToZero(const QByteArray &bytes)
{
    // For example, "abc\0def" gives "abc", and bytes with no zero come back whole.
    const int zero = bytes.indexOf('\0');
    return zero < 0 ? bytes : bytes.left(zero);
}

// Addresses in log lines never show a user name or password.
QString shown(const QUrl &url)
{
    return url.toString(QUrl::RemoveUserInfo);
}

// "?" and the encoded query. The query encoder leaves "+" alone, which the
// server would read as a blank.
QString queryText(const QUrlQuery &query)
{
    // For example, the item kkm_id=a+b becomes "?kkm_id=a%2Bb".
    return QLatin1Char('?')
        + query.toString(QUrl::FullyEncoded).replace(QLatin1Char('+'), QLatin1String("%2B"));
}

bool isSecure(const QUrl &url)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

int defaultPort(const QUrl &url)
{
    // Lets an address with no port be compared with one that names its scheme's usual port.
    return isSecure(url) ? 443 : 80;
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(defaultPort(a)) == b.port(defaultPort(b));
}

// Where the token and the login password may go: the configured origin, or
// the same host moved from plain HTTP to HTTPS on the usual ports.
bool mayTakeCredentials(const QUrl &target, const QUrl &configured)
{
    if (sameOrigin(target, configured))
        return true;
    return !isSecure(configured) && isSecure(target)
        && target.host().compare(configured.host(), Qt::CaseInsensitive) == 0
        && configured.port(80) == 80 && target.port(443) == 443;
}

// The login answer is a JSON object with the token under "accessToken".
// A body that is not JSON is read as flat key:value pairs, as older servers
// sent it.
QString tokenFromLoginAnswer(const QByteArray &body)
{
    // Valid JSON that is not an object gives an empty object here, so the token is empty.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error == QJsonParseError::NoError) {
        const QJsonValue token = document.object().value(QLatin1String("accessToken"));
        return token.isString() ? token.toString() : QString();
    }

    // Fallback: quotes are dropped, then the first and last characters. For example,
    // {accessToken:abc,x:1} becomes accessToken:abc,x:1 and gives "abc".
    QByteArray flat = body;
    flat.replace('"', QByteArray());
    flat = flat.mid(1, flat.size() - 2);
    const QStringList pairs = QString::fromUtf8(upToZero(flat)).split(QLatin1Char(','));
    for (const QString &pair : pairs) {
        const QStringList pieces = pair.split(QLatin1Char(':'));
        // A token that itself holds a colon splits into three pieces and is not found.
        if (pieces.size() == 2 && pieces.at(0) == QLatin1String("accessToken"))
            return pieces.at(1);
    }
    return QString();
}

} // namespace

XHttpTransport::XHttpTransport(QObject *parent)
    : QObject(parent)
    , settings(this)
{
    // The task address carries kkm_id from the start, while the answer address gets its query for
    // each answer in sendAnswer().
    loginRequest.setUrl(QUrl(settings.loginScript));
    QUrlQuery task;
    task.addQueryItem(QStringLiteral("kkm_id"), settings.frId);
    taskRequest.setUrl(QUrl(settings.scriptTask + queryText(task)));
    answerRequest.setUrl(QUrl(settings.scriptAnswer));
    addTokenHeader();
}

XHttpTransport::~XHttpTransport() = default;

QString XHttpTransport::storedAnswerPath(const QString &folder)
{
    return QDir(folder).filePath(storedAnswerName);
}

QString XHttpTransport::answerQuery(const QString &frId, const QString &packageId)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("kkm_id"), frId);
    query.addQueryItem(QStringLiteral("package_id"), packageId);
    return queryText(query);
}

QByteArray XHttpTransport::answerBody(const QString &answer)
{
    return QByteArrayLiteral("data=")
        + answer.toUtf8().toBase64(QByteArray::Base64UrlEncoding
                                   | QByteArray::OmitTrailingEquals);
}

void XHttpTransport::addTokenHeader()
{
    // No header is set without a login script, even when a token is stored.
    if (settings.loginToken.isEmpty() || settings.loginScript.isEmpty())
        return;
    // Setting the header again replaces the old token, so a token fresh from login takes effect on
    // the next request.
    for (QNetworkRequest *request : {&taskRequest, &answerRequest}) {
        request->setRawHeader("Authorization", "Bearer " + settings.loginToken.toUtf8());
        request->setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    }
}

void XHttpTransport::setFormContentType(QNetworkRequest &request)
{
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-www-form-urlencoded"));
}

XHttpTransport::Result XHttpTransport::exchange(const QNetworkRequest &prepared,
                                                const QByteArray *postBody, int timeoutMs,
                                                const QString &configured)
{
    // A copy, so removing the token for a foreign target leaves the member request as it was.
    QNetworkRequest request(prepared);
    // A redirect may have taken the request to another server: the token
    // stays with the one it was issued for.
    if (!mayTakeCredentials(request.url(), QUrl(configured)))
        request.setRawHeader("Authorization", QByteArray());
    // Redirects are answered here, where their target is checked.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);

    // Made in the calling thread, so that the local loop below serves it.
    QNetworkAccessManager manager;
    // Direct, so the errors are logged while the local loop runs; since sslErrors() ignores
    // nothing, the reply ends in an error.
    connect(&manager, &QNetworkAccessManager::sslErrors, this, &XHttpTransport::sslErrors,
            Qt::DirectConnection);
    // Declared after the manager, so the reply is destroyed before the manager.
    std::unique_ptr<QNetworkReply> reply(postBody ? manager.post(request, *postBody)
                                                  : manager.get(request));

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    // A reply that is already finished would never emit finished again, and the loop would wait
    // out the full timeout.
    if (!reply->isFinished())
        loop.exec();
    // An aborted reply reports an error, so networkOk comes out false.
    if (!reply->isFinished())
        reply->abort(); // the wait is over: the exchange counts as failed

    Result result;
    result.networkOk = reply->error() == QNetworkReply::NoError;
    // 0 when no HTTP status arrived, for example on a timeout or a refused connection.
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.errorText = reply->errorString();
    result.replyUrl = reply->url();
    // With the manual policy a 301 ends here, with its Location, possibly relative, as the target.
    result.redirectTarget = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    result.body = reply->readAll();
    return result;
}

bool XHttpTransport::followRedirect(QNetworkRequest &request, const Result &result,
                                    int redirects, const char *logText,
                                    const QString &passwordFor)
{
    // Checks run in this order: a target exists, it differs from the current address, it does not
    // step down from HTTPS, the password stays with its server, and the count is under the limit.
    if (result.redirectTarget.isEmpty())
        return false;
    const QUrl target = result.replyUrl.resolved(result.redirectTarget);
    // A redirect to the same address would repeat for ever.
    if (!target.isValid() || target == result.replyUrl)
        return false;
    // What went protected is never sent again in clear.
    if (isSecure(result.replyUrl) && !isSecure(target)) {
        qWarning() << "Redirect from a secure address to a plain one refused:" << shown(target);
        return false;
    }
    // The login carries the password in its body: it goes to no other server.
    if (!passwordFor.isNull() && !mayTakeCredentials(target, QUrl(passwordFor))) {
        qWarning() << "Redirect of the login to another server refused:" << shown(target);
        return false;
    }
    // Counts start at 0, so kMaxRedirects follow-ups are allowed.
    if (redirects >= kMaxRedirects) {
        qWarning() << "Too many redirects, the last one was to" << shown(target);
        return false;
    }
    // The member request keeps this address, so later calls start from the redirected one.
    request.setUrl(target);
    qDebug() << logText << shown(target);
    return true;
}

void XHttpTransport::getLoginToken()
{
    login(0);
}

// Only a 301 is followed; any other non-200 status is reported as a transport error.
void XHttpTransport::login(int redirects)
{
    if (settings.loginScript.isEmpty())
        return;

    loginRequest.setHeader(QNetworkRequest::ContentTypeHeader,
                           QStringLiteral("application/json-patch+json"));
    loginRequest.setRawHeader("accept", "text/plain");
    const QByteArray body =
        QJsonDocument(QJsonObject{{QStringLiteral("userName"), settings.userToken},
                                  {QStringLiteral("password"), settings.pswdToken}})
            .toJson(QJsonDocument::Compact);

    qDebug() << "void XHttpTransport::getLoginToken()" << "Go to " << shown(loginRequest.url());
    const Result result = exchange(loginRequest, &body, kLoginTimeoutMs, settings.loginScript);
    qDebug() << "Code=" << result.status;

    // An empty token stores nothing, and the old token stays in use.
    if (result.networkOk && result.status == 200) {
        // The answer carries the token: it is not logged.
        const QString token = tokenFromLoginAnswer(result.body);
        if (!token.isEmpty())
            storeToken(token);
    } else if (result.status == 301) {
        if (followRedirect(loginRequest, result, redirects, "Redirect to ", settings.loginScript))
            login(redirects + 1);
    } else {
        qDebug() << "Error get data WebAPI-Token: " << result.errorText;
        emit sigMsgForStatus(QStringLiteral("Ошибка транспортного уровня"));
    }
}

void XHttpTransport::storeToken(const QString &token)
{
    // Set in memory first, because addTokenHeader() below reads it from here.
    settings.loginToken = token;
    // Saved through a fresh record, so that keys changed elsewhere since this
    // transport was built are not written back with older values.
    OSettings current;
    current.loginToken = token;
    if (!current.save())
        qCritical() << "void XHttpTransport::getLoginToken()"
                    << "The login token could not be saved to the settings file";
    addTokenHeader();
}

void XHttpTransport::slotGetTask()
{
    getTask(0);
}

void XHttpTransport::getTask(int redirects)
{
    // A failed fetch leaves id 0 and no text; a parsed one sets them again.
    webTaskId = 0;
    webTaskText.clear();
    qDebug() << "Run get WebAPI";
    addTokenHeader();
    qDebug() << "Go to " << shown(taskRequest.url());

    const Result result = exchange(taskRequest, nullptr, kTaskTimeoutMs, settings.scriptTask);
    qDebug() << "Code=" << result.status;

    if (result.networkOk && result.status == 200) {
        const QByteArray body = upToZero(result.body);
        qDebug() << "Содержимое WebAPI пакета:" << kBeginLine << body << kEndLine;
        parsePackage(QString::fromUtf8(body));
    } else if (result.status == 401) {
        qDebug() << "Get 401: Go to Update token";
        // Only the token is renewed; the task is fetched again on the next poll.
        getLoginToken();
    } else if (result.status == 301) {
        if (followRedirect(taskRequest, result, redirects, "Get 301: Redirect to "))
            getTask(redirects + 1);
    } else {
        qDebug() << "Error get data WebAPI: id=" << result.status << " msg=" << result.errorText
                 << " url=" << shown(result.replyUrl);
    }
}

void XHttpTransport::parsePackage(const QString &package)
{
    // -1 is left for an empty package, bad XML, a root other than package, a missing id, or a
    // missing data element. An id that is not a number becomes 0, and then the data check is
    // skipped.
    webTaskId = -1;
    webTaskText.clear();
    if (package.isEmpty())
        return;

    // A text nested too deep would bring the parser down, and the package
    // would be fetched again after the restart: it counts as malformed.
    QDomDocument document;
    if (!QXmlGuard::setContent(&document, package).acceptable()) {
        // The box shows rich text: what the server sent stays plain text.
        emit sigErrorInTask(kBadXmlText.arg(package.toHtmlEscaped()));
        return;
    }
    const QDomElement root = document.documentElement();
    if (root.tagName() != QLatin1String("package")) {
        emit sigErrorInTask(kNoPackageText);
        return;
    }

    if (!root.hasAttribute(QStringLiteral("id"))) {
        webTaskId = -1;
    } else {
        bool ok = false;
        // For example, <package id="42"><data>…</data></package> gives 42.
        webTaskId = root.attribute(QStringLiteral("id")).toLongLong(&ok, 10);
        if (!ok)
            webTaskId = 0;
    }

    const QDomElement data = root.firstChildElement();
    // With id 0, whatever the first child holds is decoded, and no child gives empty text.
    if (webTaskId != 0 && data.tagName() != QLatin1String("data")) {
        // Nothing to run: the engine must not take it for a package.
        webTaskId = -1;
        emit sigErrorInTask(kNoDataText);
        return;
    }

    // Standard Base64, not URL-safe; the decoder skips characters outside its alphabet.
    webTaskText = QString::fromUtf8(upToZero(QByteArray::fromBase64(data.text().toLatin1())));
    qDebug() << "Содержимое WebAPI(Parse) пакета:" << kBeginLine << webTaskText << kEndLine;
    emit sigTaskGet(webTaskId, webTaskText);
}

bool XHttpTransport::writeStoredAnswer(const QString &query, const QByteArray &body) const
{
    // QSaveFile writes to a temporary file and renames it on commit, so a crash leaves the old
    // file or none, never a part.
    QSaveFile file(storedAnswerPath(settings.path));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(query.toUtf8() + storedAnswerBreak.toUtf8() + body);
        if (file.commit())
            return true;
    }
    qCritical() << "The answer could not be stored in" << file.fileName() << file.errorString();
    return false;
}

void XHttpTransport::removeStoredAnswer() const
{
    QFile::remove(storedAnswerPath(settings.path));
}

void XHttpTransport::slotSendAnswer(QString packageId, QString answer)
{
    sendAnswer(packageId, answer, false, 0);
}

void XHttpTransport::sendAnswer(const QString &packageId, const QString &answer,
                                bool isRedirected, int redirects)
{
    qDebug() << "Send answer";
    emit sigMsgForStatus(QStringLiteral("Отправка ответа на сервер. ID=%1").arg(packageId));

    // For example, "?kkm_id=7&package_id=42".
    const QString query = answerQuery(settings.frId, packageId);
    const QByteArray body = answerBody(answer);
    // Stored before sending so that the answer survives a restart; the result is not checked, so
    // sending goes ahead even when storing fails.
    writeStoredAnswer(query, body);

    // Every answer goes under the id of its own package; only the repeat
    // after a redirect keeps the address the server gave.
    if (!isRedirected)
        answerRequest.setUrl(QUrl(settings.scriptAnswer + query));
    setFormContentType(answerRequest);
    qDebug() << "Answer script adr = " << shown(answerRequest.url());
    addTokenHeader();
    qDebug() << "Ans=" << answer.left(100);

    // Only the low 16 bits of the setting count.
    const Result result =
        exchange(answerRequest, &body, int(quint16(settings.timeOut)), settings.scriptAnswer);
    qDebug() << "Code=" << result.status;

    // The stored file goes only when the server accepts the answer; after any failure it stays for
    // sendStoredAnswer().
    if (result.networkOk && result.status == 200) {
        qDebug() << result.body;
        if (checkAnswerResult(result.body)) {
            removeStoredAnswer();
            qDebug() << "answer send done";
        }
    } else if (result.status == 401) {
        qDebug() << "Get 401: Update token";
        getLoginToken();
    } else if (result.status == 301) {
        if (followRedirect(answerRequest, result, redirects, "Get 301: Redirect to "))
            sendAnswer(packageId, answer, true, redirects + 1);
    } else {
        // sendFailures is not raised here; only checkAnswerResult() and the resend count failures.
        qDebug() << "Error get data WebAPI: id=" << result.status << " msg=" << result.errorText;
    }
}

bool XHttpTransport::checkAnswerResult(const QByteArray &body)
{
    // Without the extended handshake, any 200 reply counts as accepted.
    if (!settings.isExtHandShake)
        return true;

    QDomDocument document;
    if (!QXmlGuard::setContent(&document, body).acceptable()) {
        qDebug() << kBadXmlText.arg(QString::fromUtf8(body));
        ++sendFailures;
        return false;
    }
    const QDomElement root = document.documentElement();
    if (root.tagName() != QLatin1String("package")) {
        qDebug() << kNoPackageText;
        emit sigMsgForStatus(kNoPackageText);
        ++sendFailures;
        return false;
    }
    // For example, <package result="OK"/> is accepted; success resets the failure count to zero.
    if (root.attribute(QStringLiteral("result")).compare(QLatin1String("ok"), Qt::CaseInsensitive)
        == 0) {
        const QString text = QStringLiteral("Сервер успешно принял ответ.");
        qDebug() << text;
        emit sigMsgForStatus(text);
        sendFailures = 0;
        return true;
    }
    const QString text = QStringLiteral("ОШИБКА принятия сервером ответа!");
    qDebug() << text;
    emit sigMsgForStatus(text);
    ++sendFailures;
    return false;
}

void XHttpTransport::slotSendStoredAnswer(bool isRedirected)
{
    sendStoredAnswer(isRedirected, 0);
}

void XHttpTransport::dropStoredAnswer()
{
    // The answer is given up so that polling resumes. The record of the
    // package stays: a package already run is never run a second time.
    const QString path = storedAnswerPath(settings.path);
    QFile::remove(path);
    qCritical() << "void XHttpTransport::slotSendStoredAnswer(bool)"
                << "The stored answer could not be delivered and is dropped:" << path;
    sendFailures = 0;
}

bool XHttpTransport::readStoredAnswer(QStringList *parts)
{
    const QString path = storedAnswerPath(settings.path);
    qDebug() << "void XHttpTransport::slotSendStoredAnswer(bool)" << "FName=" << path;
    QFile file(path);
    // No file means nothing is pending, and nothing is shown.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString resendText =
        QStringLiteral("Попытка отправить результат WebAPI запроса после рестарта ПО.");
    qDebug() << resendText;
    emit sigMsgForStatus(resendText);

    *parts = QString::fromUtf8(upToZero(file.readAll())).split(storedAnswerBreak);
    // The query comes first and the "data=" body second; a file that does not split into two stays
    // where it is.
    return parts->size() == 2;
}

void XHttpTransport::sendStoredAnswer(bool isRedirected, int redirects)
{
    // Checked before reading, so the drop happens on the first call after the count has passed
    // kMaxSendFailures.
    if (sendFailures > kMaxSendFailures) {
        dropStoredAnswer();
        return;
    }
    QStringList parts;
    if (!readStoredAnswer(&parts))
        return;

    if (!isRedirected)
        answerRequest.setUrl(QUrl(settings.scriptAnswer + parts.at(0)));
    qDebug() << "Answer script adr = " << shown(answerRequest.url());
    setFormContentType(answerRequest);
    addTokenHeader();

    // The body is sent as stored, already Base64-encoded.
    const QByteArray body = parts.at(1).toUtf8();
    const Result result = exchange(answerRequest, &body, kResendTimeoutMs, settings.scriptAnswer);

    if (result.networkOk && result.status == 200) {
        qDebug() << "WebAPI.ANSWER_HANDSHAKE:" << result.body;
        if (checkAnswerResult(result.body))
            removeStoredAnswer();
    } else if (result.status == 401) {
        qDebug() << "Get 401: Update token";
        getLoginToken();
    } else if (result.status == 301) {
        if (followRedirect(answerRequest, result, redirects, "Get 301: Redirect to "))
            sendStoredAnswer(true, redirects + 1);
    } else {
        qDebug() << "Error get data WebAPI: id=" << result.status << " msg=" << result.errorText;
        ++sendFailures;
        emit sigMsgForStatus(kResendFailedText);
        qDebug() << kResendFailedText + QStringLiteral(": ") + result.errorText;
    }
}

void XHttpTransport::sslErrors(QNetworkReply *, QList<QSslError> errors)
{
    // The errors stay errors: the exchange fails and is handled as such.
    QStringList lines{QStringLiteral("SSL error: ")};
    // Each error goes on a line of its own, under the heading line.
    for (const QSslError &error : errors)
        lines << error.errorString();
    qWarning().noquote() << lines.join(QLatin1Char('\n'));
}
