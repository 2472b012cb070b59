/*
 * Reads the core's switches from the argument list kept at construction. applyFileArguments walks
 * that list once, taking the config file and passing each log folder to the core logger as it
 * goes.
 */
#include "qcorecommandline.h"

#include <QDebug>

#include "messagehandler.h"
#include "qlogger.h"

QCoreCommandLine::QCoreCommandLine(const QStringList &arguments)
    : m_arguments(arguments)
{
}

bool QCoreCommandLine::debug() const
{
    return m_arguments.contains(QStringLiteral("debug"));
}

bool QCoreCommandLine::mute() const
{
    return m_arguments.contains(QStringLiteral("mute"));
}

// The key may stand anywhere in the argument, and the value is the text after its only "=":
// "config=a.xml" gives "a.xml", while "config=a=b" splits into three parts and is refused.
bool QCoreCommandLine::valueOf(const QString &argument, const QString &key, QString *value)
{
    if (!argument.contains(key))
        return false;
    const QStringList parts = argument.split(QLatin1Char('='));
    if (parts.size() != 2)
        return false;
    *value = parts.at(1);
    return true;
}

QString QCoreCommandLine::applyFileArguments(const QString &defaultConfigFile) const
{
    QString configFile = defaultConfigFile;
    // Both keys are tried on each argument. A later "config=" replaces an earlier one, and every
    // "logpath=" reaches the logger, so the last one given is the one left set.
    for (const QString &argument : m_arguments) {
        QString value;
        if (valueOf(argument, QStringLiteral("config="), &value)) {
            configFile = value;
            qDebug().noquote() << "Use config" << value;
        }
        if (valueOf(argument, QStringLiteral("logpath="), &value)) {
            coreLogger().setLogPath(value);
            qDebug().noquote() << "Use logpath" << value;
        }
    }
    return configFile;
}
