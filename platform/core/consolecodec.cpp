/*
 * Maps a Windows release to its console codec name by looking it up in a fixed list of the
 * releases that use the OEM page.
 */
#include "consolecodec.h"

#include <algorithm>
#include <iterator>

namespace {

// Me and the 2003 server edition already use the ANSI page.
const WindowsVersion oemConsoleVersions[] = {
    WindowsVersion::Win32s, WindowsVersion::Win95, WindowsVersion::Win98,
    WindowsVersion::WinNT4, WindowsVersion::Win2000, WindowsVersion::WinXP,
};

} // namespace

QByteArray windowsConsoleCodecName(WindowsVersion version)
{
    // A linear search over six entries; WinMe, Win2003, every later release and Unknown fall
    // through to Windows-1251.
    const bool oem = std::find(std::begin(oemConsoleVersions), std::end(oemConsoleVersions),
                               version) != std::end(oemConsoleVersions);
    return oem ? QByteArrayLiteral("CP866") : QByteArrayLiteral("Windows-1251");
}
