#include "xprintdialog.h"
#include "ui_xprintdialog.h"

#include "adminpasswordprompt.h"
#include "osettings.h"
#include "problembox.h"
#include "taskfilewriter.h"
#include "xsaleposition.h"
#include "xtaskfields.h"

#include <QAction>
#include <QDebug>
#include <QDir>
#include <QMessageBox>
#include <QSignalBlocker>

#include <limits>

namespace {

enum Column { Title, Price, Count, Vat, Sum };

constexpr int kSections = 10;
constexpr qint64 kUnit = XTaskFields::quantityScale;
// The register and the engine read every amount of a task as a signed
// 32-bit number: past it a receipt would print another sum.
constexpr qint64 kMaxAmount = std::numeric_limits<qint32>::max();

// A whole number of hundredths or thousandths written with a point, from
// its digits, so that no rounding of a float can change a kopeck.
QString fixedPoint(qint64 value, int decimals)
{
    qint64 scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    return QStringLiteral("%1.%2").arg(value / scale).arg(value % scale, decimals, 10, QLatin1Char('0'));
}

// Truncated, as the register computes it.
qint64 rowSum(qint64 price, qint64 count)
{
    return count * price / kUnit;
}

} // namespace

XPrintDialog::XPrintDialog(QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::XPrintDialog>())
{
    ui->setupUi(this);
    const int widths[] = {400, 150, 100, 150, 150};
    for (int column = 0; column < 5; ++column)
        ui->tblData->setColumnWidth(column, widths[column]);

    slotCreateActions();

    ui->cbSections->clear();
    for (int section = 1; section <= kSections; ++section)
        ui->cbSections->addItem(QStringLiteral("Отдел %1").arg(section), section);

    const OSettings settings;
    ui->leKassirFIO->setText(settings.kassirFIO);
}

XPrintDialog::~XPrintDialog() = default;

void XPrintDialog::slotCreateActions()
{
    // Insert anywhere in the window opens the picker.
    addPositionAction = new QAction(this);
    addPositionAction->setShortcut(Qt::Key_Insert);
    connect(addPositionAction, &QAction::triggered, this, &XPrintDialog::slotAddNew);
    ui->tblData->addAction(addPositionAction);
    addAction(addPositionAction);

    // Del removes the current row, as the remove button says; a text field
    // with the focus keeps the key for itself.
    removePositionAction = new QAction(this);
    removePositionAction->setShortcut(QKeySequence::Delete);
    connect(removePositionAction, &QAction::triggered, this,
            &XPrintDialog::on_btnRemoveSalePosition_clicked);
    addAction(removePositionAction);
}

void XPrintDialog::on_btnAddSalePosition_clicked()
{
    slotAddNew();
}

void XPrintDialog::slotAddNew()
{
    XSalePosition picker;
    if (picker.exec() != QDialog::Accepted)
        return;
    const XSalePosition::sSalePosition position = picker.getSalePosition();

    const int row = ui->tblData->rowCount();
    if (!receiptFits(row, position.price, position.count)) {
        refuseOverLimit();
        return;
    }
    ui->tblData->insertRow(row);
    ui->tblData->setItem(row, Title, new QTableWidgetItem(position.title));
    setStoredValue(row, Price, position.price, position.priceText);
    setStoredValue(row, Count, position.count, position.countText);
    ui->tblData->setCurrentCell(row, Count);
    recalcTotals();
}

void XPrintDialog::on_btnRemoveSalePosition_clicked()
{
    const int row = ui->tblData->currentRow();
    if (row >= 0)
        ui->tblData->removeRow(row);
    recalcTotals();
}

void XPrintDialog::on_btnCountUp_clicked()
{
    changeCount(kUnit);
}

// A quantity never goes down to nothing: a row to drop is removed instead.
void XPrintDialog::on_btnCountDown_clicked()
{
    changeCount(-kUnit);
}

void XPrintDialog::changeCount(qint64 delta)
{
    const int row = ui->tblData->currentRow();
    if (row < 0)
        return;
    const qint64 count = storedValue(row, Count);
    const qint64 changed = (delta < 0 && count <= kUnit) ? count : count + delta;
    if (!receiptFits(row, storedValue(row, Price), changed)) {
        refuseOverLimit();
        return;
    }
    setStoredValue(row, Count, changed, fixedPoint(changed, 3));
    recalcTotals();
}

// Whether every amount of the receipt stays in range with `count` at `row`
// (a row about to be added when `row` is past the last one).
bool XPrintDialog::receiptFits(int row, qint64 price, qint64 count) const
{
    if (price > kMaxAmount || count > kMaxAmount)
        return false;
    qint64 total = 0;
    const int rows = qMax(ui->tblData->rowCount(), row + 1);
    for (int r = 0; r < rows; ++r) {
        const qint64 sum = r == row ? rowSum(price, count)
                                    : rowSum(storedValue(r, Price), storedValue(r, Count));
        total += sum;
        if (sum > kMaxAmount || total > kMaxAmount)
            return false;
    }
    return true;
}

void XPrintDialog::refuseOverLimit()
{
    QMessageBox::warning(this, windowTitle(),
                         QStringLiteral("Сумма или количество больше допустимого "
                                        "(не более 21474836.47 руб. и 2147483.647 ед.): "
                                        "изменение не принято."));
}

void XPrintDialog::on_cbNalogNone_clicked()
{
    recalcTotals();
}

void XPrintDialog::on_cbNalog10_clicked()
{
    recalcTotals();
}

void XPrintDialog::on_cbNalog18_clicked()
{
    recalcTotals();
}

qint64 XPrintDialog::vatOf(qint64 sum) const
{
    if (ui->cbNalog18->isChecked())
        return sum * 18 / 118;
    if (ui->cbNalog10->isChecked())
        return sum * 10 / 110;
    return 0;
}

int XPrintDialog::taxCode() const
{
    if (ui->cbNalog18->isChecked())
        return 1;
    if (ui->cbNalog10->isChecked())
        return 2;
    return 0;
}

void XPrintDialog::recalcTotals()
{
    qint64 total = 0;
    for (int row = 0; row < ui->tblData->rowCount(); ++row) {
        const qint64 price = storedValue(row, Price);
        const qint64 count = storedValue(row, Count);
        const qint64 sum = rowSum(price, count);
        qDebug() << "PriceMDE=" << price;
        qDebug() << "CountMDE=" << count;
        qDebug() << "total_mde=" << sum;
        const qint64 vat = vatOf(sum);
        setStoredValue(row, Vat, vat, fixedPoint(vat, 2));
        setStoredValue(row, Sum, sum, fixedPoint(sum, 2));
        total += sum;
    }
    ui->lblSummTotal->setText(fixedPoint(total, 2));
}

qint64 XPrintDialog::storedValue(int row, int column) const
{
    const QTableWidgetItem *cell = ui->tblData->item(row, column);
    return cell ? cell->data(Qt::UserRole).toLongLong() : 0;
}

void XPrintDialog::setStoredValue(int row, int column, qint64 value, const QString &text)
{
    QTableWidgetItem *cell = ui->tblData->item(row, column);
    if (!cell) {
        cell = new QTableWidgetItem;
        ui->tblData->setItem(row, column, cell);
    }
    cell->setText(text);
    cell->setData(Qt::UserRole, value);
}

// Free texts go in with ";" and line ends made harmless: a goods name must
// not add a field or a command to the task.
QByteArray XPrintDialog::checkText() const
{
    const int type = (ui->rbBuy->isChecked() ? 2 : 0) + (ui->cbReturnCheck->isChecked() ? 1 : 0);
    const QString cashier = XTaskFields::freeText(ui->leKassirFIO->text());
    QString text = QStringLiteral("b;%1;").arg(type) + cashier + QStringLiteral(";\n");

    const QString tail = QStringLiteral(";%1;%2;\n").arg(taxCode()).arg(ui->cbSections->currentData().toInt());
    qint64 total = 0;
    for (int row = 0; row < ui->tblData->rowCount(); ++row) {
        const QTableWidgetItem *title = ui->tblData->item(row, Title);
        text += QStringLiteral("smde;") + XTaskFields::freeText(title ? title->text() : QString())
            + QStringLiteral(";%1;%2").arg(storedValue(row, Price)).arg(storedValue(row, Count)) + tail;
        total += storedValue(row, Sum);
    }

    if (!ui->leSalersAdr->text().isEmpty()) {
        // The register counts the length in characters of the text it gets.
        const QString contact = XTaskFields::freeText(ui->leSalersAdr->text());
        text += QStringLiteral("set_tlv;1008;%1;").arg(contact.size()) + contact + QStringLiteral(";\n");
    }
    text += QStringLiteral("tmde;%1;%2;\n").arg(total).arg(ui->rbCard->isChecked() ? 1 : 0);
    return text.toUtf8();
}

void XPrintDialog::on_pushButton_clicked()
{
    if (writeFile(checkText()))
        clearCheck();
}

// The receipt-wide choices stay for the next receipt; the return box does
// not, so that a return is never printed by mistake after one.
void XPrintDialog::clearCheck()
{
    ui->tblData->setRowCount(0);
    ui->lblSummTotal->clear();
    ui->cbReturnCheck->setChecked(false);
    recalcTotals();
}

void XPrintDialog::on_btnOpenSession_clicked()
{
    writeFile(QByteArrayLiteral("open_session;"));
}

void XPrintDialog::on_btnAnnulate_clicked()
{
    if (!writeFile(QByteArrayLiteral("g;")))
        return;
    ui->tblData->setRowCount(0);
    recalcTotals();
}

void XPrintDialog::on_btnXReport_clicked()
{
    writeFile(QByteArrayLiteral("x;\nrep_sections"));
}

void XPrintDialog::on_btnCloseSession_clicked()
{
    if (checkAdminPassword(this))
        writeFile(QByteArrayLiteral("z;"));
}

void XPrintDialog::on_leKassirFIO_editingFinished()
{
    OSettings settings;
    settings.kassirFIO = ui->leKassirFIO->text();
    if (settings.save())
        return;
    // The box takes the focus from the field, which would end the entry
    // again and tell the same failure once more.
    const QSignalBlocker quiet(ui->leKassirFIO);
    showSettingsNotSaved(this);
}

bool XPrintDialog::writeFile(const QByteArray &text)
{
    const OSettings settings;
    if (!TaskFileWriter::writeUnique(settings.path, QStringLiteral("checkManual-"),
                                     QStringLiteral(".txt"), text)
             .isEmpty())
        return true;
    showProblemBox(this, QStringLiteral("Не удалось записать задание в папку %1")
                             .arg(QDir::toNativeSeparators(settings.path)));
    return false;
}
