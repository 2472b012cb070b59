#include "xkkmstatuswindow.h"

#include "qxmlguard.h"
#include "ui_xkkmstatuswindow.h"

#include <QDomDocument>

XKkmStatusWindow::XKkmStatusWindow(QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::XKkmStatusWindow>())
{
    ui->setupUi(this);
}

XKkmStatusWindow::~XKkmStatusWindow() = default;

QString XKkmStatusWindow::statusHtml(const QString &statusAnswer)
{
    // Before the first status answer the text is empty: the parse fails and
    // leaves an empty document, which gives an empty report. The text is a
    // core's answer as the values kept it, read like any other.
    QDomDocument document;
    QXmlGuard::setContent(&document, statusAnswer);
    const QDomElement status = document.documentElement().firstChildElement(QStringLiteral("getDeviceStatus"));
    const QString encoded = status.attribute(QStringLiteral("statusMessageHTML"));
    QByteArray bytes = QByteArray::fromBase64(encoded.toUtf8());
    const int end = bytes.indexOf('\0');
    if (end >= 0)
        bytes.truncate(end);
    return QString::fromUtf8(bytes);
}

XKkmStatusWindow *XKkmStatusWindow::open(QWidget *parent, const QString &statusAnswer)
{
    auto *window = new XKkmStatusWindow(parent);
    window->slotUpdateStatus(statusHtml(statusAnswer));
    window->show();
    return window;
}

void XKkmStatusWindow::slotUpdateStatus(QString status)
{
    ui->leStatus->setText(status);
}
