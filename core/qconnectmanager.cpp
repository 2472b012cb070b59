#include "qconnectmanager.h"

#include <QDebug>
#include <QPluginLoader>
#include <QTimer>

#include "kkmplugin.h"
#include "pluginname.h"
#include "qcoreconfig.h"
#include "sslserver.h"

namespace {

// Tried in this order when the configuration names no plug-in.
const char *const fallbackPlugins[] = {
    "plugin_atol54_brenmor.dll",
    "plugin_shtrih_brenmor.dll",
};

const char deviceNotFound[] = "КАССОВОЕ ОБОРУДОВАНИЕ НЕ НАЙДЕНО! Продолжение работы невозможно.";

} // namespace

QConnectManager::QConnectManager(const QDomDocument &configuration, QObject *parent)
    : QThread(parent),
      m_config(configuration.cloneNode(true).toDocument())
{
    const QCoreConfig config(m_config);
    m_tcpPort = readTcpPort();
    m_fastMode = config.fastMode();
    m_ssl = config.ssl();

    const QString pluginLibrary = config.pluginLibrary();
    qWarning() << "PlugIn path=" << pluginLibrary;
    if (!bindPlugin(pluginLibrary)) {
        qWarning() << deviceNotFound;
        return;
    }

    m_portTimer = new QTimer(this);
    connect(m_portTimer, &QTimer::timeout, this, &QConnectManager::checkPortKkmAndFree);
    m_portTimer->start(portCheckIntervalMs);

    startServer();
    if (m_fastMode)
        qWarning() << "Включен режим  fastMode - сервер не будет автоматически контролировать "
                      "состояние ККМ.";
}

bool QConnectManager::bindPlugin(const QString &pluginLibrary)
{
    // A plug-in named by the configuration is used even when its register is
    // not ready: it answers every request with its own error until it is.
    if (!pluginLibrary.isEmpty()) {
        loadPlugin(pluginLibrary);
        return m_plugin != nullptr;
    }
    for (const char *fileName : fallbackPlugins) {
        if (loadPlugin(QString::fromLatin1(fileName)))
            return true;
    }
    return false;
}

void QConnectManager::startServer()
{
    const QCoreConfig config(m_config);
    m_server = new SslServer(static_cast<quint16>(m_tcpPort), m_plugin, m_ssl,
                             config.listenAddress(), this);
    m_server->setDevicePassword(config.devicePassword());
    m_server->setMaxPendingConnections(1);

    // A server that could not listen reports no address: show what it tried.
    const bool listening = m_server->isListening();
    const QString address = listening ? m_server->serverAddress().toString()
                                      : config.listenAddress().toString();
    const quint16 port = listening ? m_server->serverPort() : static_cast<quint16>(m_tcpPort);
    if (m_ssl)
        qWarning() << "Сервер запущен в режиме SSL" << address << ":" << port;
    else
        qWarning() << "Сервер запущен в режиме TCP:" << address << ":" << port;
}

bool QConnectManager::loadPlugin(const QString &fileName)
{
    // The loader object may go: the library stays loaded and its root object
    // lives on for the rest of the process.
    QPluginLoader loader(pluginLoaderFileName(fileName));
    if (!loader.load()) {
        qWarning() << "Ошибка загрузки плугина " << loader.errorString() << "  " << fileName;
        return false;
    }
    m_plugin = qobject_cast<KkmPlugin *>(loader.instance());
    if (!m_plugin) {
        qWarning() << "Драйвер ККМ не загружен. Дальнейшая корректная работа невозможна!";
        return false;
    }
    qWarning() << "Загрузка драйвера прошла успешно. Plugin name:    " << m_plugin->name();
    qWarning() << "                                  Plugin version: " << m_plugin->version();
    return m_plugin->init(m_config);
}

int QConnectManager::readTcpPort() const
{
    return QCoreConfig(m_config).tcpPort();
}

void QConnectManager::checkPortKkmAndFree()
{
    if (m_plugin)
        m_plugin->checkPortState();
}

void QConnectManager::run()
{
    exec();
}
