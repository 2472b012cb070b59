#ifndef SERIALPORTNAMES_H
#define SERIALPORTNAMES_H

#include <QString>
#include <QStringList>

// Serial port names as the configuration writes them ("COM1") and as this
// platform opens them.
namespace SerialPortNames {

// Environment variable holding extra ports for the automatic search: a
// ':'-separated list of device paths (pseudo-terminals of test registers).
constexpr const char *ExtraPortsVariable = "NORDEL_SERIAL_PORTS";

// "COMn" is the n-th serial port, "/dev/ttyS(n-1)"; a path (starting with
// "/") is used as given; any other name is left to the serial port class.
// "COM0" names no device and gives an empty name, which no port opens.
QString systemLocation(const QString &name);

// The ports an automatic search walks, in a fixed order: "COM0" to "COM19",
// then the ports the platform lists (not already covered by a COM name),
// then the paths of ExtraPortsVariable. Each name is given in the form the
// configuration uses, so it can be shown and kept as the port's name.
QStringList searchCandidates();

} // namespace SerialPortNames

#endif // SERIALPORTNAMES_H
