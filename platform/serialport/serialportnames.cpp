/*
 * Maps configuration port names to device paths and builds the ordered list of ports that an
 * automatic search tries. Names are compared by their resolved device path through canonical. A
 * listed port or an extra path that reaches the same device as an earlier name, such as a link to
 * /dev/ttyS0 after COM1, is therefore skipped.
 */
#include "serialportnames.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPortInfo>

namespace SerialPortNames {

namespace {
const int FirstSearchedCom = 0;
const int LastSearchedCom = 19;

QString canonical(const QString &name)
{
    // canonicalFilePath is empty for a device that does not exist, so the unresolved location is
    // used and absent COM ports still take part in the duplicate check.
    const QString location = systemLocation(name);
    const QString resolved = QFileInfo(location).canonicalFilePath();
    return resolved.isEmpty() ? location : resolved;
}
} // namespace

QString systemLocation(const QString &name)
{
    if (name.startsWith(QLatin1Char('/')))
        return name;
    static const QRegularExpression comName(QStringLiteral("^COM(\\d+)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = comName.match(name);
    if (!match.hasMatch())
        return name;
    const int number = match.captured(1).toInt();
    if (number < 1)
        return QString();
    return QStringLiteral("/dev/ttyS%1").arg(number - 1);
}

QStringList searchCandidates()
{
    QStringList names;
    QStringList devices;
    auto add = [&](const QString &name) {
        const QString device = canonical(name);
        if (device.isEmpty() || devices.contains(device))
            return;
        devices.append(device);
        names.append(name);
    };
    for (int n = FirstSearchedCom; n <= LastSearchedCom; ++n)
        names.append(QStringLiteral("COM%1").arg(n));
    // The twenty COM names are kept whether or not their devices exist, and their devices are
    // recorded first, so a platform-listed port matching one is left out.
    for (const QString &name : qAsConst(names))
        devices.append(canonical(name));

    QStringList listed;
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports)
        listed.append(info.systemLocation());
    // Sorting makes the order independent of how the platform enumerates its ports.
    listed.sort();
    for (const QString &path : qAsConst(listed))
        add(path);

    const QString extra = qEnvironmentVariable(ExtraPortsVariable);
    for (const QString &path : extra.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        add(path);
    return names;
}

} // namespace SerialPortNames
