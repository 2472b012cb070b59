/*
 * Gives each test a fresh home folder with the history database opened in it, and builds task file
 * information the way the engine hands it on. The constructor reopens the history under the new
 * folder and the destructor closes it again. takenTask stats a file while it exists and then
 * removes it, while goneTask describes a path that never existed. column reads one stored column,
 * oldest row first.
 */
#include "historyhome.h"

#include "xcommandlog.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QVariant>

HistoryHome::HistoryHome()
{
    reopen();
}

HistoryHome::~HistoryHome()
{
    closeDatabase();
}

void HistoryHome::closeDatabase()
{
    {
        // The handle lives in its own block so it is destroyed before removeDatabase runs; Qt
        // warns when a connection is removed while a handle to it is still alive.
        QSqlDatabase db = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
        db.close();
    }
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
}

bool HistoryHome::reopen()
{
    closeDatabase();
    // False when the database cannot be opened or the log table cannot be made; createLogTable is
    // not tried after a failed open.
    return XCommandLog::open().isOpen() && XCommandLog::createLogTable();
}

QFileInfo HistoryHome::takenTask(const QString &name) const
{
    const QString path = QDir(home.homePath()).filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.close();
    // The information is read here, while the file still exists, so the returned object keeps that
    // state after the removal below.
    QFileInfo task(path);
    // The engine reads the file's information when it takes the task.
    task.exists();
    QFile::remove(path);
    return task;
}

QFileInfo HistoryHome::goneTask(const QString &name) const
{
    return QFileInfo(QDir(home.homePath()).filePath(name));
}

QList<QVariant> HistoryHome::column(const QString &name)
{
    QList<QVariant> values;
    // The column name is pasted into the SQL as given.
    QSqlQuery query(QStringLiteral("select %1 from log order by datetime").arg(name));
    while (query.next())
        values << query.value(0);
    return values;
}
