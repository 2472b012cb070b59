#ifndef WEBTESTFOLDER_H
#define WEBTESTFOLDER_H

#include "osettings.h"

#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>

#include <functional>

// A fresh working folder for one test: the settings file lives there (the
// supervisor reads "nordel.gui.ini" from its working folder) and so does the
// exchange folder "Checks".
class WebTestFolder
{
public:
    WebTestFolder();

    // The answer post's wait in the tests, the longest the setting allows.
    static constexpr int kPostTimeOutMs = 65535;
    ~WebTestFolder();

    bool isValid() const { return dir.isValid(); }
    QString exchangePath() const { return dir.filePath(QStringLiteral("Checks")); }
    QString exchangeFile(const QString &name) const { return QDir(exchangePath()).filePath(name); }

    // Loads the settings file, lets the test change the record and saves it.
    void changeSettings(const std::function<void(OSettings &)> &change) const;

    QByteArray read(const QString &name) const;
    bool write(const QString &name, const QByteArray &content) const;

private:
    QTemporaryDir dir;
    QString previousFolder;
};

class WebTestServer;

// The settings of a working folder with the web exchange on, at the test
// server, polled at every pass and with the longest wait for a post; the
// register's use is off.
QVariantMap webExchangeSettings(const WebTestServer &server);

#endif // WEBTESTFOLDER_H
