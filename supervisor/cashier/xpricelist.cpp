#include "xpricelist.h"

#include "osettings.h"
#include "qxmlguard.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QDomNodeList>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>

namespace {

const QString kPriceError = QStringLiteral("Ошибка в полученном прайсе");
// Groups may nest in one another; no goods tree comes near this depth, and
// it is far from where the parser, descending once per level, would run out
// of stack.
constexpr int kMaxPriceListDepth = 1024;
const QString kStoreError =
    QStringLiteral("Не могу подключиться к локальной базе чеков! Проверьте доступ.");

// Ids are 32-bit signed numbers in the document; anything else counts as 0.
qint64 idAttribute(const QDomElement &element, const QString &name)
{
    bool ok = false;
    const qint32 value = element.attribute(name).toInt(&ok, 10);
    return ok ? value : 0;
}

// The price is written with a point whatever the user's locale; QString
// reads it so, and a comma makes it unreadable, hence 0.
double priceAttribute(const QDomElement &element)
{
    bool ok = false;
    const double value = element.attribute(QStringLiteral("price")).toDouble(&ok);
    return ok ? value : 0;
}

// A name no other connection of this program holds, even when two objects
// are made within one millisecond.
QString newConnectionName()
{
    qint64 stamp = QDateTime::currentMSecsSinceEpoch();
    while (QSqlDatabase::contains(QStringLiteral("PRICELIST%1").arg(stamp)))
        ++stamp;
    return QStringLiteral("PRICELIST%1").arg(stamp);
}

} // namespace

XPriceList::XPriceList(QObject *parent)
    : QObject(parent)
{
    connect(&downloader, &FileDownloader::sigDownloadDone, this, &XPriceList::slotPListWebDone);
}

XPriceList::~XPriceList()
{
    if (!db.isValid())
        return;
    const QString name = db.connectionName();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

QString XPriceList::storeFolder()
{
    return QDir(QDir::homePath()).filePath(QStringLiteral("Dravik2/Supervisor"));
}

QString XPriceList::storePath()
{
    return QDir(storeFolder()).filePath(QStringLiteral("pricelist.sqlite"));
}

void XPriceList::loadPriceList()
{
    const OSettings settings;
    QUrlQuery item;
    item.addQueryItem(QStringLiteral("kkm_id"), settings.frId);
    // The encoder leaves "+" alone, which the server would read as a blank.
    const QString added =
        item.toString(QUrl::FullyEncoded).replace(QLatin1Char('+'), QLatin1String("%2B"));
    // An address may name its shop or its price list in a query of its own:
    // that query stays as written, and the register's id comes after it.
    QUrl url(settings.scriptPriceList);
    const QString own = url.query(QUrl::FullyEncoded);
    url.setQuery(own.isEmpty() ? added : own + QLatin1Char('&') + added);
    downloader.slotStartDownload(url);
}

void XPriceList::connectDB_Local()
{
    if (db.isOpen())
        return;
    if (!db.isValid())
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), newConnectionName());
    QDir().mkpath(storeFolder());
    db.setDatabaseName(storePath());
    if (!db.open()) {
        emit sigErrorMessage(kStoreError);
        qCritical() << "Не могу подключиться к локальной базе данных чеков!" << db.lastError().text();
        return;
    }
    // No "journal_mode = MEMORY": a crash in the middle of a rebuild would
    // leave a corrupt file behind, where the journal on disk rolls it back.
    QSqlQuery(db).exec(QStringLiteral("PRAGMA synchronous = OFF"));
    createTables();
}

bool XPriceList::createTables()
{
    if (!db.isOpen())
        return false;
    qDebug() << "Create table groups";
    bool created = true;
    for (const QString &statement :
         {QStringLiteral("CREATE TABLE IF NOT EXISTS groups(id       INTEGER PRIMARY KEY "
                         "AUTOINCREMENT,ext_id  integer,title text);"),
          QStringLiteral("CREATE TABLE IF NOT EXISTS items(id       INTEGER PRIMARY KEY "
                         "AUTOINCREMENT,ext_id  integer,grp_id  integer,article text,title "
                         "text,price real);")}) {
        QSqlQuery query(db);
        if (!query.exec(statement)) {
            qCritical() << "Не могу создать таблицу в локальной базе данных!" << query.lastError().text();
            created = false;
        }
    }
    return created;
}

bool XPriceList::clearPriceList()
{
    connectDB_Local();
    QSqlQuery query(db);
    const bool dropped = query.exec(QStringLiteral("DROP TABLE IF EXISTS groups;"))
        && query.exec(QStringLiteral("DROP TABLE IF EXISTS items;"));
    return createTables() && dropped;
}

bool XPriceList::addGroupItem(quint64 ext_id, QString title)
{
    connectDB_Local();
    if (!db.isOpen())
        return false;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("INSERT INTO groups (ext_id, title) VALUES (:_ext_id, :_title)"));
    // Bound signed: the id is a signed number widened to 64 bits, and an
    // unsigned value past the signed range would not come back as it went.
    query.bindValue(QStringLiteral(":_ext_id"), static_cast<qint64>(ext_id));
    query.bindValue(QStringLiteral(":_title"), title);
    if (query.exec())
        return true;
    qDebug() << Q_FUNC_INFO << "Ошибка добавления группы товаров в справочник.";
    qDebug() << Q_FUNC_INFO << query.lastError().text();
    return false;
}

bool XPriceList::addItem(quint64 ext_id, quint64 grp_id, QString article, QString title, qreal price)
{
    connectDB_Local();
    if (!db.isOpen())
        return false;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("INSERT INTO items (ext_id, grp_id, article, title, price) "
                                 "VALUES (:_ext_id, :_grp_id, :_article, :_title, :_price)"));
    query.bindValue(QStringLiteral(":_ext_id"), static_cast<qint64>(ext_id));
    query.bindValue(QStringLiteral(":_grp_id"), static_cast<qint64>(grp_id));
    query.bindValue(QStringLiteral(":_article"), article);
    query.bindValue(QStringLiteral(":_title"), title);
    query.bindValue(QStringLiteral(":_price"), static_cast<double>(price));
    if (query.exec())
        return true;
    qDebug() << Q_FUNC_INFO << "Ошибка добавления товара в справочник.";
    qDebug() << Q_FUNC_INFO << query.lastError().text();
    return false;
}

QList<XPriceList::sGroups> XPriceList::getGroups()
{
    QList<sGroups> groups;
    connectDB_Local();
    if (!db.isOpen())
        return groups;
    // Rows in the order of the document they came from.
    QSqlQuery query(db);
    query.exec(QStringLiteral("SELECT ext_id, title FROM groups ORDER BY id"));
    while (query.next())
        groups.append({query.value(0).toInt(), query.value(1).toString()});
    return groups;
}

QList<XPriceList::sItems> XPriceList::getItems(qint64 grp_id)
{
    QList<sItems> items;
    connectDB_Local();
    if (!db.isOpen())
        return items;
    QSqlQuery query(db);
    if (grp_id == -1) {
        query.exec(QStringLiteral("SELECT ext_id, article, title, price FROM items ORDER BY id"));
    } else {
        query.prepare(QStringLiteral(
            "SELECT ext_id, article, title, price FROM items WHERE grp_id=:grp_id ORDER BY id"));
        query.bindValue(QStringLiteral(":grp_id"), grp_id);
        query.exec();
    }
    while (query.next())
        items.append({query.value(0).toInt(), query.value(1).toString(), query.value(2).toString(),
                      query.value(3).toDouble()});
    return items;
}

void XPriceList::slotPListWebDone(QByteArray data)
{
    qDebug() << Q_FUNC_INFO << data;

    QDomDocument document;
    if (!QXmlGuard::setContent(&document, data, kMaxPriceListDepth).acceptable()) {
        qCritical() << kPriceError;
        emit sigErrorMessage(kPriceError);
        return;
    }
    // Each section is looked for only where the format puts it.
    const QDomElement priceList = document.documentElement().firstChildElement(QStringLiteral("PriceList"));
    const QDomElement groups = priceList.firstChildElement(QStringLiteral("Groups"));
    const QDomElement saleItems = priceList.firstChildElement(QStringLiteral("SaleItems"));
    const char *missing = priceList.isNull() ? "PriceList"
        : groups.isNull()                    ? "Groups"
        : saleItems.isNull()                 ? "SaleItems"
                                             : nullptr;
    if (missing) {
        qCritical() << "Ошибка формата прайса. Нет секции" << missing;
        emit sigErrorMessage(kPriceError);
        return;
    }

    connectDB_Local();
    if (!db.isOpen())
        return;
    if (!rebuild(groups, saleItems)) {
        emit sigErrorMessage(kStoreError);
        return;
    }
    emit sigErrorMessage(QStringLiteral("Прайс-лист успешно обновлен"));
}

// The whole rebuild is one transaction: either the new list is in the store,
// or (store locked, disk full) the old one stays as it was.
bool XPriceList::rebuild(const QDomElement &groups, const QDomElement &saleItems)
{
    bool done = db.transaction() && clearPriceList();

    const QDomNodeList groupItems = groups.elementsByTagName(QStringLiteral("GroupItem"));
    for (int i = 0; done && i < groupItems.size(); ++i) {
        const QDomElement group = groupItems.at(i).toElement();
        done = addGroupItem(idAttribute(group, QStringLiteral("id")),
                            group.attribute(QStringLiteral("title")));
    }

    const QDomNodeList items = saleItems.elementsByTagName(QStringLiteral("Item"));
    for (int i = 0; done && i < items.size(); ++i) {
        const QDomElement item = items.at(i).toElement();
        done = addItem(idAttribute(item, QStringLiteral("id")),
                       idAttribute(item, QStringLiteral("groupId")),
                       item.attribute(QStringLiteral("article")),
                       item.attribute(QStringLiteral("title")), priceAttribute(item));
    }

    if (done && db.commit())
        return true;
    qCritical() << "Не могу обновить прайс-лист в локальной базе данных!" << db.lastError().text();
    db.rollback();
    return false;
}
