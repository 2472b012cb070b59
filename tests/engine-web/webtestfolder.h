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

#endif // WEBTESTFOLDER_H
