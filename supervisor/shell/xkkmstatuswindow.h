#ifndef XKKMSTATUSWINDOW_H
#define XKKMSTATUSWINDOW_H

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class XKkmStatusWindow;
}

// The register's status report as the device plug-in wrote it into its
// answer to getDeviceStatus. It shows the report of the moment it was opened
// and is never refreshed; Ok, Esc and the close button only hide it.
class XKkmStatusWindow : public QDialog
{
    Q_OBJECT
public:
    explicit XKkmStatusWindow(QWidget *parent = nullptr);
    ~XKkmStatusWindow() override;

    // The HTML report carried by a status answer document (its text):
    // "statusMessageHTML" of the first getDeviceStatus element, Base64 of
    // UTF-8 bytes, cut at the first NUL. Empty when there is none.
    static QString statusHtml(const QString &statusAnswer);

    // A new window beside `parent` with the report of `statusAnswer`, shown
    // without blocking; it lives as long as its parent.
    static XKkmStatusWindow *open(QWidget *parent, const QString &statusAnswer);

public slots:
    void slotUpdateStatus(QString status);

private:
    std::unique_ptr<Ui::XKkmStatusWindow> ui;
};

#endif // XKKMSTATUSWINDOW_H
