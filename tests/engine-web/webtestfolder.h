#ifndef WEBTESTFOLDER_H
#define WEBTESTFOLDER_H

#include "osettings.h"

#include <QDir>
#include <QString>
#include <QTemporaryDir>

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

// Points HOME (the default task folder lies under it) and the configuration
// folder (the key of the protected settings) at `folder`, so that a test
// touches no real user's files.
void useTestUserFolders(const QString &folder);

#endif // WEBTESTFOLDER_H
