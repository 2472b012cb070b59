#ifndef PROBLEMBOX_H
#define PROBLEMBOX_H

class QString;
class QWidget;

// Tells the user of a failure in a modal box over `parent`, under its window
// title. Such texts name folders and files, which may hold anything: the
// text is shown as it is, never read as markup.
void showProblemBox(QWidget *parent, const QString &text);

// Tells that the settings file could not be written, naming the file; every
// window that writes settings tells it in these words.
void showSettingsNotSaved(QWidget *parent);

#endif // PROBLEMBOX_H
