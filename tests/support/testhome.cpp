/*
 * Gives a test a temporary home: the constructor points HOME, XDG_CONFIG_HOME and TMPDIR at
 * folders under the root, saving each variable's earlier state, and enters the work folder; the
 * destructor puts both back.
 */
#include "testhome.h"

#include <QDir>
#include <QFile>

TestHome::TestHome(const Layout &layout)
    : layout(layout), previousFolder(QDir::currentPath())
{
    // Later steps only and into valid, so one failure stays recorded while the remaining variables
    // are still pointed.
    valid = root.isValid();
    point("HOME", layout.home);
    point("XDG_CONFIG_HOME", layout.config);
    point("TMPDIR", layout.tmp);
    if (!layout.work.isEmpty())
        valid = valid && QDir().mkpath(path(layout.work)) && QDir::setCurrent(path(layout.work));
}

TestHome::~TestHome()
{
    if (!layout.work.isEmpty())
        QDir::setCurrent(previousFolder);
    for (const Saved &variable : qAsConst(saved)) {
        // A variable unset before is unset again, not left empty.
        if (variable.wasSet)
            qputenv(variable.name, variable.value);
        else
            qunsetenv(variable.name);
    }
}

QString TestHome::path(const QString &relative) const
{
    return relative.isEmpty() ? root.path() : QDir(root.path()).filePath(relative);
}

QString TestHome::workPath(const QString &relative) const
{
    const QString work = path(layout.work);
    return relative.isEmpty() ? work : QDir(work).filePath(relative);
}

void TestHome::point(const char *variable, const QString &relative)
{
    if (relative.isEmpty())
        return;
    saved.append({variable, qEnvironmentVariableIsSet(variable), qgetenv(variable)});
    valid = valid && QDir().mkpath(path(relative));
    qputenv(variable, QFile::encodeName(path(relative)));
}
