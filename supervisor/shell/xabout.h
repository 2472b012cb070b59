#ifndef XABOUT_H
#define XABOUT_H

#include <QDialog>
#include <QString>
#include <QUrl>

#include <memory>

class QAbstractButton;
class QCloseEvent;

namespace Ui {
class XAbout;
}

// The about window: the program's version, taken from its build date, the
// maker's logo and link, and what the program is for. It cannot be closed,
// only hidden with Ok, so that it lives as long as the main window.
class XAbout : public QDialog
{
    Q_OBJECT
public:
    explicit XAbout(QWidget *parent = nullptr);
    ~XAbout() override;

    // "5.<year-2000>.<month>.<day>-windows" from a date in the compiler's
    // form ("Jun  3 2018"); empty when the date cannot be read.
    static QString versionFromBuildDate(const QString &buildDate);
    // The version of this build.
    static QString currentVersion();

public slots:
    void linkClickedSlot(QUrl url);

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private slots:
    void on_buttonBox_clicked(QAbstractButton *button);

private:
    void centreOnPrimaryScreen();
    void fillContent();

    std::unique_ptr<Ui::XAbout> ui;
};

#endif // XABOUT_H
