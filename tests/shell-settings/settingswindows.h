#ifndef SETTINGSWINDOWS_H
#define SETTINGSWINDOWS_H

#include <QString>
#include <QWidget>

#include <memory>

class XSettings;

// Opens settings windows the way the main window does (a new one each time,
// with a shown parent) and finds the widgets of the latest one.
class SettingsWindows
{
public:
    SettingsWindows();
    ~SettingsWindows();

    // Null when the window did not appear.
    XSettings *open();
    XSettings *window() const { return latest; }
    QWidget *parent() const { return parentWindow.get(); }

    template<class T> T *widget(const char *name) const
    {
        T *found = findWidget(name) ? qobject_cast<T *>(findWidget(name)) : nullptr;
        if (!found)
            qFatal("no widget %s", name);
        return found;
    }
    // Brings the tab that holds the widget to the front of its window.
    static void showTabOf(QWidget *widget);

    // One key event per character, Cyrillic ones included.
    static void typeKeys(QWidget *target, const QString &text);

private:
    QWidget *findWidget(const char *name) const;

    std::unique_ptr<QWidget> parentWindow;
    XSettings *latest = nullptr;
};

#endif // SETTINGSWINDOWS_H
