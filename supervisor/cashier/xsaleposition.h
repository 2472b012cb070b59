#ifndef XSALEPOSITION_H
#define XSALEPOSITION_H

#include "xpricelist.h"

#include <QDialog>
#include <QString>

#include <memory>

class QListWidgetItem;

namespace Ui {
class XSalePosition;
}

// The goods picker: one position of a free-form receipt, chosen from the
// local price list or typed. Accepted only through "Внести" (or Enter).
class XSalePosition : public QDialog
{
    Q_OBJECT
public:
    struct sSalePosition
    {
        QString title;
        qint64 price = 0;    // kopecks
        QString priceText;   // as the price field shows it
        qint64 count = 0;    // thousandths
        QString countText;   // as the quantity field shows it
    };

    explicit XSalePosition(QWidget *parent = nullptr);
    ~XSalePosition() override;

    void fillGroups();
    sSalePosition getSalePosition() const;

private slots:
    void on_btnAdd_clicked();
    void on_cbGroup_currentIndexChanged(int index);
    void on_lwItems_itemClicked(QListWidgetItem *item);

private:
    std::unique_ptr<Ui::XSalePosition> ui;
    XPriceList priceList;
};

#endif // XSALEPOSITION_H
