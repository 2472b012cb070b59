/*
 * Fetches a JSON announcement from one fixed address and emits sigNewVersion when it names a
 * version newer than the running one. start runs one check at once and then arms the timer. Each
 * check in slotCheck issues one GET and keeps it in reply. finished clears reply, rejects failed
 * or non-200 replies and passes the body and final URL to readAnnouncement. readAnnouncement
 * parses the JSON, compares versions through isNewer and resolves a relative installer address.
 * The reply pointer is the only state that slotCheck and finished share, and it is what stops a
 * second check while one is still running.
 */
#include "xupdatesource.h"

#include "osettings.h"
#include "xabout.h"

#include <QDebug>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QVersionNumber>

// The settings are read once, here; a changed updateUrl takes effect only in a new object.
XUpdateSource::XUpdateSource(QObject *parent)
    : XUpdateSource(OSettings().updateUrl, XAbout::currentVersion(), parent)
{
}

XUpdateSource::XUpdateSource(const QString &address, const QString &runningVersion, QObject *parent)
    : QObject(parent)
    , address(address.trimmed())
    , runningVersion(runningVersion)
    , manager(new QNetworkAccessManager(this))
{
    // The interval is set here, but the timer only runs once start has been called.
    checkTimer.setInterval(kCheckIntervalMs);
    connect(&checkTimer, &QTimer::timeout, this, &XUpdateSource::slotCheck);
}

void XUpdateSource::start()
{
    if (address.isEmpty())
        return;
    // The first check runs now rather than after six hours; the timer only covers the checks that
    // follow.
    slotCheck();
    checkTimer.start();
}

bool XUpdateSource::isAllowedAddress(const QUrl &address)
{
    // A relative address or one without a host, such as a bare path, is refused before the scheme
    // is looked at.
    if (!address.isValid() || address.host().isEmpty())
        return false;
    const QString scheme = address.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    return address.host() == QLatin1String("localhost") || QHostAddress(address.host()).isLoopback();
}

bool XUpdateSource::isNewer(const QString &announced, const QString &running)
{
    const QVersionNumber next = QVersionNumber::fromString(announced);
    const QVersionNumber now = QVersionNumber::fromString(running);
    return !next.isNull() && !now.isNull() && next > now;
}

void XUpdateSource::slotCheck()
{
    // A timer tick during a slow check is dropped, not queued; the next chance is the following
    // tick.
    if (reply)
        return; // the previous check still runs
    const QUrl url(address);
    if (!isAllowedAddress(url)) {
        qWarning() << "Update check refused: the announcement needs an https address:" << address;
        return;
    }
    QNetworkRequest request(url);
    // A redirect may not leave https, and may not go on for ever.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    // A stalled transfer is aborted after a minute, and finished then sees an error and clears
    // reply, so later ticks can check again.
    request.setTransferTimeout(kReplyTimeoutMs);
    reply = manager->get(request);
    connect(reply, &QNetworkReply::finished, this, &XUpdateSource::finished);
}

void XUpdateSource::finished()
{
    // reply is cleared first so that the next check may start; deleteLater keeps done valid until
    // control returns to the event loop, so reading it below is fine.
    QNetworkReply *done = reply;
    reply = nullptr;
    done->deleteLater();
    const int status = done->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A reply without a network error but with another status, such as 204 or 304, also counts as
    // a failed check.
    if (done->error() != QNetworkReply::NoError || status != 200) {
        qWarning() << "Update check failed:" << status << done->errorString();
        return;
    }
    // The address after redirects: a relative installer address is read
    // against where the announcement really came from.
    readAnnouncement(done->readAll(), done->url());
}

void XUpdateSource::readAnnouncement(const QByteArray &body, const QUrl &from)
{
    QJsonParseError parseError;
    // A body that is valid JSON but not an object gives an empty object, whose missing version
    // then reads as not newer.
    const QJsonObject announcement = QJsonDocument::fromJson(body, &parseError).object();
    if (parseError.error != QJsonParseError::NoError) {
        qWarning() << "Update check: the announcement is not readable:" << parseError.errorString();
        return;
    }
    const QString version = announcement.value(QStringLiteral("version")).toString();
    if (!isNewer(version, runningVersion)) {
        qDebug() << "Update check: no newer version, announced" << version << "running" << runningVersion;
        return;
    }
    const QString url = announcement.value(QStringLiteral("url")).toString();
    const QString installer = url.isEmpty() ? QString() : from.resolved(QUrl(url)).toString(QUrl::FullyEncoded);
    // Missing fields arrive as empty strings or false, and the announcement's "urgent" flag is
    // passed as isSilentMode.
    emit sigNewVersion(installer, announcement.value(QStringLiteral("info")).toString(),
                       announcement.value(QStringLiteral("urgent")).toBool(),
                       announcement.value(QStringLiteral("sha256")).toString());
}
