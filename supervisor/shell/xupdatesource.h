#ifndef XUPDATESOURCE_H
#define XUPDATESOURCE_H

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

// Learns of new versions of the supervisor.
//
// It reads the announcement at [Other] updateUrl, a JSON object
//     {"version": "5.19.2.1-windows", "url": "https://.../setup.exe",
//      "info": "...", "urgent": false, "sha256": "<64 hex digits>"}
// when started and every six hours after, and announces a version newer
// than the running one together with the installer's SHA-256, which the
// installer must match before it is started. The announcement is fetched
// over https only (plain http only from this machine itself, for tests), with
// certificate errors left as errors, since it decides what program runs next.
class XUpdateSource : public QObject
{
    Q_OBJECT
public:
    static constexpr int kCheckIntervalMs = 6 * 60 * 60 * 1000;
    static constexpr int kReplyTimeoutMs = 60000;
    static constexpr int kMaxRedirects = 5;

    // Reads the address from the settings file; the running version is
    // this build's.
    explicit XUpdateSource(QObject *parent = nullptr);
    XUpdateSource(const QString &address, const QString &runningVersion, QObject *parent = nullptr);

    // The first check now, then one every six hours; nothing without an
    // address.
    void start();

    // A check is in flight.
    bool isChecking() const { return reply != nullptr; }

    // https anywhere, plain http only to the machine itself.
    static bool isAllowedAddress(const QUrl &address);
    // Versions in the about window's form; an unreadable one is never newer.
    static bool isNewer(const QString &announced, const QString &running);

public slots:
    void slotCheck();

signals:
    void sigNewVersion(QString url, QString info, bool isSilentMode, QString sha256);

private slots:
    void finished();

private:
    void readAnnouncement(const QByteArray &body, const QUrl &from);

    QString address;
    QString runningVersion;
    QNetworkAccessManager *manager;
    QNetworkReply *reply = nullptr;
    QTimer checkTimer;
};

#endif // XUPDATESOURCE_H
