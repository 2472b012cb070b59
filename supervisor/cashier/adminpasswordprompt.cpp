/*
 * Implements the password gate declared alongside it: a modal dialog in password echo mode, then a
 * plain string comparison with the stored password, with a message box only for a wrong entry.
 */
#include "adminpasswordprompt.h"

#include "osettings.h"

#include <QCoreApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

bool checkAdminPassword(QWidget *parent)
{
    bool accepted = false;
    const QString entry = QInputDialog::getText(
        parent,
        QCoreApplication::translate("MainConsole", "Пароль на доступ к операции"),
        QCoreApplication::translate("MainConsole", "Введите пароль кассира-администратора:"),
        QLineEdit::Password, QString(), &accepted);
    // Cancel and an empty entry both return here, before the settings file is read at all.
    if (!accepted || entry.isEmpty())
        return false;

    const OSettings settings;
    if (entry == settings.pswd)
        return true;

    QMessageBox wrong(QMessageBox::NoIcon, QString(),
                      QStringLiteral("Неправильный пароль кассира-операциониста"),
                      QMessageBox::Ok);
    wrong.exec();
    return false;
}
