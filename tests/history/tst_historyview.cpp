// The history as the main window shows it: the model over a real SQLite
// file, its delegates, drawn off screen.
#include "historyhome.h"
#include "xcommandlog.h"
#include "xdatetimedelegate.h"
#include "xsqlquerymodel.h"

#include <QHeaderView>
#include <QSqlQuery>
#include <QTableView>
#include <QtTest>

namespace {

// The stored request and answer pairs: kSaleDone has error id 0 and draws green, and kCloseFailed
// has id 107 and draws red.
const QString kSale = QStringLiteral(
    "<ControlProtocol messageType=\"request\"><Sale Text=\"Молоко\" Amount=\"1000\" Price=\"4550\"/></ControlProtocol>");
const QString kSaleDone = QStringLiteral(
    "<ControlProtocol messageType=\"answer\"><error id=\"0\" text=\"Ошибок нет\"/><Sale/></ControlProtocol>");
const QString kClose = QStringLiteral(
    "<ControlProtocol messageType=\"request\"><CloseCheck SummaCash=\"4550\"/></ControlProtocol>");
const QString kCloseFailed = QStringLiteral(
    "<ControlProtocol messageType=\"answer\"><error id=\"107\" text=\"Нет бумаги\"/><CloseCheck/></ControlProtocol>");
const QString kReport = QStringLiteral(
    "<ControlProtocol messageType=\"request\"><XReport/></ControlProtocol>");

// The 250 ms part of the start time is not shown in the time cells: the first row reads 10:00:00.
const QDateTime kStart(QDate(2026, 12, 17), QTime(10, 0, 0, 250));

bool isGreen(QRgb pixel)
{
    // Loose bounds so that antialiased edges of green text still count.
    return qGreen(pixel) > 90 && qRed(pixel) < 80 && qBlue(pixel) < 80;
}

bool isDark(QRgb pixel)
{
    return qGray(pixel) < 100;
}

bool isRed(QRgb pixel)
{
    return qRed(pixel) > 180 && qGreen(pixel) < 80 && qBlue(pixel) < 80;
}

// QRect's right and bottom are inclusive, so the loops test every pixel of the cell.
int countPixels(const QImage &image, const QRect &rect, bool (*test)(QRgb))
{
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            count += test(image.pixel(x, y)) ? 1 : 0;
    return count;
}

} // namespace

class TstHistoryView : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void rowsNewestFirst();
    void shadesAndAnswerColoursDrawn();
    void timeCells();
    void sizeHintLoadsNoPicture();

private:
    // Two commands of one task, then one of the next task, a second apart.
    void recordTwoTasks();
    QImage drawn();

    // Declared before log so the history is open under this folder before the log is built.
    HistoryHome home;
    QDateTime now;
    // The log stamps records with whatever now holds, so the test sets every row's time.
    XCommandLog log{[this] { return now; }};
    std::unique_ptr<XSqlQueryModel> model;
    std::unique_ptr<QTableView> view;
};

void TstHistoryView::init()
{
    // Every case starts from an empty table and the same clock.
    XCommandLog::clear();
    now = kStart;
    model = std::make_unique<XSqlQueryModel>();
    // Set up as the main window's form sets its history table up.
    view = std::make_unique<QTableView>();
    view->horizontalHeader()->hide();
    view->verticalHeader()->hide();
    view->verticalHeader()->setMinimumSectionSize(70);
    view->verticalHeader()->setDefaultSectionSize(70);
    view->horizontalHeader()->setMinimumSectionSize(5);
    view->horizontalHeader()->setStretchLastSection(true);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->resize(1100, 400);
    view->setModel(model.get());
    // The model is loaded before the delegates are set, as the window does it.
    XCommandLog::reload(model.get(), view.get());
    XCommandLog::setDelegates(view.get(), view.get());
}

void TstHistoryView::cleanup()
{
    // The view is dropped before the model it points at.
    view.reset();
    model.reset();
}

void TstHistoryView::recordTwoTasks()
{
    // The same information and hash "A" are used for two records, so they count as one task.
    const QFileInfo first = home.takenTask(QStringLiteral("1.txt"));
    QVERIFY(log.record(first, "A", kSale, kSaleDone));
    // One second between records gives each row its own time, so ordering by time is fixed.
    now = now.addSecs(1);
    QVERIFY(log.record(first, "A", kClose, kCloseFailed));
    now = now.addSecs(1);
    QVERIFY(log.record(home.takenTask(QStringLiteral("2.txt")), "B", kReport, kSaleDone));
    XCommandLog::reload(model.get(), view.get());
}

QImage TstHistoryView::drawn()
{
    view->show();
    // A null image tells the caller the window never showed.
    if (!QTest::qWaitForWindowExposed(view.get()))
        return QImage();
    // A selection highlight would cover the row shades being checked.
    view->clearSelection();
    return view->viewport()->grab().toImage();
}

void TstHistoryView::rowsNewestFirst()
{
    QCOMPARE(model->rowCount(), 0);
    recordTwoTasks();

    QCOMPARE(model->rowCount(), 3);
    // Row 0 is the last record (the report), and the first sale is at the bottom.
    QCOMPARE(model->index(0, 2).data().toString(), kReport);
    QCOMPARE(model->index(1, 2).data().toString(), kClose);
    QCOMPARE(model->index(2, 2).data().toString(), kSale);
    QCOMPARE(model->index(0, 1).data().toString(), QStringLiteral("2.txt"));

    const QStringList captions{"Дата-Время", "Имя файла", "Команда", "Результат"};
    // Only three widths are fixed; the last visible column stretches.
    const QList<int> widths{150, 150, 400};
    for (int column = 0; column < captions.size(); ++column)
        QCOMPARE(model->headerData(column, Qt::Horizontal).toString(), captions.at(column));
    for (int column = 0; column < widths.size(); ++column)
        QCOMPARE(view->columnWidth(column), widths.at(column));
    QVERIFY(view->isColumnHidden(4));
    QVERIFY(view->isColumnHidden(5));
    QCOMPARE(view->rowHeight(0), 70);

    // A later command goes on top once the view is reloaded.
    now = now.addSecs(1);
    // A task whose file never existed is still recorded.
    QVERIFY(log.record(home.goneTask(QStringLiteral("3.txt")), "C", kSale, kSaleDone));
    XCommandLog::reload(model.get(), view.get());
    QCOMPARE(model->rowCount(), 4);
    QCOMPARE(model->index(0, 1).data().toString(), QStringLiteral("3.txt"));
}

void TstHistoryView::shadesAndAnswerColoursDrawn()
{
    recordTwoTasks();
    const QColor newTask(220, 220, 220);
    // Rows of one task share a shade, and the next task gets the other one.
    const QColor firstTask(197, 197, 197);
    // Every column answers the row's shade, the hidden ones too.
    for (int column = 0; column < 6; ++column) {
        QCOMPARE(model->index(0, column).data(Qt::BackgroundRole).value<QColor>(), newTask);
        QCOMPARE(model->index(1, column).data(Qt::BackgroundRole).value<QColor>(), firstTask);
        QCOMPARE(model->index(2, column).data(Qt::BackgroundRole).value<QColor>(), firstTask);
    }

    const QImage image = drawn();
    QVERIFY(!image.isNull());
    const QList<QColor> shades{newTask, firstTask, firstTask};
    for (int row = 0; row < shades.size(); ++row) {
        // Corners of the plain file-name cell and of the two rich-text cells,
        // away from their texts and the grid.
        for (int column : {1, 2, 3}) {
            const QRect cell = view->visualRect(model->index(row, column));
            // Six pixels in from the bottom-right corner, to stay off the text and the grid lines.
            const QPoint corner = cell.bottomRight() - QPoint(6, 6);
            QCOMPARE(image.pixelColor(corner), shades.at(row));
        }
    }

    // The sale succeeded (green), closing the receipt failed (red).
    const QRect saleResult = view->visualRect(model->index(2, 3));
    const QRect closeResult = view->visualRect(model->index(1, 3));
    QVERIFY(countPixels(image, saleResult, isGreen) > 20);
    QCOMPARE(countPixels(image, saleResult, isRed), 0);
    QVERIFY(countPixels(image, closeResult, isRed) > 20);
    QCOMPARE(countPixels(image, closeResult, isGreen), 0);
    // The failed answer is one line at the top: the cell's raw text is not
    // drawn under it.
    const QRect belowFirstLine = closeResult.adjusted(0, 26, 0, 0);
    QCOMPARE(countPixels(image, belowFirstLine, isDark), 0);
    // The command's name is green over its description.
    QVERIFY(countPixels(image, view->visualRect(model->index(2, 2)), isGreen) > 20);
}

void TstHistoryView::timeCells()
{
    recordTwoTasks();
    // A row whose time is not a timestamp, written directly into the table.
    QSqlQuery broken;
    QVERIFY(broken.exec(QStringLiteral(
        "insert into log (datetime, filename, flagcolor) values ('вчера', 'x.txt', 1)")));
    XCommandLog::reload(model.get(), view.get());

    auto *delegate = qobject_cast<XDateTimeDelegate *>(view->itemDelegateForColumn(0));
    QVERIFY(delegate);
    const QLocale locale;
    QMap<QString, QString> shown;
    // Texts are grouped by file name, so the check does not depend on where the unreadable row
    // sorts.
    for (int row = 0; row < model->rowCount(); ++row)
        shown[model->index(row, 1).data().toString()]
            += delegate->displayText(model->index(row, 0).data(), locale) + QLatin1Char('|');
    // Time first and then the date, with milliseconds dropped; the rows come newest first within
    // 1.txt.
    QCOMPARE(shown.value(QStringLiteral("2.txt")), QStringLiteral("10:00:02 17.12.2026|"));
    QCOMPARE(shown.value(QStringLiteral("1.txt")), QStringLiteral("10:00:01 17.12.2026|10:00:00 17.12.2026|"));
    // The unreadable time shows as empty text, not as a guessed date.
    QCOMPARE(shown.value(QStringLiteral("x.txt")), QStringLiteral("|"));
}

void TstHistoryView::sizeHintLoadsNoPicture()
{
    // An answer from a core elsewhere that names a picture on this machine.
    const QString picturePath = QDir(home.path()).filePath(QStringLiteral("big.png"));
    QImage picture(400, 400, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QVERIFY(picture.save(picturePath));
    // The picture is named by an absolute path inside the answer text.
    const QString answer = QStringLiteral("<ControlProtocol><img src=\"%1\"/><error id=\"0\"/></ControlProtocol>")
                               .arg(picturePath);
    QVERIFY(log.record(home.goneTask(QStringLiteral("1.txt")), "A", kSale, answer));
    XCommandLog::reload(model.get(), view.get());

    const QModelIndex result = model->index(0, 3);
    QStyleOptionViewItem option;
    option.initFrom(view.get());
    option.rect = QRect(0, 0, 200, 70);
    const QSize size = view->itemDelegateForColumn(3)->sizeHint(option, result);
    // A loaded 400x400 picture would push the hint far past these bounds.
    QVERIFY2(size.height() < 100 && size.width() < 200,
             qPrintable(QStringLiteral("%1x%2").arg(size.width()).arg(size.height())));
}

QTEST_MAIN(TstHistoryView)
#include "tst_historyview.moc"
