#ifndef PLUGINNAME_H
#define PLUGINNAME_H

#include <QString>

// Plug-in libraries are configured and logged under their Windows names
// ("plugin_shtrih_brenmor.dll"). The Qt plug-in loader, given a name without
// the suffix, adds this platform's prefix and suffix itself and searches the
// program's folder, so dropping ".dll" is all the mapping there is.
QString pluginLoaderFileName(const QString &configuredName);

#endif // PLUGINNAME_H
