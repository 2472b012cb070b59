#include "pluginname.h"

QString pluginLoaderFileName(const QString &configuredName)
{
    static const QString windowsSuffix = QStringLiteral(".dll");
    // Windows file names ignore case, so "PLUGIN.DLL" names the same library.
    if (configuredName.endsWith(windowsSuffix, Qt::CaseInsensitive))
        return configuredName.left(configuredName.size() - windowsSuffix.size());
    return configuredName;
}
