#include "mainconsole.h"
#include "ui_mainconsole.h"

#include "adminpasswordprompt.h"
#include "downloadmanagerhttp.h"
#include "qcontrolprotocol.h"
#include "qkkmvalues.h"
#include "shellresources.h"
#include "xbrenmorprocess.h"
#include "xcommandsdialog.h"
#include "xmonitoringthread.h"
#include "xsettings.h"
#include "xupdatesource.h"
#include "xprintdialog.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QDomDocument>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QResource>
#include <QScreen>
#include <QStatusBar>

namespace {

// A closing program waits this long for the engine's step under way, so that
// no task, answer or state file is left half-written.
constexpr int kEngineStopWaitMs = 10000;
// A restart waits this long for the keeper to see the old core end before
// it asks for a new one.
constexpr int kKeeperEndWaitMs = 5000;

constexpr int kStatusBarMs = 5000;
constexpr int kStartNoticeMs = 30000;
constexpr int kTrayMessageMs = 10000;

bool commandLineHas(const QString &argument)
{
    return QCoreApplication::arguments().contains(argument, Qt::CaseSensitive);
}

} // namespace

MainConsole::MainConsole(QWidget *parent)
    : QMainWindow(parent)
    , ui(std::make_unique<Ui::MainConsole>())
    , settings(nullptr)
{
    initShellResources();
    // Closing a dialog while this window is hidden must not end the program:
    // only an accepted close (or a stop signal) does.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // Optional resource files beside the program; most installations have
    // none, and a missing one changes nothing.
    QResource::registerResource(QStringLiteral("resourse.qrc"));
    QResource::registerResource(QStringLiteral("translate.qrc"));

    qCritical() << Q_FUNC_INFO << "============= START " << "Nordel.GUI" << "==============";
    qCritical() << Q_FUNC_INFO << "============= START WebAPI ==============";

    engine = std::make_unique<XMonitoringThread>(settings.isUseWebAPI ? 1 : 0);
    coreProcess = std::make_unique<XBrenmorProcess>(this);
    // The engine must not announce restarts of a core that nobody restarts.
    if (!coreProcess->keepsCore())
        engine->isCoreAutoRestart = false;

    if (coreProcess->isLocalCore() && settings.isUseKkm)
        coreProcess->start();

    ui->setupUi(this);
    createTrayActions();
    createTrayIcon();
    trayIcon->setIcon(QIcon(QStringLiteral("://logo_cash")));
    trayIcon->setVisible(true);
    connect(trayIcon, &QSystemTrayIcon::activated, this, &MainConsole::iconActivated);

    setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    centerWindow();
    showMaximized();

    createUpdateDownload();

    connectDB();

    engine->setRegistersLevel(settings.sections);
    connect(engine.get(), &XMonitoringThread::sigCommandDone, this, &MainConsole::slotAddToLog);
    engine->setWorkDir(settings.path);

    // The engine keeps the exchange folder's export and automatic task files
    // itself; this copy only shows the values, so nothing is written twice.
    kkmValues = std::make_unique<QKkmValues>(settings.path);
    kkmValues->setDisplayOnly(true);
    connect(kkmValues.get(), &QKkmValues::sigNeedUpdateRegisters, engine.get(),
            &XMonitoringThread::slotNeedLoadRegisters);
    connect(kkmValues.get(), &QKkmValues::sigRegistryUpdated, this,
            &MainConsole::slotUpdateRegisters);
    connect(this, &MainConsole::sigUpdateKkmStatusMessage, this, &MainConsole::slotUpdateKkmState);

    engine->setServer(settings.host, settings.port, 0);
    connect(engine.get(), &XMonitoringThread::sigError, this,
            &MainConsole::slotShowTransportErrorMessage);
    connect(engine.get(), &XMonitoringThread::sigShowInfoMessage, this,
            &MainConsole::showMessageInTray);
    connect(engine.get(), &XMonitoringThread::sigMsgForStatus, this,
            &MainConsole::slotShowInStatusBar);
    connect(engine.get(), &XMonitoringThread::sigQBrenmorNotResponse, this,
            &MainConsole::restartBrenmor);

    setUpHistoryView();

    connect(&priceList, &XPriceList::sigErrorMessage, this, &MainConsole::showMessageInTray);

    engine->start();

    statusBar()->showMessage(commandLineHas(QStringLiteral("isUpdate"))
                                 ? QStringLiteral("Старт ПО после обновления")
                                 : QStringLiteral("ПО запущено"),
                             kStartNoticeMs);
}

MainConsole::~MainConsole()
{
    // A stop signal ends the event loop without a close: the core and the
    // engine are ended here then, without asking.
    shutDown();
    coreProcess->quit();
    // A thread object must not be destroyed while its thread runs; one that
    // did not end in time is left to the end of the process.
    if (!coreProcess->wait(kKeeperEndWaitMs))
        coreProcess.release();
    if (engine->isRunning())
        engine.release();
}

void MainConsole::shutDown()
{
    if (isShutDown)
        return;
    isShutDown = true;
    coreProcess->stopProcess();
    if (!engine->stop(kEngineStopWaitMs))
        qWarning() << Q_FUNC_INFO << "The task engine did not end in" << kEngineStopWaitMs << "ms";
}

void MainConsole::createTrayActions()
{
    minimizeAction = new QAction(tr("Mi&nimize"), this);
    connect(minimizeAction, &QAction::triggered, this, &QWidget::hide);
    restoreAction = new QAction(tr("&Restore"), this);
    connect(restoreAction, &QAction::triggered, this, &QWidget::showNormal);
    quitAction = new QAction(tr("&Quit"), this);
    connect(quitAction, &QAction::triggered, this, &MainConsole::on_action_CloseSoftware_triggered);
}

void MainConsole::createTrayIcon()
{
    trayIconMenu = new QMenu(this);
    trayIconMenu->addAction(minimizeAction);
    trayIconMenu->addAction(restoreAction);
    trayIconMenu->addSeparator();
    trayIconMenu->addAction(quitAction);

    trayIcon = new QSystemTrayIcon(this);
    trayIcon->setContextMenu(trayIconMenu);
    trayIcon->setToolTip(tr("QBrenmor.Supervisor"));
}

void MainConsole::centerWindow()
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    setGeometry(area);
    const int centreX = area.x() + area.width() / 2;
    const int centreY = area.y() + area.height() / 2;
    move(centreX - width() / 2, centreY - height() / 2);
}

bool MainConsole::checkAdminPassword()
{
    return ::checkAdminPassword(this);
}

void MainConsole::ReceiveMessageFromOtherInstance(QStringList)
{
    qCritical() << "Detected run second copy of programm.";
    show();
    // A window started hidden is also minimised; woken, it must be seen.
    if (isMinimized())
        showNormal();
}

void MainConsole::slotAddToLog(QFileInfo fileInfo, QByteArray hash, QString request,
                               QString answer)
{
    qDebug() << "void MainConsole::slotAddToLog(QFileInfo, QByteArray, QString, QString)";

    QDomDocument document;
    ControlAnswer read;
    if (!QControlProtocol::parseAnswer(answer.simplified(), &document, &read)) {
        emit sigUpdateKkmStatusMessage(QStringLiteral("СТОП ККМ! Нет ответа от драйвера ККМ."));
        kkmValues->slotParseAnswer(QDomDocument());
        return;
    }
    const QDomElement root = document.documentElement();
    emit sigUpdateKkmStatusMessage(read.outcome == ControlAnswer::Outcome::Done
                                           ? read.errorText
                                           : QStringLiteral("Ошибка ФР: ") + read.errorText);
    kkmValues->slotParseAnswer(document.cloneNode(true).toDocument());

    // Status and register polls run all the time; they are not history.
    for (const char *poll : {"getMoneyReg", "GetNotClearedSumma", "getDeviceStatus"}) {
        if (!root.firstChildElement(QLatin1String(poll)).isNull())
            return;
    }
    addToHistory(fileInfo, hash, request, answer);
}

void MainConsole::iconActivated(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::DoubleClick:
        showNormal();
        break;
    case QSystemTrayIcon::Trigger:
        if (isVisible())
            hide();
        else
            showNormal();
        break;
    default:
        break;
    }
}

void MainConsole::slotUpdateRegisters(QString val)
{
    ui->lblRegistrysValues->setText(val);
}

void MainConsole::slotUpdateKkmState(QString status)
{
    ui->lblKkmState->setText(status);
}

void MainConsole::slotShowTransportErrorMessage(QString text)
{
    engine->slotPause(true);
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Ошибка транспортной системы"), text,
                    QMessageBox::Retry, this);
    // The text comes from a web server: it is shown as it is, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
    engine->slotPause(false);
}

void MainConsole::on_action_CloseSoftware_triggered()
{
    qDebug() << Q_FUNC_INFO << "Close SV";
    close();
}

void MainConsole::on_action_show_cash_dialog_triggered()
{
    if (!checkAdminPassword())
        return;
    // A dialog of its own at each opening, beside the window rather than
    // blocking it: several may be open, and they go with the window.
    auto *dialog = new XCommandsDialog(this);
    dialog->show();
}

void MainConsole::slotShowInStatusBar(QString msg)
{
    statusBar()->showMessage(msg, kStatusBarMs);
}

void MainConsole::showMessageInTray(QString text)
{
    qDebug() << Q_FUNC_INFO << "Text=" << text;
    trayIcon->showMessage(QStringLiteral("Уведомление"), text, QSystemTrayIcon::NoIcon,
                          kTrayMessageMs);
}

// The receipt window runs on its own, without a parent, until it is closed.
void MainConsole::on_actionPrintCheck_triggered()
{
    if (!checkAdminPassword())
        return;
    XPrintDialog receipt(nullptr);
    receipt.exec();
}

void MainConsole::on_btnKassirMode_clicked()
{
    on_actionPrintCheck_triggered();
}

// Reloading the price list changes no money, so it asks no password.
void MainConsole::on_action_UpdatePriceList_triggered()
{
    qDebug() << Q_FUNC_INFO;
    priceList.loadPriceList();
}

void MainConsole::on_action_kkmProc_stop_triggered()
{
    if (!checkAdminPassword())
        return;
    engine->isCoreAutoRestart = false;
    coreProcess->stopProcess();
}

void MainConsole::on_action_kkmProc_start_triggered()
{
    if (!checkAdminPassword())
        return;
    coreProcess->start();
    engine->isCoreAutoRestart = coreProcess->keepsCore();
}

void MainConsole::on_action_kkmProc_restart_triggered()
{
    if (!checkAdminPassword())
        return;
    restartBrenmor();
}

void MainConsole::restartBrenmor()
{
    engine->isCoreAutoRestart = false;
    coreProcess->stopProcess();
    // A core that takes its time to end keeps the keeper busy; a start
    // asked for meanwhile would be dropped and leave no core running.
    if (!coreProcess->wait(kKeeperEndWaitMs))
        qWarning() << Q_FUNC_INFO << "The core keeper did not end in" << kKeeperEndWaitMs << "ms";
    coreProcess->start();
    engine->isCoreAutoRestart = coreProcess->keepsCore();
}

void MainConsole::closeEvent(QCloseEvent *event)
{
    if (closingForUpdate) {
        event->accept();
        qDebug() << Q_FUNC_INFO << "Close SV auto update";
    } else if (!checkAdminPassword()) {
        event->ignore();
        return;
    } else {
        event->accept();
        qDebug() << Q_FUNC_INFO << "Close SV";
    }
    shutDown();
    // Closing a dialog does not end the program; only an accepted close does.
    QCoreApplication::quit();
}

void MainConsole::on_callSettings_triggered()
{
    if (!checkAdminPassword())
        return;
    auto *window = new XSettings(this);
    connect(window, &XSettings::sigClearHistory, this, &MainConsole::slotClearKkmHistory);
    connect(window, &XSettings::sigRestartBrenmor, this, &MainConsole::restartBrenmor);
    // Connected after the restart, so that it sees how the restart went.
    connect(window, &XSettings::sigRestartBrenmor, window, [this, window] {
        if (isCoreRestarted())
            window->slotBrenmorRestarted();
        else if (coreProcess->startsCore())
            window->slotBrenmorNotStarted();
    });
    connect(window, &XSettings::sigShowInfoMessage, this, &MainConsole::showMessageInTray);
    connect(window, &XSettings::sigSettingsSaved, this, &MainConsole::slotSettingsSaved);
    window->show();

    const OSettings current;
    slotSettingsSaved(current.host, current.port, current.path);
}

// The cashier windows write into the saved folder at once; the engine must
// look there, and send to the saved core, from now on.
void MainConsole::slotSettingsSaved(QString host, int port, QString path)
{
    engine->setServer(host, port, 0);
    engine->setWorkDir(path);
}

bool MainConsole::isCoreRestarted()
{
    // The keeper gives up at once when it must not start the core, and ends
    // soon when the core is missing, cannot be run or does not stay up; a
    // keeper still waiting after this long holds a running core.
    constexpr int kCoreSettleMs = 1500;
    return coreProcess->keepsCore() && !coreProcess->wait(kCoreSettleMs);
}
