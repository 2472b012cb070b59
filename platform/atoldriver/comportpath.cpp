/*
 * Turns a COM port number into a device path. When NORDEL_ATOL_PORTS is set, only its listed pairs
 * count; otherwise the name "COM<number>" is looked up through SerialPortNames.
 */
#include "comportpath.h"

#include "serialportnames.h"

#include <QStringList>

QString comPortPath(int number)
{
    if (qEnvironmentVariableIsSet("NORDEL_ATOL_PORTS")) {
        const QStringList pairs = qEnvironmentVariable("NORDEL_ATOL_PORTS").split(QLatin1Char(','));
        for (const QString &pair : pairs) {
            const int equals = pair.indexOf(QLatin1Char('='));
            // A pair with no "=" or nothing before it is skipped; a key that is not a number reads
            // as 0.
            if (equals > 0 && pair.left(equals).trimmed().toInt() == number)
                return pair.mid(equals + 1).trimmed();
        }
        // The variable is set but does not list this number: the result is empty, with no fallback
        // to the system table.
        return QString();
    }
    return SerialPortNames::systemLocation(QStringLiteral("COM%1").arg(number));
}
