#ifndef XCOMMANDSDIALOG_H
#define XCOMMANDSDIALOG_H

#include <QByteArray>
#include <QDialog>
#include <QString>
#include <QStringList>

#include <memory>

class QLineEdit;

namespace Ui {
class XCommandsDialog;
}

// The driver test: every device command can be tried from here, one button a
// command. A press writes one task file into the shared task folder for the
// engine to run like any other task, and shows the task's text; the dialog
// itself never talks to the core and shows no answer.
class XCommandsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit XCommandsDialog(QWidget *parent = nullptr);
    ~XCommandsDialog() override;

    // The largest picture file that goes into a task: the whole file travels
    // as one Base64 field of one task line.
    static constexpr qint64 maxImageFileSize = 1024 * 1024;

private slots:
    void writeFile(QByteArray data);
    void on_btnSelectImage_clicked();

    void on_btnOpenSaleCheck_clicked();
    void on_btnOpenReturnSaleCheck_clicked();
    void on_btnSale_clicked();
    void on_btnPayCheck_clicked();
    void on_btnBreakCheck_clicked();
    void on_pushButton_clicked();
    void on_btnXReport_clicked();
    void on_btnZReport_clicked();
    void on_btnSectionReport_clicked();
    void on_btnOpenSession_clicked();
    void on_btnOpenSessionFN_clicked();
    void on_btnGetNumDocs_clicked();
    void on_btnPrintTextNormal_clicked();
    void on_btnPrintTextBold_clicked();
    void on_btnPrintTextFont_clicked();
    void on_btnPrintTexMulti_clicked();
    void on_btnPrintTexMulti_ControlList_clicked();
    void on_btnLoadImageToFR_clicked();
    void on_btnPrintImage_clicked();
    void on_btnCutCheck_clicked();
    void on_btnFeedDocument_clicked();
    void on_btnOpenCashBox_clicked();
    void on_btnPrintCheckCopy_clicked();
    void on_btnContinuePrint_clicked();
    void on_btnCorCheck_clicked();
    void on_btnGetFM_clicked();
    void on_btnPrintClishe_clicked();
    void on_btnPrintReklama_clicked();

private:
    // Writes the command code and its fields, each followed by ";".
    void writeCommand(const QStringList &codeAndFields);
    void writeMultiLineText(const QString &documentType);
    void showProblem(const QString &text);

    std::unique_ptr<Ui::XCommandsDialog> ui;
    QString imageFileName;
};

#endif // XCOMMANDSDIALOG_H
