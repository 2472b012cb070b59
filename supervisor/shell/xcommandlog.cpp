#include "xcommandlog.h"

#include "xanswerdelegate.h"
#include "xdatetimedelegate.h"
#include "xrequestdelegate.h"
#include "xsqlquerymodel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <QVariant>

namespace {

const char kCreateTable[] =
    "CREATE TABLE IF NOT EXISTS log(datetime DATETIME DEFAULT CURRENT_TIMESTAMP PRIMARY KEY "
    "NOT NULL,filename text,command  text,result   text,fileid   text,flagcolor int);";
const char kInsert[] =
    "INSERT INTO log (datetime, filename, command, result, fileid, flagcolor)"
    "values(:_dt, :_fi, :_rq, :_ans, :_fileid, :_flag);";

// SQLite's result code for a refused constraint: here, a second row of the
// same millisecond on the primary key.
const char kConstraintCode[] = "19";
// How far a row's time may move on past a clash; the engine never finishes
// nearly so many commands within one second.
constexpr int kMaxTimeShiftMs = 1000;

constexpr int kTimeColumn = 0;
constexpr int kCommandColumn = 2;
constexpr int kResultColumn = 3;

struct Column
{
    const char *caption;
    int width;
};

const Column kShownColumns[] = {
    {QT_TRANSLATE_NOOP("MainConsole", "Дата-Время"), 150},
    {QT_TRANSLATE_NOOP("MainConsole", "Имя файла"), 150},
    {QT_TRANSLATE_NOOP("MainConsole", "Команда"), 400},
    {QT_TRANSLATE_NOOP("MainConsole", "Результат"), 200},
};
constexpr int kFileIdColumn = 4;

// The history's connection as it was opened: one that failed to open stays
// closed rather than being tried again by every query.
QSqlDatabase historyDatabase()
{
    return QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
}

// The first column of the newest row, or an invalid value without one.
QVariant newestRowValue(const char *statement)
{
    QSqlQuery query(historyDatabase());
    if (query.prepare(QString::fromLatin1(statement)) && query.exec() && query.first()
        && query.isValid())
        return query.value(0);
    return QVariant();
}

} // namespace

XCommandLog::XCommandLog(Clock clock)
    : clock(std::move(clock))
{
}

QString XCommandLog::folderPath()
{
    return QDir(QDir::homePath()).filePath(QStringLiteral("Quorvia/Nordel.GUI"));
}

QSqlDatabase XCommandLog::open()
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    const QString folder = folderPath();
    // A folder that cannot be made shows as a database that does not open.
    QDir().mkpath(folder);
    db.setDatabaseName(QDir(folder).filePath(QStringLiteral("db.sqlite")));
    db.open();
    return db;
}

bool XCommandLog::createLogTable()
{
    QSqlQuery query(historyDatabase());
    return query.prepare(QString::fromLatin1(kCreateTable)) && query.exec();
}

QByteArray XCommandLog::previsionRecordHash()
{
    return newestRowValue("SELECT fileid FROM log ORDER BY datetime DESC LIMIT 1;").toByteArray();
}

int XCommandLog::previsionRecordColor()
{
    return newestRowValue("SELECT flagcolor FROM log ORDER BY datetime DESC LIMIT 1;").toInt();
}

QByteArray XCommandLog::taskIdentity(const QFileInfo &fileInfo, const QByteArray &hash)
{
    // The engine read the file's information when it took the task, before
    // the file was deleted; asking again would find every task gone.
    const QString taskHash = fileInfo.exists() ? QString::fromUtf8(hash) : QString();
    return QStringLiteral("%1-%2").arg(fileInfo.fileName(), taskHash).toUtf8();
}

int XCommandLog::colourFor(const QByteArray &identity)
{
    const int newest = previsionRecordColor();
    if (previsionRecordHash() == identity)
        return newest;
    return newest == 0 ? 1 : 0;
}

bool XCommandLog::record(const QFileInfo &fileInfo, const QByteArray &hash,
                         const QString &request, const QString &answer)
{
    const QByteArray identity = taskIdentity(fileInfo, hash);
    const int colour = colourFor(identity);

    QSqlQuery query(historyDatabase());
    query.prepare(QString::fromLatin1(kInsert));
    query.bindValue(QStringLiteral(":_fi"), fileInfo.fileName());
    query.bindValue(QStringLiteral(":_rq"), request);
    query.bindValue(QStringLiteral(":_ans"), answer);
    query.bindValue(QStringLiteral(":_flag"), colour);
    query.bindValue(QStringLiteral(":_fileid"), identity);

    // The time is the row's key: a command that finishes within the same
    // millisecond as the one before it takes the next free millisecond
    // rather than being lost, and stays after it in the history.
    const QDateTime time = clock();
    for (int shift = 0;; ++shift) {
        query.bindValue(QStringLiteral(":_dt"), storedTime(time.addMSecs(shift)));
        if (query.exec()) {
            error.clear();
            return true;
        }
        if (query.lastError().nativeErrorCode() != QLatin1String(kConstraintCode)
            || shift == kMaxTimeShiftMs) {
            error = query.lastError().text();
            return false;
        }
    }
}

void XCommandLog::clear()
{
    QSqlQuery query(historyDatabase());
    query.prepare(QStringLiteral("DELETE FROM log"));
    query.exec();
}

void XCommandLog::reload(QSqlQueryModel *model, QTableView *view)
{
    model->setQuery(QStringLiteral("select datetime, filename, command, result, fileid, flagcolor "
                                   "from log order by datetime desc"),
                    historyDatabase());
    for (int column = 0; column < int(std::size(kShownColumns)); ++column) {
        const Column &shown = kShownColumns[column];
        model->setHeaderData(column, Qt::Horizontal,
                             QCoreApplication::translate("MainConsole", shown.caption),
                             Qt::EditRole);
        view->setColumnWidth(column, shown.width);
    }
    view->hideColumn(kFileIdColumn);
    view->hideColumn(XSqlQueryModel::colourColumn);
}

void XCommandLog::setDelegates(QTableView *view, QObject *parent)
{
    view->setItemDelegateForColumn(
        kTimeColumn, new XDateTimeDelegate(QStringLiteral("HH:mm:ss dd.MM.yyyy"), parent));
    view->setItemDelegateForColumn(kCommandColumn, new XRequestDelegate(parent));
    view->setItemDelegateForColumn(kResultColumn, new XAnswerDelegate(parent));
}

QString XCommandLog::storedTime(const QDateTime &time)
{
    // "yyyy-MM-ddThh:mm:ss.zzz": fixed width, so text order is time order.
    return time.toLocalTime().toString(Qt::ISODateWithMs);
}
