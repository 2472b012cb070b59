#ifndef MAINCONSOLE_H
#define MAINCONSOLE_H

#include "osettings.h"
#include "xcommandlog.h"
#include "xpricelist.h"
#include "xsqlquerymodel.h"

#include <QByteArray>
#include <QFileInfo>
#include <QMainWindow>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>

#include <memory>

class DownloadManagerHTTP;
class QAction;
class QCloseEvent;
class QKkmValues;
class QMenu;
class XBrenmorProcess;
class XMonitoringThread;
class XUpdateSource;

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
    void slotAddToLog(QFileInfo fileInfo, QByteArray hash, QString request, QString answer);
    void slotUpdateModel();
    // The announcement carries the installer's SHA-256, which the download
    // must match before it is started.
    void slotShowMessageNewVersion(QString url, QString info, bool isSilentMode, QString sha256);
    void slotOnDownloadComplete(QString filePath);
    void slotClearKkmHistory();
    void on_action_triggered();
    void on_callSettings_triggered();
    void slotSettingsSaved(QString host, int port, QString path);
    void iconActivated(QSystemTrayIcon::ActivationReason reason);
    void slotUpdateRegisters(QString val);
    void slotUpdateKkmState(QString status);
    void slotShowTransportErrorMessage(QString text);
    void on_action_CloseSoftware_triggered();
    void on_action_show_cash_dialog_triggered();
    void on_btnShowKkmStatus_clicked();
    void on_actionPrintCheck_triggered();
    void on_btnKassirMode_clicked();
    void slotShowInStatusBar(QString msg);
    void showMessageInTray(QString text);
    void on_action_UpdatePriceList_triggered();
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

    // Whether the restart just asked for left the keeper holding a new core.
    bool isCoreRestarted();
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
    XPriceList priceList;
    bool closingForUpdate = false;
    // The update: the downloader, where its announcements come from, what the
    // announced installer is called and what its SHA-256 must be.
    void createUpdateDownload();
    std::unique_ptr<DownloadManagerHTTP> downloadManager;
    std::unique_ptr<XUpdateSource> updateSource;
    QString updateFilePath;
    QString updateSha256;
    bool updateQuestionOpen = false;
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
