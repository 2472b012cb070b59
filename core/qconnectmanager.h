#ifndef QCONNECTMANAGER_H
#define QCONNECTMANAGER_H

#include <QDomDocument>
#include <QThread>

class KkmPlugin;
class QTimer;
class SslServer;

// Turns the configuration into a running server: binds the device plug-in,
// starts the timer that lets the plug-in release the register's port while
// the core is idle, and creates the server. Everything happens in the
// constructor, in the thread that constructs the manager; the manager's own
// thread only idles. The manager lives as long as the process.
class QConnectManager : public QThread
{
    Q_OBJECT
public:
    explicit QConnectManager(const QDomDocument &configuration, QObject *parent = nullptr);

    // Period of the idle check: a plug-in gives the register's port up after
    // a few seconds without commands, and this call is how it notices.
    static constexpr int portCheckIntervalMs = 1000;

    bool loadPlugin(const QString &fileName);
    int readTcpPort() const;

public slots:
    void checkPortKkmAndFree();

protected:
    void run() override;

private:
    bool bindPlugin(const QString &pluginLibrary);
    void startServer();

    SslServer *m_server = nullptr;
    QTimer *m_portTimer = nullptr;
    KkmPlugin *m_plugin = nullptr; // belongs to its library, never freed
    int m_tcpPort = 0;
    QDomDocument m_config;
    bool m_fastMode = false;
    bool m_ssl = false;
};

#endif // QCONNECTMANAGER_H
