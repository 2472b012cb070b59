#ifndef XSETTINGS_H
#define XSETTINGS_H

#include "osettings.h"

#include <QMainWindow>

#include <memory>

class QAbstractButton;

namespace Ui {
class XSettings;
}

// The settings window: edits a private copy of the settings record, which
// reaches the file only through Save, Restore defaults or a confirmed slip
// printer; its core configuration page writes the local core's configuration.
class XSettings : public QMainWindow
{
    Q_OBJECT
public:
    explicit XSettings(QWidget *parent);
    ~XSettings() override;

    // Texts of the configuration page's tray notices.
    static const QString configAppliedText;
    static const QString configWrittenNotRestartedText;
    static const QString configWrittenCoreNotStartedText;
    static const QString configNotWrittenText;

signals:
    void sigClearHistory();
    void sigRestartBrenmor();
    void sigShowInfoMessage(QString text);
    // Every save: the settings file now holds these; the engine takes them
    // over.
    void sigSettingsSaved(QString host, int port, QString path);

public slots:
    // Whoever restarts the core on sigRestartBrenmor confirms here that a new
    // core was really started; without it the page does not claim a restart.
    void slotBrenmorRestarted();
    // Or tells here that it tried to start the core and none runs.
    void slotBrenmorNotStarted();

private slots:
    void on_sbPort_editingFinished();
    void on_leHost_editingFinished();
    void on_buttonBox_clicked(QAbstractButton *button);
    void on_lePath_editingFinished();
    void on_sbSections_editingFinished();
    void on_lePswd_editingFinished();
    void on_btnClearHistory_clicked();
    void on_cbUseWebAPI_clicked(bool checked);
    void on_leHostTask_editingFinished();
    void on_leHostAnswer_editingFinished();
    void on_leFRId_editingFinished();
    void on_cbTimeOut_editingFinished();
    void on_cbRequestInterval_valueChanged(int arg1);
    void on_cbIsOldFR_clicked(bool checked);
    void on_cbAutoZReport_clicked(bool checked);
    void on_leDefSaleName_editingFinished();
    void on_cbResHandShake_clicked(bool checked);
    void on_cbIsSingleApp_clicked(bool checked);
    void on_btnSelectNonFiskalPrinter_clicked();
    void on_leHostPriceList_editingFinished();
    void on_leFtpUser_editingFinished();
    void on_leFtpPswd_editingFinished();
    void on_leService_editingFinished();
    void on_cbUseFtp_clicked(bool checked);
    void on_btnApplyConfig_clicked();
    void on_cbIsUseKkm_clicked(bool checked);
    void on_cbIsUsePrinter_clicked(bool checked);
    void on_leHostLogin_editingFinished();
    void on_leTokenUser_editingFinished();
    void on_leTokenPswd_editingFinished();
    void on_btnClearNetWork_clicked();
    void on_cbIsControlFileNames_clicked(bool checked);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void fillForm();
    void fillKkmConfigPage();
    void fillSerialPorts();
    void showCurrentKkmConfig();
    bool writeKkmConfig(const QByteArray &document);
    // The tray text after a written configuration, by what became of the core.
    QString restartText() const;

    // Writes the copy, after taking over the keys that other parts of the
    // program write while the window is open. A refused or failed save is
    // shown to the user; false then.
    bool saveCopy();
    void restoreDefaults();

    std::unique_ptr<Ui::XSettings> ui;
    OSettings settings{nullptr};
    // What became of the core on the latest restart request.
    enum class CoreRestart { NotTried, NotStarted, Running };
    CoreRestart coreRestart = CoreRestart::NotTried;
};

#endif // XSETTINGS_H
