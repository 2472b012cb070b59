/*
 * Gives each test a fresh temporary working folder: the constructor switches the process into it
 * and saves settings that point the exchange at its "Checks" folder with the register off, and the
 * destructor switches back. read and write work on files of that exchange folder, and
 * webExchangeSettings gives the matching web exchange keys for a given test server.
 */
#include "webtestfolder.h"

#include "webtestserver.h"

#include <QFile>

WebTestFolder::WebTestFolder()
    : previousFolder(QDir::currentPath())
{
    // Switched before the settings are saved, since the settings file lives in the working folder.
    QDir::setCurrent(dir.path());
    changeSettings([this](OSettings &settings) {
        settings.path = exchangePath();
        settings.isUseKkm = false;
        // A loaded machine must not turn a slow answer into a failed post.
        settings.timeOut = kPostTimeOutMs;
    });
}

WebTestFolder::~WebTestFolder()
{
    QDir::setCurrent(previousFolder);
}

void WebTestFolder::changeSettings(const std::function<void(OSettings &)> &change) const
{
    OSettings settings;
    change(settings);
    settings.save();
}

QByteArray WebTestFolder::read(const QString &name) const
{
    QFile file(exchangeFile(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WebTestFolder::write(const QString &name, const QByteArray &content) const
{
    QFile file(exchangeFile(name));
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QVariantMap webExchangeSettings(const WebTestServer &server)
{
    return {{QStringLiteral("Connect/isUseKkm"), false},
            {QStringLiteral("WebAPI/isUseWebAPI"), true},
            {QStringLiteral("WebAPI/requestInterval"), 0},
            {QStringLiteral("WebAPI/timeOut"), WebTestFolder::kPostTimeOutMs},
            {QStringLiteral("WebAPI/scriptTask"), server.url(QStringLiteral("/task"))},
            {QStringLiteral("WebAPI/scriptAnswer"), server.url(QStringLiteral("/answer"))}};
}
