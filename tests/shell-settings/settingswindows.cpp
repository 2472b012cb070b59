/*
 * Keeps one parent widget for the fixture's whole life and creates a new XSettings child on each
 * open(), remembering only the newest one. Earlier windows stay children of the parent until the
 * parent is destroyed with the fixture.
 */
#include "settingswindows.h"

#include "xsettings.h"

#include <QTabWidget>
#include <QTest>

SettingsWindows::SettingsWindows()
    : parentWindow(std::make_unique<QWidget>())
{
}

SettingsWindows::~SettingsWindows() = default;

XSettings *SettingsWindows::open()
{
    parentWindow->show();
    // The parent owns the window; the previous one is not deleted here.
    latest = new XSettings(parentWindow.get());
    latest->show();
    // Returns null when the window is not exposed within QTest's default wait.
    return QTest::qWaitForWindowExposed(latest) ? latest : nullptr;
}

QWidget *SettingsWindows::findWidget(const char *name) const
{
    // Searches only the newest window, by object name.
    return latest ? latest->findChild<QWidget *>(QLatin1String(name)) : nullptr;
}

void SettingsWindows::showTabOf(QWidget *widget)
{
    auto *tabs = widget->window()->findChild<QTabWidget *>(QStringLiteral("twConfig"));
    // Selects whichever tab's page contains the widget.
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->widget(i)->isAncestorOf(widget))
            tabs->setCurrentIndex(i);
    }
}

void SettingsWindows::typeKeys(QWidget *target, const QString &text)
{
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}
