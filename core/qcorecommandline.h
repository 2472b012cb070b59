#ifndef QCORECOMMANDLINE_H
#define QCORECOMMANDLINE_H

#include <QString>
#include <QStringList>

// The core's switches. Every argument is looked at, the program path too:
// "debug" and "mute" must be the whole argument; an argument containing
// "config=" or "logpath=" counts only when it splits at "=" into exactly two
// parts, so a name that itself holds "=" cannot be given. Later arguments
// win over earlier ones.
class QCoreCommandLine
{
public:
    explicit QCoreCommandLine(const QStringList &arguments);

    bool debug() const;
    bool mute() const;

    // Logs "Use config"/"Use logpath" for each match in argument order, hands
    // every "logpath=" folder to the core logger, and returns the file to
    // read: the last "config=" value, or defaultConfigFile.
    QString applyFileArguments(const QString &defaultConfigFile) const;

private:
    static bool valueOf(const QString &argument, const QString &key, QString *value);

    QStringList m_arguments;
};

#endif // QCORECOMMANDLINE_H
