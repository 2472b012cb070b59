#ifndef SHELLRESOURCES_H
#define SHELLRESOURCES_H

// Registers the supervisor's built-in images and translation catalogue
// (":/icon64", ":/kkm", ":/logo_cash", ":/translations/quorvia.qm"). They
// live in a static library, whose resources are not registered by
// themselves; a window or a test calls this before using them. Calling it
// more than once does no harm.
void initShellResources();

#endif // SHELLRESOURCES_H
