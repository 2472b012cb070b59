#ifndef CONSOLECODEC_H
#define CONSOLECODEC_H

#include <QByteArray>

// Windows releases as far as the console's code page cares.
enum class WindowsVersion {
    Win32s, Win95, Win98, WinMe, WinNT4, Win2000, WinXP, Win2003,
    WinVista, Win7, Win8, Win81, Win10, Unknown
};

// The console code page of a Windows release: the old OEM page on the
// releases up to XP, the ANSI Cyrillic page on everything later or unnamed.
QByteArray windowsConsoleCodecName(WindowsVersion version);

// The codec name for the console of the platform the program runs on.
QByteArray consoleCodecName();

#endif // CONSOLECODEC_H
