#ifndef NEXTMODAL_H
#define NEXTMODAL_H

#include <QObject>
#include <QPointer>

#include <functional>

class QTimer;
class QWidget;

// Acts on the next modal window that opens, for tests that drive code which
// runs a dialog with exec(): arm it, then call the code; the action runs once
// on the first modal window other than the one active when it was armed.
//
//     NextModal::act([](QWidget *box) { QTest::keyClick(box, Qt::Key_Escape); });
//     window.close();
//
// An action may arm the next one before it closes its window, to walk a chain
// of dialogs (a password prompt, then a message box).
class NextModal : public QObject
{
    Q_OBJECT
public:
    using Action = std::function<void(QWidget *)>;

    // Arms one action; it is dropped unseen after timeoutMs.
    static NextModal *act(Action action, int timeoutMs = 10000);

    // Types the text into the input dialog and accepts it.
    static NextModal *enterText(const QString &text, int timeoutMs = 10000);
    // Chooses the file in the file dialog and accepts it.
    static NextModal *chooseFile(const QString &path, int timeoutMs = 10000);
    // Accepts or rejects the dialog (its default or its escape button).
    static NextModal *accept(int timeoutMs = 10000);
    static NextModal *reject(int timeoutMs = 10000);

    // Stops waiting: an action that did not run by the end of a test case must
    // not act on the next case's windows.
    void disarm();

    // Whether the armed action has run; a test checks it after the call.
    bool done() const { return ran; }
    // Texts of every label of the window the action ran on.
    QString seenText() const { return labels; }

private:
    NextModal(Action action, int timeoutMs);
    void poll();

    Action action;
    QPointer<QWidget> before;
    QTimer *timer;
    bool ran = false;
    QString labels;
};

#endif // NEXTMODAL_H
