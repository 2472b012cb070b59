#ifndef MAINCONSOLE_H
#define MAINCONSOLE_H

#include "osettings.h"
#include "xcommandlog.h"
#include "xsqlquerymodel.h"

#include <QByteArray>
#include <QFileInfo>
#include <QMainWindow>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>

#include <memory>

class QAction;
class QCloseEvent;
class QKkmValues;
class QMenu;
class XBrenmorProcess;
class XMonitoringThread;

namespace Ui {
class MainConsole;
}

// The supervisor's main window and the hub of the program: it builds and
// wires the task engine, the core keeper and the register values, shows the
// state of the last command and the money registers, turns the engine's
// messages into tray notices, status texts and error boxes, and guards the
// operator's protected operations and the exit with the administrator
// password.
class MainConsole : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainConsole(QWidget *parent = nullptr);
    ~MainConsole() override;

signals:
    void sigUpdateKkmStatusMessage(QString status);

public slots:
    void ReceiveMessageFromOtherInstance(QStringList mess);
    QByteArray getPrevisionRecordHash();
    void slotUpdateModel();
    void slotClearKkmHistory();
    void slotAddToLog(QFileInfo fileInfo, QByteArray hash, QString request, QString answer);
    // The update's, the about window's and the settings window's slots come here.
    void iconActivated(QSystemTrayIcon::ActivationReason reason);
    void slotUpdateRegisters(QString val);
    void slotUpdateKkmState(QString status);
    void slotShowTransportErrorMessage(QString text);
    void on_action_CloseSoftware_triggered();
    // The driver-test, status and receipt windows' slots come here.
    void slotShowInStatusBar(QString msg);
    void showMessageInTray(QString text);
    // The price list's slot comes here.
    void on_action_kkmProc_stop_triggered();
    void on_action_kkmProc_start_triggered();
    void on_action_kkmProc_restart_triggered();
    void restartBrenmor();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    bool checkAdminPassword();
    void createTrayActions();
    void createTrayIcon();
    void centerWindow();

    // Whether this program keeps the core: only a core on this computer,
    // and not when the keeper was told to leave it alone.
    bool isCoreKept() const;
    // Ends the core and the engine; the first call does it, later ones
    // return at once.
    void shutDown();

    std::unique_ptr<XBrenmorProcess> coreProcess;
    std::unique_ptr<Ui::MainConsole> ui;
    QSystemTrayIcon *trayIcon = nullptr;
    QMenu *trayIconMenu = nullptr;
    QAction *minimizeAction = nullptr;
    QAction *restoreAction = nullptr;
    QAction *quitAction = nullptr;
    std::unique_ptr<XMonitoringThread> engine;
    std::unique_ptr<QKkmValues> kkmValues;
    OSettings settings;
    bool closingForUpdate = false;
    bool isShutDown = false;

    // The command history: its database and the table that shows it.
    void connectDB();
    void createLogTable();
    void setUpHistoryView();
    // Records a finished command whose answer is no poll, and shows it.
    void addToHistory(const QFileInfo &fileInfo, const QByteArray &hash, const QString &request,
                      const QString &answer);

    QSqlDatabase db;
    std::unique_ptr<XSqlQueryModel> logModel;
    XCommandLog commandLog;

    friend class TstMainConsole;
};

#endif // MAINCONSOLE_H
