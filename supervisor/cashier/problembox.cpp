/*
 * Shows failure messages in a modal critical box, and builds the standard text for a settings file
 * that could not be written.
 */
#include "problembox.h"

#include "osettings.h"

#include <QDir>
#include <QMessageBox>
#include <QString>
#include <QWidget>

void showProblemBox(QWidget *parent, const QString &text)
{
    // A null parent gives an empty title and a box with no owner window.
    QMessageBox box(QMessageBox::Critical, parent ? parent->windowTitle() : QString(), text,
                    QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void showSettingsNotSaved(QWidget *parent)
{
    // A default QDir resolves a relative settings file name against the current working directory.
    showProblemBox(parent, QStringLiteral("Не удалось сохранить настройки в файл %1.")
                               .arg(QDir::toNativeSeparators(
                                   QDir().absoluteFilePath(OSettings::fileName))));
}
