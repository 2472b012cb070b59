/*
 * Checks the about window: the version derived from a build date, its title, size, centred place
 * and texts, that only its Ok button hides it, and that a click on its link reaches the desktop's
 * URL handler exactly once. For the link test, https addresses are routed to a UrlCounter, and
 * firstLink gives a point inside the first anchor to click.
 */
#include "xabout.h"

#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>

// Counts the links that the window hands to the desktop.
class UrlCounter : public QObject
{
    Q_OBJECT
public:
    // Every URL handed over, in order, so the test can check both which link opened and that it
    // opened only once.
    QList<QUrl> opened;
public slots:
    // QDesktopServices::setUrlHandler names this method as the handler, so it must stay a slot
    // that takes a QUrl.
    void open(const QUrl &url) { opened << url; }
};

class TestXAbout : public QObject
{
    Q_OBJECT

    // The cursor in the middle of the first link of the document.
    static QTextCursor firstLink(QTextDocument *document)
    {
        // Walks blocks and fragments in document order and stops at the first anchor fragment.
        // Aiming at the middle of the fragment keeps cursorRect away from the link's edges. A
        // document without links gives a null cursor, which the caller checks.
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                if (fragment.charFormat().isAnchor()) {
                    QTextCursor cursor(document);
                    cursor.setPosition(fragment.position() + fragment.length() / 2);
                    return cursor;
                }
            }
        }
        return QTextCursor();
    }

private slots:
    void versionFromBuildDate_data()
    {
        QTest::addColumn<QString>("buildDate");
        QTest::addColumn<QString>("version");
        QTest::newRow("one-digit day") << "Jun  3 2018" << "5.18.6.3-windows";
        QTest::newRow("first day of the year") << "Jan  1 2018" << "5.18.1.1-windows";
        QTest::newRow("two-digit day and month") << "Dec 31 2026" << "5.26.12.31-windows";
        QTest::newRow("not a date") << "Foo 13 2018" << "";
        QTest::newRow("empty") << "" << "";
    }

    void versionFromBuildDate()
    {
        QFETCH(QString, buildDate);
        QFETCH(QString, version);
        // English month names must be read whatever the machine's language.
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        QCOMPARE(XAbout::versionFromBuildDate(buildDate), version);
        // Puts the C locale back so that later tests run under the usual default.
        QLocale::setDefault(QLocale::c());
    }

    void windowShowsItsTexts()
    {
        XAbout about;
        QCOMPARE(about.windowTitle(), QString("О программе"));
        QCOMPARE(about.size(), QSize(753, 515));
        QVERIFY(!about.windowIcon().isNull());
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // The window is centred on the primary screen's available area using integer division: for
        // an area whose x runs from 0 to 1919, x is 1919 / 2 - 376 = 583.
        QCOMPARE(about.pos(), QPoint((area.left() + area.right()) / 2 - 753 / 2,
                                     (area.top() + area.bottom()) / 2 - 515 / 2));

        auto *view = about.findChild<QTextBrowser *>("view");
        QVERIFY(view);
        const QString text = view->toPlainText();
        // The plain text is split at newlines. Only paragraphs 1, 2, 4 and 6 are checked.
        const QStringList paragraphs = text.split('\n');
        QVERIFY(!XAbout::currentVersion().isEmpty());
        QCOMPARE(paragraphs.value(1), XAbout::currentVersion());
        QCOMPARE(paragraphs.value(2), QString("www.quorvia.example"));
        QCOMPARE(paragraphs.value(4), QString("Данная программа предназначена для осуществления печати "
                                              "кассовых чеков, получая задания из файлов, по FTP, по HTTP..."));
        QCOMPARE(paragraphs.value(6), QString("Результат исполнения доступен для анализа в системном протоколе."));
        // The logo must be referenced by the HTML and must also resolve to an image resource of
        // the document.
        QVERIFY(view->toHtml().contains("src=\":/logo\""));
        QVERIFY(!view->document()->resource(QTextDocument::ImageResource, QUrl(":/logo")).isNull());

        auto *buttons = about.findChild<QDialogButtonBox *>("buttonBox");
        QCOMPARE(buttons->buttons().size(), 1);
        QVERIFY(buttons->button(QDialogButtonBox::Ok));
    }

    void onlyOkHidesIt()
    {
        XAbout about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        // close() returns false and the window stays shown. Escape is refused as well.
        QVERIFY(!about.close());
        QVERIFY(about.isVisible());
        QTest::keyClick(&about, Qt::Key_Escape);
        QVERIFY(about.isVisible());

        auto *buttons = about.findChild<QDialogButtonBox *>("buttonBox");
        QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        QVERIFY(!about.isVisible());
    }

    void linkOpensInTheDesktopBrowserOnce()
    {
        UrlCounter counter;
        // https addresses opened through QDesktopServices go to counter.open instead of a real
        // browser.
        QDesktopServices::setUrlHandler("https", &counter, "open");
        XAbout about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        auto *view = about.findChild<QTextBrowser *>("view");
        const QTextCursor link = firstLink(view->document());
        QVERIFY(!link.isNull());
        const QPoint at = view->cursorRect(link).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        // The handler is removed right after the click, before the comparisons, so it points at
        // the local counter no longer than needed.
        QDesktopServices::unsetUrlHandler("https");

        // Exactly one URL: the click opens the link once, and the window itself stays open.
        QCOMPARE(counter.opened, QList<QUrl>{QUrl("https://www.quorvia.example/")});
        QVERIFY(about.isVisible());
    }
};

QTEST_MAIN(TestXAbout)
#include "tst_xabout.moc"
