#ifndef ADMINPASSWORDPROMPT_H
#define ADMINPASSWORDPROMPT_H

class QWidget;

// Asks the cashier-administrator's password before a protected operation.
// The entry is compared with [Connect] pswd of a freshly loaded settings
// record, so a password just changed in the settings window counts at once.
// A cancelled prompt or an empty entry refuses silently; a wrong entry is
// told in a message box. The entry is neither kept nor logged.
bool checkAdminPassword(QWidget *parent);

#endif // ADMINPASSWORDPROMPT_H
