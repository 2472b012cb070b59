/*
 * Support for the cashier tests. A fixture gives each case its own home and working folder, and
 * hands over one at a time the task files a window writes to the exchange folder. Free functions
 * read the price-list store back as text rows, build price-list documents and drive the goods
 * picker.
 */
#include "cashierfixture.h"

#include "xpricelist.h"

#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>

CashierFixture::CashierFixture() : folder(std::make_unique<WebTestFolder>()) {}

QStringList CashierFixture::taskFiles() const
{
    // Files are sorted by name, so the order is that of the names.
    return QDir(folder->exchangePath())
        .entryList({QStringLiteral("checkManual-*.txt")}, QDir::Files, QDir::Name);
}

QByteArray CashierFixture::takeTaskFile()
{
    const QStringList names = taskFiles();
    // With zero or several files the result is empty and no file is removed, so a stray file fails
    // the caller's check instead of being taken.
    if (names.size() != 1)
        return QByteArray();
    const QByteArray content = folder->read(names.first());
    // Removing the file means the next call sees only files written after this one.
    QFile::remove(folder->exchangeFile(names.first()));
    return content;
}

namespace {

QStringList storedRows(const QString &statement)
{
    QStringList rows;
    {
        // The connection and its query live in this inner block so that both are gone before
        // removeDatabase is called.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("test-reader"));
        db.setDatabaseName(XPriceList::storePath());
        // If the store will not open, the result is an empty list.
        if (db.open()) {
            QSqlQuery query(db);
            query.exec(statement);
            while (query.next()) {
                QStringList fields;
                for (int i = 0; i < query.record().count(); ++i)
                    fields << query.value(i).toString();
                // Each row becomes its columns joined by '|', e.g. "11|1|Б-1|Батон|45.5".
                rows << fields.join(QLatin1Char('|'));
            }
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("test-reader"));
    return rows;
}

} // namespace

QStringList storedGroups()
{
    return storedRows(QStringLiteral("SELECT ext_id, title FROM groups ORDER BY id"));
}

QStringList storedItems()
{
    return storedRows(
        QStringLiteral("SELECT ext_id, grp_id, article, title, price FROM items ORDER BY id"));
}

QByteArray priceListDocument(const QString &groups, const QString &items)
{
    // Both parts go into one arg call, so a "%2" inside the groups text is not replaced by the
    // items.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Document><PriceList>"
                          "<Groups>%1</Groups><SaleItems>%2</SaleItems></PriceList></Document>")
        .arg(groups, items)
        .toUtf8();
}

void fillPicker(QWidget &picker, const QString &title, double price, double count)
{
    picker.findChild<QLineEdit *>(QStringLiteral("leTitle"))->setText(title);
    picker.findChild<QDoubleSpinBox *>(QStringLiteral("vPrice"))->setValue(price);
    picker.findChild<QDoubleSpinBox *>(QStringLiteral("vCount"))->setValue(count);
    picker.findChild<QPushButton *>(QStringLiteral("btnAdd"))->click();
}
