#ifndef ATOLFIXTURE_H
#define ATOLFIXTURE_H

#include "atolanswer.h"
#include "logcapture.h"

#include <QDomDocument>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

class KkmPlugin;
class KkmPluginDevice;

// One stand-in register in a temporary folder: its configuration, the trace
// of driver calls and the printed paper, and a plug-in object built on it.
class AtolFixture
{
public:
    using Values = QMap<QString, QString>;

    // Writes the register's configuration and points the stand-in at it.
    explicit AtolFixture(const Values &registerConfig);
    ~AtolFixture();

    // Builds the plug-in object (the driver reads its configuration now).
    KkmPlugin *create(const QString &driverPath = QString());
    KkmPluginDevice *device() const { return m_device.get(); }
    // init with a configuration whose connection element has these attributes.
    bool init(const Values &connection);
    // create and init; null unless init gave `found`. The trace starts
    // empty afterwards.
    KkmPlugin *start(const Values &connection, bool found = true);

    // Driver calls since the last take, one line each, and the trace cleared.
    QStringList takeTrace();
    QStringList paper() const;

    // Pseudo-terminals standing for serial ports COM<number>.
    void openSerialPorts(const QList<int> &numbers);

    static QDomDocument configuration(const Values &connection);

private:
    QTemporaryDir m_dir;
    std::unique_ptr<KkmPluginDevice> m_device;
    std::vector<int> m_ptyMasters;
};

// The register of most tests is reached over TCP/IP at this address.
extern const AtolFixture::Values tcpConnection;
// The calls of a link check that finds the register on line.
QStringList linkCheckCalls();
// The calls that enter a device mode with the password.
QStringList modeEntryCalls(int mode);
// The two calls that read the result of the call before them.
QStringList resultCalls(int code, const QString &text);

#endif // ATOLFIXTURE_H
