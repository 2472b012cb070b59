/*
 * Tests of XPriceList against a local web server that settings point it at. Each case gets a fresh
 * home and working folder and a reset server; load triggers a download and collects the notices
 * sent on sigErrorMessage. The store is then read back through a separate connection to check what
 * a good list replaced and what a refused one left alone. Further cases cover nesting depth, query
 * encoding, an unreachable server, a locked or unopenable store, and the connections each object
 * owns.
 */
#include "cashierfixture.h"
#include "hostilexml.h"
#include "smallstack.h"
#include "webtestserver.h"
#include "xpricelist.h"

#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QUrlQuery>
#include <QtTest>

#include <memory>

namespace {

// The notice texts are compared verbatim with what the class emits.
const QString kPriceError = QStringLiteral("Ошибка в полученном прайсе");
const QString kStoreError =
    QStringLiteral("Не могу подключиться к локальной базе чеков! Проверьте доступ.");
const QString kUpdated = QStringLiteral("Прайс-лист успешно обновлен");

// The list in the store before each download, so that a refused one can be
// seen to leave it alone.
const QByteArray kOldList = priceListDocument(
    QStringLiteral("<GroupItem id=\"9\" title=\"Старая\"/>"),
    QStringLiteral("<Item id=\"90\" groupId=\"9\" article=\"A0\" title=\"Прежний\" price=\"1.5\"/>"));
// Rows as storedGroups and storedItems give them for kOldList.
const QStringList kOldGroups{QStringLiteral("9|Старая")};
const QStringList kOldItems{QStringLiteral("90|9|A0|Прежний|1.5")};
// Groups may nest in one another: the list takes deeper nesting than any
// other document.
constexpr int kPriceListDepthLimit = 1024;

// The first argument of each emission, in the order they came.
QStringList texts(const QSignalSpy &spy)
{
    QStringList list;
    for (const QList<QVariant> &call : spy)
        list << call.at(0).toString();
    return list;
}

} // namespace

class TestXPriceList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void download_data();
    void download();
    void nestedList_data();
    void nestedList();
    void unreachableServer();
    void queryValueEncoded();
    void ownQueryKept_data();
    void ownQueryKept();
    void groupsAndItemsQueried();
    void lockedStoreKeepsOldList();
    void storeThatCannotBeOpened();
    void connectionsPerObject();

private:
    // Loads the list through the server and waits for the one notice.
    QStringList load(XPriceList &list);

    // The server runs for the whole run; the fixture is rebuilt for each case.
    std::unique_ptr<WebTestServer> server;
    std::unique_ptr<CashierFixture> fixture;
};

void TestXPriceList::initTestCase()
{
    server = std::make_unique<WebTestServer>();
    QVERIFY(server->isRunning());
}

void TestXPriceList::init()
{
    // Each case starts from a reset server, with the price-list address pointing at its /price
    // route.
    server->reset();
    fixture = std::make_unique<CashierFixture>();
    QVERIFY(fixture->isValid());
    fixture->work().changeSettings([this](OSettings &settings) {
        settings.scriptPriceList = server->url(QStringLiteral("/price"));
    });
}

void TestXPriceList::cleanup()
{
    fixture.reset();
}

QStringList TestXPriceList::load(XPriceList &list)
{
    // The spy is attached before loadPriceList, so a notice emitted during the call itself is
    // still caught.
    QSignalSpy spy(&list, &XPriceList::sigErrorMessage);
    list.loadPriceList();
    // The store's busy wait comes on top of the exchange.
    if (!spy.wait(20000))
        return {};
    QTest::qWait(100); // a second notice would be a fault
    return texts(spy);
}

void TestXPriceList::download_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QStringList>("groups");
    QTest::addColumn<QStringList>("items");

    // The "&amp;" comes back as "&", and an empty article is stored empty. Items keep document
    // order (11, 21, 12), not ext_id order.
    QTest::newRow("good list") << 200
        << priceListDocument(
               QStringLiteral("<GroupItem id=\"1\" title=\"Хлеб\"/><GroupItem id=\"2\" title=\"Молоко\"/>"),
               QStringLiteral("<Item id=\"11\" groupId=\"1\" article=\"Б-1\" title=\"Батон\" price=\"45.5\"/>"
                              "<Item id=\"21\" groupId=\"2\" article=\"\" title=\"Кефир &amp; йогурт\" price=\"80\"/>"
                              "<Item id=\"12\" groupId=\"1\" article=\"Б-2\" title=\"Бородинский\" price=\"61.25\"/>"))
        << kUpdated
        << QStringList{QStringLiteral("1|Хлеб"), QStringLiteral("2|Молоко")}
        << QStringList{QStringLiteral("11|1|Б-1|Батон|45.5"), QStringLiteral("21|2||Кефир & йогурт|80"),
                       QStringLiteral("12|1|Б-2|Бородинский|61.25")};
    // Groups and items are found under any wrapper element and inside other groups. A missing
    // article is stored as empty.
    QTest::newRow("entries at any depth") << 200
        << priceListDocument(
               QStringLiteral("<Shelf><GroupItem id=\"3\" title=\"Вложенная\"><GroupItem id=\"4\" title=\"Глубже\"/></GroupItem></Shelf>"),
               QStringLiteral("<Box><Item id=\"31\" groupId=\"3\" title=\"В коробке\" price=\"2\"/></Box>"))
        << kUpdated << QStringList{QStringLiteral("3|Вложенная"), QStringLiteral("4|Глубже")}
        << QStringList{QStringLiteral("31|3||В коробке|2")};
    // A list with empty sections is still accepted and leaves the store empty.
    QTest::newRow("sections but no entries") << 200 << priceListDocument(QString(), QString())
        << kUpdated << QStringList() << QStringList();
    // Ids and prices that cannot be read become 0. "2147483648" gives 0 while "-2147483648" is
    // kept, "45,50", "abc" and groupId "1.5" give 0, and a missing id, groupId or title gives 0 or
    // empty.
    QTest::newRow("comma price, missing and odd numbers") << 200
        << priceListDocument(
               QStringLiteral("<GroupItem id=\"-7\" title=\"Минус\"/><GroupItem title=\"Без номера\"/>"),
               QStringLiteral("<Item id=\"2147483648\" groupId=\"-7\" title=\"Запятая\" price=\"45,50\"/>"
                              "<Item id=\"-2147483648\" title=\"Без группы\" price=\"abc\"/>"
                              "<Item id=\"x\" groupId=\"1.5\" price=\"3\"/>"))
        << kUpdated << QStringList{QStringLiteral("-7|Минус"), QStringLiteral("0|Без номера")}
        << QStringList{QStringLiteral("0|-7||Запятая|0"), QStringLiteral("-2147483648|0||Без группы|0"),
                       QStringLiteral("0|0|||3")};
    // Only the first Groups and first SaleItems of the first PriceList count. Since that SaleItems
    // is empty, the item in the second one is never stored.
    QTest::newRow("only the first of each section") << 200
        << QByteArray("<Root><PriceList><Groups><GroupItem id=\"1\" title=\"Первая\"/></Groups>"
                      "<Groups><GroupItem id=\"2\" title=\"Вторая\"/></Groups><SaleItems/>"
                      "<SaleItems><Item id=\"5\" title=\"Лишний\"/></SaleItems></PriceList>"
                      "<PriceList><Groups><GroupItem id=\"6\" title=\"Чужая\"/></Groups><SaleItems/></PriceList></Root>")
        << kUpdated << QStringList{QStringLiteral("1|Первая")} << QStringList();

    // The lists below are refused, and each must leave kOldList's rows untouched.
    QTest::newRow("PriceList as the root") << 200
        << QByteArray("<PriceList><Groups/><SaleItems/></PriceList>") << kPriceError << kOldGroups << kOldItems;
    QTest::newRow("no Groups") << 200
        << QByteArray("<R><PriceList><SaleItems/></PriceList></R>") << kPriceError << kOldGroups << kOldItems;
    QTest::newRow("no SaleItems") << 200
        << QByteArray("<R><PriceList><Groups/></PriceList></R>") << kPriceError << kOldGroups << kOldItems;
    QTest::newRow("not XML") << 200 << QByteArray("<html><body>Сервер занят") << kPriceError
        << kOldGroups << kOldItems;
    QTest::newRow("empty body") << 200 << QByteArray() << kPriceError << kOldGroups << kOldItems;
    // A shop's goods tree is a few levels deep; the parser would descend
    // once per level until the stack ran out.
    QString deepGroups;
    QStringList deepStored;
    // A thousand nested groups, each with its own id, are stored outer to inner, e.g. "1|Г1" first
    // and "1000|Г1000" last.
    for (int level = 1; level <= 1000; ++level) {
        deepGroups += QStringLiteral("<GroupItem id=\"%1\" title=\"Г%1\">").arg(level);
        deepStored << QStringLiteral("%1|Г%1").arg(level);
    }
    // The thousand closing tags come after all the openings.
    deepGroups += QStringLiteral("</GroupItem>").repeated(1000);
    QTest::newRow("groups nested a thousand levels deep") << 200
        << priceListDocument(deepGroups, QString()) << kUpdated << deepStored << QStringList();
    // 200000 nested elements are refused as a bad price list, and the old rows stay.
    QTest::newRow("nested past any goods tree") << 200
        << priceListDocument(QStringLiteral("<a>").repeated(200000) + QStringLiteral("</a>").repeated(200000),
                             QString())
        << kPriceError << kOldGroups << kOldItems;
    // A status other than 200 is refused even though the body is a valid list.
    QTest::newRow("404 with a valid list") << 404 << priceListDocument(QString(), QString())
        << kPriceError << kOldGroups << kOldItems;
    QTest::newRow("redirect with a valid list") << 302 << priceListDocument(QString(), QString())
        << kPriceError << kOldGroups << kOldItems;
}

void TestXPriceList::download()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, notice);
    QFETCH(QStringList, groups);
    QFETCH(QStringList, items);

    XPriceList list;
    // The first answer stores kOldList, and the second is the row's case.
    server->setRoutes({{QStringLiteral("GET /price"),
                        WebTestServer::answers({WebTestServer::answer(200, QString::fromUtf8(kOldList)),
                                                WebTestServer::answer(status, QString::fromUtf8(body))})}});
    // The first load must succeed, or the kept rows later would prove nothing.
    QCOMPARE(load(list), QStringList{kUpdated});
    QCOMPARE(load(list), QStringList{notice});

    QCOMPARE(storedGroups(), groups);
    QCOMPARE(storedItems(), items);
}

void TestXPriceList::nestedList_data()
{
    // Rows with input and refused columns, built from the template with %1 at depth 3 and the
    // parser's limit.
    HostileXml::addRows({QStringLiteral("<Document><PriceList><Groups><GroupItem id=\"5\" title=\"Вложенная\"/>"
                                        "%1</Groups><SaleItems/></PriceList></Document>"),
                         3, kPriceListDepthLimit});
}

// A list nested too deep to parse, whatever it hides that behind, is refused
// and the stored one stays; the next good list is loaded. One at the limit
// is loaded.
void TestXPriceList::nestedList()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, refused);
    const QByteArray good = priceListDocument(QStringLiteral("<GroupItem id=\"1\" title=\"Хлеб\"/>"), QString());
    // Answers in order: the old list, the row's nested input sent raw, then a good list.
    server->setRoutes({{QStringLiteral("GET /price"),
                        WebTestServer::answers({WebTestServer::answer(200, QString::fromUtf8(kOldList)),
                                                WebTestServer::rawAnswer(200, input),
                                                WebTestServer::answer(200, QString::fromUtf8(good))})}});

    struct Loads
    {
        QStringList notices;
        QStringList groupsAfterSecond;
    };
    // The list object is created and used inside the lambda, so all its parsing runs through
    // onSmallStack.
    const Loads loads = onSmallStack([this] {
        XPriceList list;
        Loads done;
        // The groups are read between the second and third loads, so the result of the nested
        // input is seen before the good list replaces it.
        done.notices << load(list) << load(list);
        done.groupsAfterSecond = storedGroups();
        done.notices << load(list);
        return done;
    });
    // First and third loads update; the second updates only when the input is within the limit.
    QCOMPARE(loads.notices, (QStringList{kUpdated, refused ? kPriceError : kUpdated, kUpdated}));
    QCOMPARE(loads.groupsAfterSecond, refused ? kOldGroups : QStringList{QStringLiteral("5|Вложенная")});
    // After the good list only its group remains, and it has no items.
    QCOMPARE(storedGroups(), QStringList{QStringLiteral("1|Хлеб")});
    QCOMPARE(storedItems(), QStringList());
}

void TestXPriceList::unreachableServer()
{
    // Bind a port and close it again, so nothing listens there and the connection is refused.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    fixture->work().changeSettings([port](OSettings &settings) {
        settings.scriptPriceList = QStringLiteral("http://127.0.0.1:%1/price").arg(port);
    });

    XPriceList list;
    // The old list is stored directly, without the server.
    list.slotPListWebDone(kOldList);
    QCOMPARE(load(list), QStringList{kPriceError});
    QCOMPARE(storedItems(), kOldItems);
}

void TestXPriceList::queryValueEncoded()
{
    fixture->work().changeSettings([](OSettings &settings) {
        // Characters that would split or change a query unless encoded.
        settings.frId = QStringLiteral("касса 1&2+3=4");
    });
    XPriceList list;
    load(list);

    const QList<QJsonObject> requests = server->requests();
    QCOMPARE(requests.size(), 1);
    const QJsonObject request = requests.first();
    QCOMPARE(request.value(QStringLiteral("path")).toString(), QStringLiteral("/price"));
    // One query item, whatever the value holds.
    const QString query = request.value(QStringLiteral("query")).toString();
    // None of '&', '+' or space may appear raw, and decoding the query must give back the id
    // unchanged.
    QVERIFY2(!query.contains(QLatin1Char('&')) && !query.contains(QLatin1Char('+'))
                 && !query.contains(QLatin1Char(' ')),
             qPrintable(query));
    QCOMPARE(QUrlQuery(query).queryItemValue(QStringLiteral("kkm_id"), QUrl::FullyDecoded),
             QStringLiteral("касса 1&2+3=4"));
    // No authorization header is sent.
    QVERIFY(!request.value(QStringLiteral("headers")).toObject().contains(QStringLiteral("authorization")));
}

void TestXPriceList::ownQueryKept_data()
{
    QTest::addColumn<QString>("ownQuery"); // written after the address's path
    QTest::addColumn<QString>("frId");
    QTest::addColumn<QString>("received"); // the query as the server got it

    // kkm_id is always appended after whatever query the address already has; a bare "?" leaves
    // only kkm_id.
    QTest::newRow("none") << QString() << "test" << "kkm_id=test";
    QTest::newRow("a shop") << "?shop=3" << "test" << "shop=3&kkm_id=test";
    // The address's own encoding is not the program's to change: its "+"
    // stays what the server makes of it, only the id's "+" is encoded.
    QTest::newRow("two items, encoded as written")
        << "?shop=3&name=a+b%2Bc%26d" << "1+1" << "shop=3&name=a+b%2Bc%26d&kkm_id=1%2B1";
    QTest::newRow("an empty query") << "?" << "test" << "kkm_id=test";
}

void TestXPriceList::ownQueryKept()
{
    QFETCH(QString, ownQuery);
    QFETCH(QString, frId);
    QFETCH(QString, received);

    fixture->work().changeSettings([&](OSettings &settings) {
        settings.scriptPriceList = server->url(QStringLiteral("/price")) + ownQuery;
        settings.frId = frId;
    });
    XPriceList list;
    load(list);

    const QList<QJsonObject> requests = server->requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().value(QStringLiteral("path")).toString(), QStringLiteral("/price"));
    QCOMPARE(requests.first().value(QStringLiteral("query")).toString(), received);
}

void TestXPriceList::groupsAndItemsQueried()
{
    XPriceList list;
    list.slotPListWebDone(priceListDocument(
        QStringLiteral("<GroupItem id=\"2\" title=\"Б\"/><GroupItem id=\"-1\" title=\"Минус один\"/>"),
        QStringLiteral("<Item id=\"1\" groupId=\"2\" title=\"Первый\" price=\"1.25\"/>"
                       "<Item id=\"2\" title=\"Ничей\" price=\"2\"/>"
                       "<Item id=\"3\" groupId=\"2\" article=\"А3\" title=\"Третий\" price=\"3\"/>"
                       "<Item id=\"4\" groupId=\"-1\" title=\"Из минус первой\" price=\"4\"/>")));

    // Groups come in document order, so -1 is second.
    const QList<XPriceList::sGroups> groups = list.getGroups();
    QCOMPARE(groups.size(), 2);
    QCOMPARE(groups.at(1).ext_id, qint64(-1));
    QCOMPARE(groups.at(1).title, QStringLiteral("Минус один"));

    auto titles = [&list](qint64 group) {
        QStringList found;
        for (const XPriceList::sItems &item : list.getItems(group))
            found << item.title;
        return found;
    };
    // getItems matches groupId. Group 0 gives the item with no groupId, -1 gives all four items
    // (including the one in group -1), and an unknown group gives none.
    QCOMPARE(titles(2), (QStringList{QStringLiteral("Первый"), QStringLiteral("Третий")}));
    QCOMPARE(titles(0), QStringList{QStringLiteral("Ничей")});
    QCOMPARE(titles(-1).size(), 4);
    QCOMPARE(titles(5), QStringList());

    // Within a group, items keep document order, so index 1 is ext_id 3.
    const XPriceList::sItems third = list.getItems(2).at(1);
    QCOMPARE(third.ext_id, qint64(3));
    QCOMPARE(third.article, QStringLiteral("А3"));
    QCOMPARE(third.price, 3.0);
}

// Another program (or another picker) holding the store must not cost the
// cashier the list there was.
void TestXPriceList::lockedStoreKeepsOldList()
{
    XPriceList list;
    list.slotPListWebDone(kOldList);

    {
        // A second connection to the same file takes the write lock with BEGIN IMMEDIATE, so the
        // object cannot write the new list.
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        holder.setDatabaseName(XPriceList::storePath());
        QVERIFY(holder.open());
        QSqlQuery lock(holder);
        QVERIFY(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));

        server->setRoutes({{QStringLiteral("GET /price"),
                            WebTestServer::answers({WebTestServer::answer(
                                200, QString::fromUtf8(priceListDocument(
                                         QStringLiteral("<GroupItem id=\"1\" title=\"Новая\"/>"), QString())))})}});
        QCOMPARE(load(list), QStringList{kStoreError});
        // The lock is released, and the query and connection end with the block before
        // removeDatabase.
        QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));

    QCOMPARE(storedGroups(), kOldGroups);
    QCOMPARE(storedItems(), kOldItems);
    // The object still reports the one old group.
    QCOMPARE(list.getGroups().size(), 1);
}

// A file where the store's folder belongs.
void TestXPriceList::storeThatCannotBeOpened()
{
    QFile blocker(QDir(fixture->homePath()).filePath(QStringLiteral("Dravik2")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    XPriceList list;
    QSignalSpy spy(&list, &XPriceList::sigErrorMessage);
    // Each getter that cannot open the store emits the store notice, so two calls give two.
    QVERIFY(list.getGroups().isEmpty());
    QVERIFY(list.getItems(-1).isEmpty());
    QCOMPARE(texts(spy), (QStringList{kStoreError, kStoreError}));

    spy.clear();
    // Storing a downloaded list fails the same way, with a single notice.
    list.slotPListWebDone(priceListDocument(QStringLiteral("<GroupItem id=\"1\" title=\"Х\"/>"), QString()));
    QCOMPARE(texts(spy), QStringList{kStoreError});

    // Once the folder can be made, the next use opens the store.
    QVERIFY(QFile::remove(blocker.fileName()));
    spy.clear();
    list.slotPListWebDone(priceListDocument(QStringLiteral("<GroupItem id=\"1\" title=\"Х\"/>"), QString()));
    QCOMPARE(texts(spy), QStringList{kUpdated});
    QCOMPARE(list.getGroups().size(), 1);
}

void TestXPriceList::connectionsPerObject()
{
    // Connection names that contain "PRICELIST".
    auto priceListConnections = [] {
        return QSqlDatabase::connectionNames().filter(QStringLiteral("PRICELIST"));
    };
    {
        XPriceList first;
        XPriceList second;
        // Each object opens its connection on first use.
        first.getGroups();
        second.getGroups();
        const QStringList names = priceListConnections();
        QCOMPARE(names.size(), 2);
        // Distinct names keep one object's connection apart from the other's, so each can be open
        // at once.
        QVERIFY(names.at(0) != names.at(1));
        for (const QString &name : names)
            QVERIFY(QSqlDatabase::database(name, false).isOpen());
    }
    // Destroying the objects leaves no such connection behind.
    QCOMPARE(priceListConnections(), QStringList());
}

QTEST_GUILESS_MAIN(TestXPriceList)
#include "tst_xpricelist.moc"
