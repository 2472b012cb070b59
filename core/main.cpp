#include <clocale>

#include <QCoreApplication>
#include <QDebug>
#include <QLocale>
#include <QTextCodec>

#include "messagehandler.h"
#include "qconnectmanager.h"
#include "qcorecommandline.h"
#include "qcoreconfig.h"
#include "qcoreversion.h"
#include "qlogger.h"

namespace {

void initLocale()
{
    std::setlocale(LC_ALL, "");
    // Numbers in requests and logs always use the decimal point.
    std::setlocale(LC_NUMERIC, "POSIX");
    const QString lang = qEnvironmentVariable("LANG");
    if (!lang.isEmpty())
        QLocale::setDefault(QLocale(lang));
    QTextCodec::codecForLocale();
}

} // namespace

int main(int argc, char *argv[])
{
    // The day's log files exist from the first moment, debug mode or not.
    coreLogger();
    initLocale();
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(messageHandler);

    const QCoreCommandLine commandLine(app.arguments());
    setLogSwitches(commandLine.debug(), commandLine.mute());
    qWarning() << QCoreVersion::programName() << QCoreVersion::version();

    qDebug() << "Read local config";
    const QString configFile = commandLine.applyFileArguments(QCoreConfig::defaultFileName());
    bool opened = false;
    const QDomDocument configuration = QCoreConfig::read(configFile, &opened);
    if (opened)
        qWarning() << "Загрузка конфигурации сервера";

    QConnectManager manager(configuration);
    manager.start();
    const int result = app.exec();
    // The core is normally terminated from outside; should the loop ever end,
    // the manager's idle thread is stopped before the manager goes.
    manager.quit();
    manager.wait();
    return result;
}
