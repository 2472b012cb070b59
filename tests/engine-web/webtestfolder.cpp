#include "webtestfolder.h"

#include <QFile>

WebTestFolder::WebTestFolder()
    : previousFolder(QDir::currentPath())
{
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

void useTestUserFolders(const QString &folder)
{
    qputenv("HOME", QFile::encodeName(folder));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(QDir(folder).filePath(QStringLiteral("config"))));
}
