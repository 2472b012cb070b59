/*
 * Each NextModal is owned by the application and polls every 10 ms for the active modal widget.
 * Once a visible one other than the widget active at arming appears, it stops polling, records
 * that window's label texts and runs its action on it once. The factory functions wrap common
 * actions; a timeout or disarm only stops the polling, leaving the object for the test to query.
 */
#include "nextmodal.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

namespace {
constexpr int kPollMs = 10;
}

NextModal *NextModal::act(Action action, int timeoutMs)
{
    return new NextModal(std::move(action), timeoutMs);
}

NextModal *NextModal::enterText(const QString &text, int timeoutMs)
{
    // A window that is not an input dialog is left as it is, yet the action still counts as done.
    return act(
        [text](QWidget *window) {
            if (auto *input = qobject_cast<QInputDialog *>(window)) {
                input->setTextValue(text);
                input->accept();
            }
        },
        timeoutMs);
}

NextModal *NextModal::chooseFile(const QString &path, int timeoutMs)
{
    return act(
        [path](QWidget *window) {
            auto *files = qobject_cast<QFileDialog *>(window);
            if (!files)
                return;
            // Put into the name field as typed: selecting the file leaves the
            // field alone once it has the focus, and the dialog would then
            // take the folder for the choice.
            if (auto *name = files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                name->setText(path);
            else
                files->selectFile(path);
            static_cast<QDialog *>(files)->accept();
        },
        timeoutMs);
}

NextModal *NextModal::accept(int timeoutMs)
{
    return act(
        [](QWidget *window) {
            if (auto *dialog = qobject_cast<QDialog *>(window))
                dialog->accept();
        },
        timeoutMs);
}

NextModal *NextModal::reject(int timeoutMs)
{
    return act(
        [](QWidget *window) {
            if (auto *dialog = qobject_cast<QDialog *>(window))
                dialog->reject();
        },
        timeoutMs);
}

// Parented to the application so it lives until the application ends; the widget active now is
// kept as a QPointer, which reads null if that window is destroyed.
NextModal::NextModal(Action a, int timeoutMs)
    : QObject(qApp), action(std::move(a)), before(QApplication::activeModalWidget()),
      timer(new QTimer(this))
{
    connect(timer, &QTimer::timeout, this, &NextModal::poll);
    timer->start(kPollMs);
    // The object outlives a finished action so that the test can read it.
    QTimer::singleShot(timeoutMs, this, [this] { timer->stop(); });
}

void NextModal::disarm()
{
    timer->stop();
}

void NextModal::poll()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || modal == before || !modal->isVisible())
        return;
    // Stopped before the action runs, because an action that opens another dialog with exec()
    // spins a nested event loop and would otherwise let this poll fire again.
    timer->stop();
    ran = true;
    // Labels are read before the action, which may close the window.
    const auto found = modal->findChildren<QLabel *>();
    for (const QLabel *label : found)
        labels += label->text() + QLatin1Char('\n');
    action(modal);
}
