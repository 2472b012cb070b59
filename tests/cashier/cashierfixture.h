#ifndef CASHIERFIXTURE_H
#define CASHIERFIXTURE_H

#include "testhome.h"
#include "webtestfolder.h"

#include <QString>
#include <QStringList>

#include <memory>

class QWidget;

// One case's world: a home folder of its own (the price list's store lies
// under it) and a working folder with "nordel.gui.ini" and the task folder.
class CashierFixture
{
public:
    CashierFixture();

    bool isValid() const { return home.isValid() && folder && folder->isValid(); }
    QString homePath() const { return home.homePath(); }
    WebTestFolder &work() { return *folder; }

    // The names of the receipt window's task files, oldest first.
    QStringList taskFiles() const;
    // The one task file written since the last call, read and removed; empty
    // when there was not exactly one.
    QByteArray takeTaskFile();

private:
    TestHome home;
    std::unique_ptr<WebTestFolder> folder;
};

// The rows of the price list's store, read through a connection of the
// test's own: "ext_id|title" and "ext_id|grp_id|article|title|price".
QStringList storedGroups();
QStringList storedItems();

// A price-list document with the given inner parts of "Groups" and
// "SaleItems".
QByteArray priceListDocument(const QString &groups, const QString &items);

// Types a position into the goods picker and adds it, as the cashier does.
void fillPicker(QWidget &picker, const QString &title, double price, double count);

#endif // CASHIERFIXTURE_H
