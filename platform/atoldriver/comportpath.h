#ifndef COMPORTPATH_H
#define COMPORTPATH_H

#include <QString>

// The device file behind the serial port that Windows calls "COM<number>",
// as every serial port of the system is named (COM0 has none: empty result).
//
// NORDEL_ATOL_PORTS replaces that table for tests and special set-ups: a
// comma-separated list of "<number>=<path>" pairs ("3=/dev/pts/5,7=/dev/pts/6");
// when it is set, only the listed numbers have a device file.
QString comPortPath(int number);

#endif // COMPORTPATH_H
