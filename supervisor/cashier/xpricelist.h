#ifndef XPRICELIST_H
#define XPRICELIST_H

#include "filedownloader.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSqlDatabase>
#include <QString>

class QDomElement;

// The local catalogue of goods for the goods picker: downloaded as one XML
// document from [WebAPI] scriptPriceList and kept in "pricelist.sqlite",
// which each good download replaces as a whole. Every object works on the
// file through a connection of its own.
class XPriceList : public QObject
{
    Q_OBJECT
public:
    struct sGroups
    {
        qint64 ext_id = 0;
        QString title;
    };

    struct sItems
    {
        qint64 ext_id = 0;
        QString article;
        QString title;
        double price = 0;
    };

    explicit XPriceList(QObject *parent = nullptr);
    ~XPriceList() override;

    // The folder and the file of the store.
    static QString storeFolder();
    static QString storePath();

    // Both false when a table could not be made.
    bool createTables();
    bool clearPriceList();
    // False when the row was not stored.
    bool addGroupItem(quint64 ext_id, QString title);
    bool addItem(quint64 ext_id, quint64 grp_id, QString article, QString title, qreal price);
    QList<sGroups> getGroups();
    // -1 gives every goods row.
    QList<sItems> getItems(qint64 grp_id);

signals:
    // Every text for the user: failures and the success notice.
    void sigErrorMessage(QString text);

public slots:
    void loadPriceList();
    void slotPListWebDone(QByteArray data);
    void connectDB_Local();

private:
    bool rebuild(const QDomElement &groups, const QDomElement &saleItems);

    FileDownloader downloader;
    QSqlDatabase db;
};

Q_DECLARE_METATYPE(XPriceList::sGroups)
Q_DECLARE_METATYPE(XPriceList::sItems)

#endif // XPRICELIST_H
