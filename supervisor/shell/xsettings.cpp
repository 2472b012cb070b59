#include "xsettings.h"
#include "ui_xsettings.h"

#include "problembox.h"
#include "xhttptransport.h"

#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

namespace {

const QString defaultHost = QStringLiteral("127.0.0.1");
const int defaultPort = 20000;

// The slip printer is a receipt roll: 58 mm wide, as long as the slip.
const QSizeF slipRollMm(58, 1);

} // namespace

XSettings::XSettings(QWidget *parent)
    : QMainWindow(parent),
      ui(std::make_unique<Ui::XSettings>())
{
    ui->setupUi(this);
    fillForm();
    fillKkmConfigPage();
}

XSettings::~XSettings() = default;

void XSettings::closeEvent(QCloseEvent *event)
{
    // Only Save and Close leave the window, so that an edit is never
    // dropped or kept without the user saying which.
    event->ignore();
}

void XSettings::fillForm()
{
    ui->cbIsUseKkm->setChecked(settings.isUseKkm);
    ui->leHost->setText(settings.host);
    ui->sbPort->setValue(settings.port);
    ui->sbSections->setValue(settings.sections);
    ui->cbIsOldFR->setChecked(settings.isOldFR);
    ui->cbAutoZReport->setChecked(settings.isAutoZReport);
    ui->lePswd->setText(settings.pswd);
    ui->leDefSaleName->setText(settings.defSaleName);
    ui->cbIsSingleApp->setChecked(settings.isSingleApp);
    ui->cbIsUsePrinter->setChecked(settings.isUsePrinter);
    ui->lePath->setText(settings.path);
    ui->cbIsControlFileNames->setChecked(settings.isControlFileName);

    ui->cbUseWebAPI->setChecked(settings.isUseWebAPI);
    ui->leHostTask->setText(settings.scriptTask);
    ui->cbResHandShake->setChecked(settings.isExtHandShake);
    ui->leHostAnswer->setText(settings.scriptAnswer);
    ui->leHostLogin->setText(settings.loginScript);
    ui->leTokenUser->setText(settings.userToken);
    ui->leTokenPswd->setText(settings.pswdToken);
    ui->leHostPriceList->setText(settings.scriptPriceList);
    ui->leFRId->setText(settings.frId);
    ui->cbTimeOut->setValue(settings.timeOut);
    ui->cbRequestInterval->setValue(settings.requestInterval);

    ui->cbUseFtp->setChecked(settings.isUseFtp);
    ui->leFtpUser->setText(settings.ftpUser);
    ui->leFtpPswd->setText(settings.ftpPswd);
    ui->leService->setText(settings.ftpService);

    // A number outside a box's limits shows clamped; Save writes what was
    // shown, never a port the core cannot listen on or a wait the web
    // exchange would cut to 16 bits.
    settings.port = ui->sbPort->value();
    settings.sections = quint8(ui->sbSections->value());
    settings.timeOut = ui->cbTimeOut->value();
    settings.requestInterval = ui->cbRequestInterval->value();

    // The web exchange's addresses of a locked installation are set by hand
    // in the file; filling never enables them again.
    if (settings.isLockURLs) {
        const QList<QWidget *> locked{ui->leHostLogin,     ui->leHostTask,     ui->leHostAnswer,
                                      ui->leHostPriceList, ui->cbResHandShake, ui->leFRId,
                                      ui->cbTimeOut,       ui->cbRequestInterval};
        for (QWidget *widget : locked)
            widget->setEnabled(false);
    }
}

bool XSettings::saveCopy()
{
    // The password prompt refuses an empty entry, so an empty password would
    // lock every protected operation and the exit for good.
    if (settings.pswd.isEmpty()) {
        showProblemBox(this, tr("Пароль администратора не может быть пустым. Настройки не сохранены."));
        return false;
    }
    // The web login and the receipt window write these while the window is
    // open; the copy loaded at opening must not put the old values back.
    const OSettings current;
    settings.loginToken = current.loginToken;
    settings.kassirFIO = current.kassirFIO;
    settings.TextBeforeCheck = current.TextBeforeCheck;
    if (!settings.save()) {
        showSettingsNotSaved(this);
        return false;
    }
    // Whatever saved it, the file now names the core and the exchange folder
    // that the other parts of the program use.
    emit sigSettingsSaved(settings.host, settings.port, settings.path);
    return true;
}

void XSettings::restoreDefaults()
{
    settings.port = defaultPort;
    settings.host = defaultHost;
    // The password in force stays: a built-in password would let anyone who
    // knows the program into the settings.
    const QString inForce = OSettings().pswd;
    if (!inForce.isEmpty())
        settings.pswd = inForce;
    if (!saveCopy())
        return;
    settings.load();
    fillForm();
}

void XSettings::on_buttonBox_clicked(QAbstractButton *button)
{
    switch (ui->buttonBox->standardButton(button)) {
    case QDialogButtonBox::Save:
        if (saveCopy())
            hide();
        break;
    case QDialogButtonBox::Close:
        settings.load();
        fillForm();
        hide();
        break;
    case QDialogButtonBox::RestoreDefaults:
        restoreDefaults();
        break;
    default:
        break;
    }
}

void XSettings::on_btnClearNetWork_clicked()
{
    // The folder as typed: the reset is wanted for the folder the user sees.
    const QDir folder(ui->lePath->text());
    const QString answerPath = folder.filePath(XHttpTransport::storedAnswerName);
    QFile::remove(folder.filePath(XHttpTransport::taskIdName));
    QFile::remove(answerPath);
    qCritical() << answerPath;
}

void XSettings::on_btnSelectNonFiskalPrinter_clicked()
{
    QPrinter printer(QPrinter::PrinterResolution);
    printer.setPageSize(QPageSize(slipRollMm, QPageSize::Millimeter));
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    printer.setFullPage(true);
    qDebug() << Q_FUNC_INFO << settings.nonFiskalPrinterName << " format=" << settings.outFormat;

    if (settings.nonFiskalPrinterName.isEmpty()) {
        const auto printers = QPrinterInfo::availablePrinters();
        for (const QPrinterInfo &info : printers) {
            if (info.isDefault()) {
                settings.nonFiskalPrinterName = info.printerName();
                settings.outFormat = 0;
                break;
            }
        }
    }
    if (settings.outFormat == 0) {
        qDebug() << "Detect native format";
        printer.setOutputFormat(QPrinter::NativeFormat);
        printer.setOutputFileName(QString());
        printer.setPrinterName(settings.nonFiskalPrinterName);
    } else {
        qDebug() << "Detect PDF format";
        printer.setPrinterName(QString());
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(settings.nonFiskalPrinterName);
    }
    qDebug() << "IsValid" << printer.isValid();
    qDebug() << "Printer=" << printer.printerName();
    qDebug() << "File=" << printer.outputFileName();

    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const bool native = printer.outputFormat() == QPrinter::NativeFormat;
    settings.outFormat = native ? 0 : 1;
    settings.nonFiskalPrinterName = native ? printer.printerName() : printer.outputFileName();
    saveCopy();
}

void XSettings::on_btnClearHistory_clicked()
{
    emit sigClearHistory();
}

void XSettings::on_leTokenUser_editingFinished()
{
    settings.userToken = ui->leTokenUser->text();
    if (!settings.isLockURLs)
        return;
    // A locked installation names its register after the login's user.
    settings.frId = settings.userToken.split(QLatin1Char('@')).first();
    ui->leFRId->setText(settings.frId);
}

// One store per widget: the copy takes the value as shown, nothing more.
void XSettings::on_sbPort_editingFinished() { settings.port = ui->sbPort->value(); }
void XSettings::on_leHost_editingFinished() { settings.host = ui->leHost->text(); }
void XSettings::on_lePath_editingFinished() { settings.path = ui->lePath->text(); }
void XSettings::on_sbSections_editingFinished() { settings.sections = quint8(ui->sbSections->value()); }
void XSettings::on_lePswd_editingFinished() { settings.pswd = ui->lePswd->text(); }
void XSettings::on_cbUseWebAPI_clicked(bool checked) { settings.isUseWebAPI = checked; }
void XSettings::on_leHostTask_editingFinished() { settings.scriptTask = ui->leHostTask->text(); }
void XSettings::on_leHostAnswer_editingFinished() { settings.scriptAnswer = ui->leHostAnswer->text(); }
void XSettings::on_leFRId_editingFinished() { settings.frId = ui->leFRId->text(); }
void XSettings::on_cbTimeOut_editingFinished() { settings.timeOut = ui->cbTimeOut->value(); }
void XSettings::on_cbRequestInterval_valueChanged(int arg1) { settings.requestInterval = arg1; }
void XSettings::on_cbIsOldFR_clicked(bool checked) { settings.isOldFR = checked; }
void XSettings::on_cbAutoZReport_clicked(bool checked) { settings.isAutoZReport = checked; }
void XSettings::on_leDefSaleName_editingFinished() { settings.defSaleName = ui->leDefSaleName->text(); }
void XSettings::on_cbResHandShake_clicked(bool checked) { settings.isExtHandShake = checked; }
void XSettings::on_cbIsSingleApp_clicked(bool checked) { settings.isSingleApp = checked; }
void XSettings::on_leHostPriceList_editingFinished() { settings.scriptPriceList = ui->leHostPriceList->text(); }
void XSettings::on_leFtpUser_editingFinished() { settings.ftpUser = ui->leFtpUser->text(); }
void XSettings::on_leFtpPswd_editingFinished() { settings.ftpPswd = ui->leFtpPswd->text(); }
void XSettings::on_leService_editingFinished() { settings.ftpService = ui->leService->text(); }
void XSettings::on_cbUseFtp_clicked(bool checked) { settings.isUseFtp = checked; }
void XSettings::on_cbIsUseKkm_clicked(bool checked) { settings.isUseKkm = checked; }
void XSettings::on_cbIsUsePrinter_clicked(bool checked) { settings.isUsePrinter = checked; }
void XSettings::on_leHostLogin_editingFinished() { settings.loginScript = ui->leHostLogin->text(); }
void XSettings::on_leTokenPswd_editingFinished() { settings.pswdToken = ui->leTokenPswd->text(); }
void XSettings::on_cbIsControlFileNames_clicked(bool checked) { settings.isControlFileName = checked; }
