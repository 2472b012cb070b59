// The main window's command history: the database under the user's home
// folder and the table that shows it, newest first.
#include "mainconsole.h"
#include "ui_mainconsole.h"

#include <QDebug>
#include <QMessageBox>

namespace {

// The history is a part of the command's recording; its log lines say so.
const char kAddToLogSignature[] = "void MainConsole::slotAddToLog(QFileInfo, QByteArray, QString, QString)";

void showError(QWidget *parent, const QString &text)
{
    QMessageBox::critical(parent, QStringLiteral("Ошибка"), text, QMessageBox::Ok);
}

} // namespace

void MainConsole::connectDB()
{
    db = XCommandLog::open();
    // Without a history the program still runs its tasks and shows the
    // register's state.
    if (!db.isOpen()) {
        showError(this, QStringLiteral("Не могу подключиться к базе данных!"));
        return;
    }
    createLogTable();
}

void MainConsole::createLogTable()
{
    if (!XCommandLog::createLogTable())
        showError(this, QStringLiteral("Не могу создать таблицу!"));
}

QByteArray MainConsole::getPrevisionRecordHash()
{
    return XCommandLog::previsionRecordHash();
}

void MainConsole::setUpHistoryView()
{
    logModel = std::make_unique<XSqlQueryModel>();
    ui->tvQueueStatus->setModel(logModel.get());
    slotUpdateModel();
    XCommandLog::setDelegates(ui->tvQueueStatus, this);
}

void MainConsole::addToHistory(const QFileInfo &fileInfo, const QByteArray &hash,
                               const QString &request, const QString &answer)
{
    qDebug() << kAddToLogSignature << "Записываю в БД";
    if (!commandLog.record(fileInfo, hash, request, answer))
        qDebug() << kAddToLogSignature << "Error add message to log" << commandLog.lastError();
    slotUpdateModel();
}

void MainConsole::slotUpdateModel()
{
    qDebug() << Q_FUNC_INFO;
    XCommandLog::reload(logModel.get(), ui->tvQueueStatus);
    qDebug() << Q_FUNC_INFO << "Done";
}

void MainConsole::slotClearKkmHistory()
{
    XCommandLog::clear();
    slotUpdateModel();
}
