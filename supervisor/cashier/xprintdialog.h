#ifndef XPRINTDIALOG_H
#define XPRINTDIALOG_H

#include <QByteArray>
#include <QDialog>

#include <memory>

class QAction;

namespace Ui {
class XPrintDialog;
}

// The cashier's window for free-form receipts and the session operations.
// Every action becomes one task file in the task folder; the engine runs it
// like any other task, and this window sees nothing of the answers.
//
// Money is held in kopecks and quantities in thousandths, as integers stored
// in the table's cells; the table is the only store of positions.
class XPrintDialog : public QDialog
{
    Q_OBJECT
public:
    explicit XPrintDialog(QWidget *parent = nullptr);
    ~XPrintDialog() override;

private slots:
    void on_btnOpenSession_clicked();
    void on_btnAnnulate_clicked();
    void on_btnXReport_clicked();
    void on_btnCloseSession_clicked();
    void slotCreateActions();
    void slotAddNew();
    void on_btnAddSalePosition_clicked();
    void on_btnRemoveSalePosition_clicked();
    void on_btnCountUp_clicked();
    void on_btnCountDown_clicked();
    void on_cbNalogNone_clicked();
    void on_cbNalog10_clicked();
    void on_cbNalog18_clicked();
    void on_pushButton_clicked();
    void on_leKassirFIO_editingFinished();

private:
    void recalcTotals();
    void clearCheck();
    // False, after telling the cashier, when the task file was not written.
    bool writeFile(const QByteArray &text);

    QByteArray checkText() const;
    qint64 storedValue(int row, int column) const;
    void setStoredValue(int row, int column, qint64 value, const QString &text);
    qint64 vatOf(qint64 sum) const;
    int taxCode() const;
    void changeCount(qint64 delta);
    bool receiptFits(int row, qint64 price, qint64 count) const;
    void refuseOverLimit();

    std::unique_ptr<Ui::XPrintDialog> ui;
    QAction *addPositionAction = nullptr;
    QAction *removePositionAction = nullptr;
};

#endif // XPRINTDIALOG_H
