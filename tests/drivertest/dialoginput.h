#ifndef DIALOGINPUT_H
#define DIALOGINPUT_H

// Driving a window as a person would: the tab brought to the front, values
// typed key by key, buttons clicked with the mouse.
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QString>
#include <QTabWidget>
#include <QTest>
#include <QWidget>

template<typename T>
inline T *child(const QWidget &dialog, const QString &name)
{
    T *found = dialog.findChild<T *>(name);
    if (!found)
        qWarning("no %s named %s", T::staticMetaObject.className(), qPrintable(name));
    return found;
}

// Brings the tab holding the widget to the front, as a person must before
// typing into it or pressing it.
inline void bringUp(const QWidget &dialog, QWidget *widget)
{
    auto *tabs = child<QTabWidget>(dialog, QStringLiteral("tabWidget"));
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->widget(i)->isAncestorOf(widget))
            tabs->setCurrentIndex(i);
}

// Types the text key by key; characters beyond ASCII go as the text of a key
// event, the way a keyboard layout delivers them.
inline void typeKeys(QWidget *widget, const QString &text)
{
    for (const QChar ch : text) {
        if (ch == QLatin1Char('\n'))
            QTest::keyClick(widget, Qt::Key_Return);
        else if (ch.unicode() < 0x80)
            QTest::keyClick(widget, ch.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

// Puts a value into an input of the dialog through the keyboard: a line or
// text edit gets the text typed, a spin box its contents replaced, a combo
// box walked down to the item of that text.
inline void enter(const QWidget &dialog, const QString &name, const QString &value)
{
    auto *widget = child<QWidget>(dialog, name);
    QVERIFY(widget);
    bringUp(dialog, widget);
    if (auto *combo = qobject_cast<QComboBox *>(widget)) {
        const int index = combo->findText(value);
        QVERIFY2(index >= 0, qPrintable(value));
        while (combo->currentIndex() < index)
            QTest::keyClick(combo, Qt::Key_Down);
        return;
    }
    if (auto *spin = qobject_cast<QSpinBox *>(widget))
        spin->selectAll();
    typeKeys(widget, value);
}

inline void press(const QWidget &dialog, const QString &name)
{
    auto *button = child<QPushButton>(dialog, name);
    QVERIFY(button);
    bringUp(dialog, button);
    QTest::mouseClick(button, Qt::LeftButton);
}

#endif // DIALOGINPUT_H
