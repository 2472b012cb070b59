#include "xsaleposition.h"
#include "ui_xsaleposition.h"

#include "osettings.h"
#include "xtaskfields.h"

#include <QListWidgetItem>

XSalePosition::XSalePosition(QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::XSalePosition>())
{
    ui->setupUi(this);

    const OSettings settings;
    ui->leTitle->setText(settings.defSaleName);
    ui->leTitle->end(false);

    // Goods records travel in the list's item data.
    qRegisterMetaType<XPriceList::sGroups>("XPriceList::sGroups");
    qRegisterMetaType<XPriceList::sItems>("XPriceList::sItems");

    fillGroups();
}

XSalePosition::~XSalePosition() = default;

void XSalePosition::fillGroups()
{
    ui->cbGroup->clear();
    const QList<XPriceList::sGroups> groups = priceList.getGroups();
    for (const XPriceList::sGroups &group : groups)
        ui->cbGroup->addItem(group.title, group.ext_id);
    on_cbGroup_currentIndexChanged(0);

    // Without a price list the picker is a plain entry form.
    if (groups.isEmpty()) {
        ui->cbGroup->hide();
        ui->lwItems->hide();
        ui->leTitle->setFocus();
    }
}

void XSalePosition::on_cbGroup_currentIndexChanged(int)
{
    ui->lwItems->clear();
    const qint64 group = ui->cbGroup->currentData().toLongLong();
    const QList<XPriceList::sItems> items = priceList.getItems(group);
    for (const XPriceList::sItems &goods : items) {
        auto *line = new QListWidgetItem(QStringLiteral("%1 | %2 руб.")
                                             .arg(goods.title, QString::number(goods.price, 'g', 6)),
                                         ui->lwItems);
        line->setData(Qt::UserRole, QVariant::fromValue(goods));
    }
}

// Only a click fills the fields: running through the list with the keys
// must not overwrite what the cashier has typed.
void XSalePosition::on_lwItems_itemClicked(QListWidgetItem *item)
{
    const auto goods = item->data(Qt::UserRole).value<XPriceList::sItems>();
    ui->leTitle->setText(goods.title);
    ui->vPrice->setValue(goods.price);
}

void XSalePosition::on_btnAdd_clicked()
{
    accept();
}

// The numbers come from the values the fields hold, not from their texts: a
// typed "1.5" is 1.5 before the field has written it as "1.500".
XSalePosition::sSalePosition XSalePosition::getSalePosition() const
{
    sSalePosition position;
    position.title = ui->leTitle->text();
    position.price = qRound64(ui->vPrice->value() * XTaskFields::moneyScale);
    position.priceText = ui->vPrice->textFromValue(ui->vPrice->value());
    position.count = qRound64(ui->vCount->value() * XTaskFields::quantityScale);
    position.countText = ui->vCount->textFromValue(ui->vCount->value());
    return position;
}
