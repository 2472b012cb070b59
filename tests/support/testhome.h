#ifndef TESTHOME_H
#define TESTHOME_H

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A temporary folder of one test with the user's folders inside it: HOME,
// XDG_CONFIG_HOME and TMPDIR point into it and the process works in it while
// the object lives; the variables and the working folder are put back when
// it goes. Set up before the code under test reads any of them.
class TestHome
{
public:
    // Folders relative to the root; an empty one leaves its variable (or the
    // working folder) as it is.
    struct Layout
    {
        explicit Layout(const QString &work = QStringLiteral("work")) : work(work) {}

        QString home = QStringLiteral("home");
        QString config = QStringLiteral("home/.config");
        QString tmp = QStringLiteral("tmp");
        QString work;
    };

    explicit TestHome(const Layout &layout = Layout());
    ~TestHome();
    TestHome(const TestHome &) = delete;
    TestHome &operator=(const TestHome &) = delete;

    // Whether every folder was made and the working folder entered.
    bool isValid() const { return valid; }

    QString path(const QString &relative = QString()) const;
    QString homePath() const { return path(layout.home); }
    QString configPath() const { return path(layout.config); }
    QString tmpPath() const { return path(layout.tmp); }
    QString workPath(const QString &relative = QString()) const;

private:
    struct Saved
    {
        const char *name;
        bool wasSet;
        QByteArray value;
    };
    void point(const char *variable, const QString &relative);

    QTemporaryDir root;
    const Layout layout;
    QList<Saved> saved;
    QString previousFolder;
    bool valid = false;
};

#endif // TESTHOME_H
