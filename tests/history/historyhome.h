#ifndef HISTORYHOME_H
#define HISTORYHOME_H

#include "testhome.h"

#include <QFileInfo>
#include <QString>

// A home folder of its own for the history database, and task files as the
// engine hands them on: read when the task was taken, deleted since.
class HistoryHome
{
public:
    // Points HOME (and the other user folders) at a new temporary folder and
    // opens the history there.
    HistoryHome();
    ~HistoryHome();

    // Closes and drops the default connection, as an ending program does.
    static void closeDatabase();
    // Opens the history of the current HOME again, as a new start does.
    static bool reopen();

    // A task file named `name` that existed when the engine took it (and is
    // gone now), or that was already gone.
    QFileInfo takenTask(const QString &name) const;
    QFileInfo goneTask(const QString &name) const;

    // The stored rows, oldest first, as "column" values.
    static QList<QVariant> column(const QString &name);

    QString path() const { return home.homePath(); }

private:
    TestHome home{TestHome::Layout(QString())};
};

#endif // HISTORYHOME_H
