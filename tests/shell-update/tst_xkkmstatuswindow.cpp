/*
 * Checks how the register status window turns a status answer into its report, and how the window
 * is opened and hidden. statusAfter passes an answer through QKkmValues the way a live reply is
 * parsed and returns the kept status text. statusHtml then extracts the report from that text.
 * open shows the report in a new child window of the given parent, and labelText reads it back.
 * Nested inputs run inside onSmallStack and must give either the report or nothing.
 */
#include "hostilexml.h"
#include "qkkmvalues.h"
#include "qxmlguard.h"
#include "smallstack.h"
#include "testhome.h"
#include "xkkmstatuswindow.h"

#include <QDialogButtonBox>
#include <QDomDocument>
#include <QLabel>
#include <QPushButton>
#include <QTest>

class TestXKkmStatusWindow : public QObject
{
    Q_OBJECT

    TestHome folder;

    // The status text as the values object keeps it after a status answer.
    QString statusAfter(const QString &answer)
    {
        // The values object works in the test folder's work path. An empty answer is parsed as an
        // empty document.
        QKkmValues values(folder.workPath());
        QDomDocument document;
        if (!answer.isEmpty())
            document.setContent(answer);
        values.slotParseAnswer(document);
        return values.kkmStatus;
    }

    static QString statusAnswer(const QByteArray &html)
    {
        // The report travels base64-encoded in the statusMessageHTML attribute of a
        // getDeviceStatus element, next to an error with id 0.
        return QString("<ControlProtocol messageType=\"answer\"><error id=\"0\" text=\"\"/>"
                       "<getDeviceStatus mode=\"2\" statusMessageHTML=\"%1\"/></ControlProtocol>")
            .arg(QString::fromLatin1(html.toBase64()));
    }

    static QString labelText(const QWidget *window)
    {
        return window->findChild<QLabel *>("leStatus")->text();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(folder.isValid());
    }

    void statusReport_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("report");
        // A missing answer, a missing attribute and an error answer all give an empty report.
        QTest::newRow("no status answer yet") << QString() << QString();
        QTest::newRow("no report attribute")
            << "<ControlProtocol messageType=\"answer\"><error id=\"0\" text=\"\"/>"
               "<getDeviceStatus mode=\"2\"/></ControlProtocol>"
            << QString();
        QTest::newRow("error answer without the element")
            << "<ControlProtocol messageType=\"answer\"><error id=\"255\" text=\"нет связи\"/>"
               "<getDeviceStatus/></ControlProtocol>"
            << QString();
        QTest::newRow("plain report") << statusAnswer("<b>Mode 2</b>") << "<b>Mode 2</b>";
        // The 23 bytes are "<p>open</p>", a NUL and "<p>junk</p>". The report ends at the NUL, so
        // only the first 11 bytes show.
        QTest::newRow("NUL inside") << statusAnswer(QByteArray("<p>open</p>\0<p>junk</p>", 23))
                                    << "<p>open</p>";
        // The UTF-8 bytes of the literal must come back as the same text.
        QTest::newRow("Cyrillic") << statusAnswer("<p>Смена открыта</p>") << "<p>Смена открыта</p>";
    }

    void statusReport()
    {
        QFETCH(QString, answer);
        QFETCH(QString, report);
        QCOMPARE(XKkmStatusWindow::statusHtml(statusAfter(answer)), report);

        QWidget parent;
        // open must parent the window to the given widget, show it, and put the same report into
        // its label.
        XKkmStatusWindow *window = XKkmStatusWindow::open(&parent, statusAfter(answer));
        QCOMPARE(window->parentWidget(), &parent);
        QVERIFY(window->isVisible());
        QCOMPARE(labelText(window), report);
    }

    // The kept status text is read like any text from outside: nesting,
    // whatever it hides behind, gives the empty report.
    void nestedStatus_data()
    {
        // The status answer with "%1" placed before the closing tag, ready for the nesting rows to
        // fill.
        const QString shape =
            statusAnswer("<p>Смена открыта</p>").replace("</ControlProtocol>", "%1</ControlProtocol>");
        HostileXml::addRows({shape, 1, QXmlGuard::kMaxDepth});
    }

    void nestedStatus()
    {
        QFETCH(QByteArray, input);
        QFETCH(bool, refused);
        // The whole nested answer goes straight to statusHtml, as the kept text would. A refused
        // row must give the empty report; any other row gives the report of the plain answer.
        const QString report =
            onSmallStack([&input] { return XKkmStatusWindow::statusHtml(QString::fromUtf8(input)); });
        QCOMPARE(report, refused ? QString() : QString("<p>Смена открыта</p>"));
    }

    void eachOpeningIsANewWindowOfItsMoment()
    {
        QWidget parent;
        // Each call builds a new window that holds its own text, so an earlier window keeps
        // showing the status of its moment.
        XKkmStatusWindow *first = XKkmStatusWindow::open(&parent, statusAfter(statusAnswer("<p>first</p>")));
        XKkmStatusWindow *second = XKkmStatusWindow::open(&parent, statusAfter(statusAnswer("<p>second</p>")));
        QVERIFY(first != second);
        QCOMPARE(labelText(first), QString("<p>first</p>"));
        QCOMPARE(labelText(second), QString("<p>second</p>"));
        QCOMPARE(first->windowTitle(), QString("Состояние ФР"));
        QCOMPARE(first->size(), QSize(400, 300));
        // A default-constructed window's label holds Qt's empty rich-text document. The temporary
        // window lives only until the end of this comparison.
        QCOMPARE(labelText(&*std::make_unique<XKkmStatusWindow>()),
                 QString("<html><head/><body><p><br/></p></body></html>"));
    }

    void okEscAndCloseHideIt()
    {
        QWidget parent;
        XKkmStatusWindow *window = XKkmStatusWindow::open(&parent, QString());
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTest::mouseClick(window->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok),
                          Qt::LeftButton);
        QVERIFY(!window->isVisible());
        window->show();
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(!window->isVisible());
        window->show();
        // Unlike the about window, close() succeeds here and hides the window.
        QVERIFY(window->close());
        QVERIFY(!window->isVisible());
        QCOMPARE(parent.findChildren<XKkmStatusWindow *>().size(), 1); // hidden, not freed
    }
};

QTEST_MAIN(TestXKkmStatusWindow)
#include "tst_xkkmstatuswindow.moc"
