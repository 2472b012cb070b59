#ifndef NOTKKMPLUGIN_H
#define NOTKKMPLUGIN_H

#include <QObject>

// Loads like any plug-in but offers no device interface.
class NotKkmPlugin : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.nordel.qt5.kkm.notkkm")
};

#endif // NOTKKMPLUGIN_H
