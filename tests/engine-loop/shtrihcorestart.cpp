/*
 * Installs the Shtrih-M plug-in into the core's folder, writes a configuration with port 0 so the
 * core picks any free port, and starts the core. It then waits up to 60 s for the core to announce
 * its port. Any failing step returns false, and the steps after it do not run.
 */
#include "shtrihcorestart.h"

#include "coreprocess.h"

namespace {
constexpr int kCoreStartMs = 60000;
}

QByteArray shtrihCoreConfiguration(quint16 tcpPort, const QString &portName)
{
    // The port name is HTML-escaped before it goes into the attribute value.
    return QStringLiteral("<Brenmor tcpPort=\"%1\"><connection pluginLibrary=\"plugin_shtrih_brenmor.dll\" "
                          "portName=\"%2\" boudrate=\"115200\"/></Brenmor>")
        .arg(tcpPort)
        .arg(portName.toHtmlEscaped())
        .toUtf8();
}

bool startShtrihCore(CoreProcess &core, const QString &portName, const QStringList &arguments)
{
    if (!core.installPlugin(QStringLiteral(SHTRIH_PLUGIN_FILE),
                            QStringLiteral("plugin_shtrih_brenmor")))
        return false;
    if (!core.writeFile(QStringLiteral("nordel.core.cfg.xml"), shtrihCoreConfiguration(0, portName)))
        return false;
    core.start(arguments);
    return core.waitFor([&core] { return core.announcedPort() != 0; }, kCoreStartMs);
}
