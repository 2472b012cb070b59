/*
 * Linux consoles get UTF-8 unconditionally, with no version check.
 */
#include "consolecodec.h"

QByteArray consoleCodecName()
{
    return QByteArrayLiteral("UTF-8");
}
