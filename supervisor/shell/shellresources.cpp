#include "shellresources.h"

#include <QtGlobal>

#include <mutex>

// Q_INIT_RESOURCE must stand outside any namespace.
static void registerShellResources()
{
    Q_INIT_RESOURCE(nordel);
}

void initShellResources()
{
    static std::once_flag once;
    std::call_once(once, registerShellResources);
}
