/*
 * Builds the about window: the constructor registers the linked-in image resource, sets up the
 * generated form, centres the window on the primary screen and fills a rich-text view from a fixed
 * template. The version shown is derived from the compiler's build date. Clicked links go to the
 * desktop's handler. The close event and Esc are both swallowed, so only the button box hides the
 * window and the object stays alive to be shown again.
 */
#include "xabout.h"

#include "ui_xabout.h"

#include <QCloseEvent>
#include <QDate>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>

// The window's image lives in this static library; naming it here keeps the
// linker from dropping it.
static void initAboutResources()
{
    Q_INIT_RESOURCE(xabout);
}

namespace {

// Paragraphs 1 to 3 hold the logo (%1), the version (%2) and the maker's link
// (%3 the address, %4 its text).
const char *const kContentTemplate =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" \"http://www.w3.org/TR/REC-html40/strict.dtd\">\n"
    "<html><head><meta name=\"qrichtext\" content=\"1\" /><style type=\"text/css\">\n"
    "p, li { white-space: pre-wrap; }\n"
    "</style></head><body style=\" font-family:'Ubuntu'; font-size:11pt; font-weight:400; font-style:normal;\">\n"
    "<p align=\"center\" style=\" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;\"><img src=\"%1\" /></p>\n"
    "<p align=\"center\" style=\" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;\">%2</p>\n"
    "<p align=\"center\" style=\" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;\"><a href=\"%3\"><span style=\" text-decoration: underline; color:#0000ff;\">%4</span></a></p>\n"
    "<p align=\"center\" style=\"-qt-paragraph-type:empty; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;\"><br /></p>\n"
    "<p align=\"justify\" style=\" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;\">Данная программа предназначена для осуществления печати кассовых чеков, получая задания из файлов, по FTP, по HTTP...</p>\n"
    "<p align=\"justify\" style=\"-qt-paragraph-type:empty; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;\"><br /></p>\n"
    "<p align=\"justify\" style=\" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;\">Результат исполнения доступен для анализа в системном протоколе.</p></body></html>";

} // namespace

XAbout::XAbout(QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::XAbout>())
{
    // Registering comes first so that the ":/logo" image named later in fillContent can be found.
    initAboutResources();
    ui->setupUi(this);
    // Lets the dialog's own background show through the text view.
    ui->view->setAttribute(Qt::WA_TranslucentBackground);
    connect(ui->view, &QTextBrowser::anchorClicked, this, &XAbout::linkClickedSlot);
    // This uses width() and height(), which are known only after setupUi, so it must follow it.
    centreOnPrimaryScreen();
    fillContent();
}

XAbout::~XAbout() = default;

QString XAbout::versionFromBuildDate(const QString &buildDate)
{
    // The compiler pads a one-digit day with a blank ("Jun  3 2018"); the
    // month names are English whatever the machine's language.
    const QString collapsed = buildDate.simplified();
    const QDate date = QLocale::c().toDate(collapsed, QStringLiteral("MMM d yyyy"));
    if (!date.isValid())
        return QString();
    // Month and day are not zero-padded, and the year drops 2000, so 2018 becomes 18.
    return QStringLiteral("%1.%2.%3.%4-windows")
        .arg(5)
        .arg(date.year() - 2000)
        .arg(date.month())
        .arg(date.day());
}

QString XAbout::currentVersion()
{
    // __DATE__ is fixed when this file is compiled, so the version moves only when this file is
    // rebuilt.
    return versionFromBuildDate(QStringLiteral(__DATE__));
}

void XAbout::linkClickedSlot(QUrl url)
{
    QDesktopServices::openUrl(url);
}

void XAbout::closeEvent(QCloseEvent *event)
{
    // Ignoring the event keeps the window open when the title bar's close button is used.
    event->ignore();
}

void XAbout::reject()
{
    // Esc keeps the window; only Ok hides it.
}

// Every button hides the window; which one was clicked is not looked at.
void XAbout::on_buttonBox_clicked(QAbstractButton *)
{
    hide();
}

void XAbout::centreOnPrimaryScreen()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // This centres on the midpoint of the available area; for an area spanning 0 to 1919 and a
    // width of 400, x is 959 - 200 = 759.
    move((area.left() + area.right()) / 2 - width() / 2,
         (area.top() + area.bottom()) / 2 - height() / 2);
}

void XAbout::fillContent()
{
    const QString logo = tr(":/logo");
    const QString address = tr("https://www.quorvia.example/");
    const QString siteName = tr("www.quorvia.example");
    // The multi-argument arg() fills %1 to %4 in one pass, so a percent sign inside one value is
    // never substituted again.
    ui->view->setHtml(QString::fromUtf8(kContentTemplate)
                          .arg(logo, currentVersion(), address, siteName));
}
