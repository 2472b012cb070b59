#include "shtrihcorestart.h"

#include "coreprocess.h"

namespace {
constexpr int kCoreStartMs = 60000;
}

bool startShtrihCore(CoreProcess &core, const QString &portName, const QStringList &arguments)
{
    if (!core.installPlugin(QStringLiteral(SHTRIH_PLUGIN_FILE),
                            QStringLiteral("plugin_shtrih_brenmor")))
        return false;
    const QString configuration =
        QStringLiteral("<Brenmor tcpPort=\"0\"><connection pluginLibrary=\"plugin_shtrih_brenmor.dll\" "
                       "portName=\"%1\" boudrate=\"115200\"/></Brenmor>")
            .arg(portName.toHtmlEscaped());
    if (!core.writeFile(QStringLiteral("nordel.core.cfg.xml"), configuration.toUtf8()))
        return false;
    core.start(arguments);
    return core.waitFor([&core] { return core.announcedPort() != 0; }, kCoreStartMs);
}
