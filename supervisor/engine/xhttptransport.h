#ifndef XHTTPTRANSPORT_H
#define XHTTPTRANSPORT_H

#include "osettings.h"

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QSslError>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

// The engine's client of the web task exchange.
//
// It logs in for a bearer token, polls the web server for one task package,
// posts the answer of an executed package and keeps that answer in
// "current.answer" in the exchange folder until the server has it. Every
// operation blocks its caller (the engine thread) for one HTTP(S) exchange
// with a bounded wait; failures end in log lines and status texts, never in
// exceptions.
class XHttpTransport : public QObject
{
    Q_OBJECT
public:
    // Name of the stored answer and the marker between its query and body.
    static const QString storedAnswerName;
    static const QString storedAnswerBreak;
    // The engine's record of the last stored package, kept beside it.
    static const QString taskIdName;

    // Waits of the exchanges; the answer post waits [WebAPI] timeOut.
    static constexpr int kLoginTimeoutMs = 10000;
    static constexpr int kTaskTimeoutMs = 10000;
    static constexpr int kResendTimeoutMs = 5000;
    // Redirects followed in a row by one operation.
    static constexpr int kMaxRedirects = 5;
    // Failed deliveries after which a stored answer is given up.
    static constexpr int kMaxSendFailures = 15;

    explicit XHttpTransport(QObject *parent = nullptr);
    ~XHttpTransport() override;

    // Logs in with [WebAPI] userToken and pswdToken; a token received is
    // stored in the settings file and used from then on.
    void getLoginToken();

    // Checks and decodes a task package into webTaskId and webTaskText.
    void parsePackage(const QString &package);

    // The server's confirmation of a delivered answer (extended handshake).
    bool checkAnswerResult(const QByteArray &body);

    // "current.answer" in the given exchange folder.
    static QString storedAnswerPath(const QString &folder);

    // The query and body of an answer as posted and stored.
    static QString answerQuery(const QString &frId, const QString &packageId);
    static QByteArray answerBody(const QString &answer);

    // The package of the last poll: id 0 when there was none, -1 when it
    // could not be read.
    qint64 webTaskId = 0;
    QString webTaskText;
    // Failed deliveries of the stored answer since the last accepted one.
    int sendFailures = 0;

public slots:
    void addTokenHeader();
    void slotGetTask();
    void slotSendAnswer(QString packageId, QString answer);
    void slotSendStoredAnswer(bool isRedirected = false);
    void sslErrors(QNetworkReply *reply, QList<QSslError> errors);

signals:
    void sigTaskGet(qlonglong id, QString task);
    void sigErrorInTask(QString errorText);
    void sigMsgForStatus(QString text);

private:
    // The outcome of one exchange, read before its reply is released.
    struct Result
    {
        bool networkOk = false;
        int status = 0;
        QString errorText;
        QUrl replyUrl;
        QUrl redirectTarget;
        QByteArray body;
    };

    // The token goes only where the configured address may take it.
    Result exchange(const QNetworkRequest &request, const QByteArray *postBody, int timeoutMs,
                    const QString &configured);
    // Takes a 301 target as the request's new address; true when the
    // operation may be repeated there. Another server is followed, but
    // never from HTTPS to HTTP, and a request holding the password of
    // passwordFor (when given) not past that server.
    bool followRedirect(QNetworkRequest &request, const Result &result, int redirects,
                        const char *logText, const QString &passwordFor = QString());

    void login(int redirects);
    void storeToken(const QString &token);
    void getTask(int redirects);
    void sendAnswer(const QString &packageId, const QString &answer, bool isRedirected,
                    int redirects);
    void sendStoredAnswer(bool isRedirected, int redirects);
    // The query and body of the stored answer; false when there is none
    // that can be sent.
    bool readStoredAnswer(QStringList *parts);
    void dropStoredAnswer();

    bool writeStoredAnswer(const QString &query, const QByteArray &body) const;
    void removeStoredAnswer() const;
    static void setFormContentType(QNetworkRequest &request);

    OSettings settings;
    QNetworkRequest loginRequest;
    QNetworkRequest taskRequest;
    QNetworkRequest answerRequest;
};

#endif // XHTTPTRANSPORT_H
