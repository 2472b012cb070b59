#ifndef XCOMMANDLOG_H
#define XCOMMANDLOG_H

#include <QByteArray>
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

#include <functional>

class QFileInfo;
class QObject;
class QSqlQueryModel;
class QTableView;

// The history of finished commands: one row per command in the table "log"
// of "db.sqlite" under the user's home, on the application's default SQL
// connection, and the table view that shows it newest first.
//
// Rows of one task share a colour group (0 or 1) that flips from task to
// task, so that the commands of one receipt stand out as a block; the newest
// row carries the group of the latest task, also across restarts.
class XCommandLog
{
public:
    using Clock = std::function<QDateTime()>;

    // The clock gives the local time of each row; a test may stop it.
    explicit XCommandLog(Clock clock = &QDateTime::currentDateTime);

    // Home + "/Quorvia/Nordel.GUI", where "db.sqlite" lives.
    static QString folderPath();
    // Makes the folder, adds the default connection on "db.sqlite" and
    // opens it; the handle comes back whether or not it opened.
    static QSqlDatabase open();
    // Creates the table "log" unless it is there; false when that failed.
    static bool createLogTable();

    // The identity and the colour group of the newest row; an empty identity
    // and 0 when there is no row (or no database).
    static QByteArray previsionRecordHash();
    static int previsionRecordColor();

    // The task identity of a command: file name, "-" and the task hash, the
    // hash only while the file information (as the engine took it, not
    // looked at again) says the file exists.
    static QByteArray taskIdentity(const QFileInfo &fileInfo, const QByteArray &hash);
    // The colour group for a new row of that task: the newest row's group
    // while the task goes on, the other group for a new task.
    static int colourFor(const QByteArray &identity);

    // Stores one finished command as its newest row. False when the row could
    // not be written; lastError() then tells why.
    bool record(const QFileInfo &fileInfo, const QByteArray &hash, const QString &request,
                const QString &answer);
    QString lastError() const { return error; }

    // Deletes every row.
    static void clear();

    // Runs the view's query again (newest first) and lays its columns out.
    static void reload(QSqlQueryModel *model, QTableView *view);
    // Gives the time, command and result columns their delegates.
    static void setDelegates(QTableView *view, QObject *parent);

    // The stored form of a row's time: local time to the millisecond, as text
    // that sorts in time order and reads back as a date-time.
    static QString storedTime(const QDateTime &time);

private:
    Clock clock;
    QString error;
};

#endif // XCOMMANDLOG_H
