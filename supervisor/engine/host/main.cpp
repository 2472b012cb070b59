// Runs the task engine from "nordel.gui.ini" in the working folder, without
// any window. Each signal of the engine is written to standard output as one
// line, tab-separated; the log goes to standard error.
#include "logline.h"
#include "osettings.h"
#include "stopsignals.h"
#include "xmonitoringthread.h"

#include <QGuiApplication>
#include <QTextStream>

namespace {

// How long an ending program waits for the engine's step under way.
constexpr int kEngineStopWaitMs = 10000;

void report(const QStringList &fields)
{
    static QTextStream out(stdout);
    out << fields.join(QLatin1Char('\t')) << '\n';
    out.flush();
}

void reportSignals(XMonitoringThread &engine)
{
    QObject::connect(&engine, &XMonitoringThread::sigCommandDone,
                     [](const QFileInfo &file, const QByteArray &hash, const QString &,
                        const QString &answer) {
                         report({QStringLiteral("commandDone"), file.absoluteFilePath(),
                                 QString::fromLatin1(hash),
                                 answer.isEmpty() ? QStringLiteral("noAnswer")
                                                  : QStringLiteral("answered")});
                     });
    QObject::connect(&engine, &XMonitoringThread::sigShowInfoMessage,
                     [](const QString &text) { report({QStringLiteral("info"), text}); });
    QObject::connect(&engine, &XMonitoringThread::sigMsgForStatus,
                     [](const QString &text) { report({QStringLiteral("status"), text}); });
    QObject::connect(&engine, &XMonitoringThread::sigError,
                     [](const QString &text) { report({QStringLiteral("error"), text}); });
    QObject::connect(&engine, &XMonitoringThread::sigQBrenmorNotResponse,
                     [] { report({QStringLiteral("coreNotResponding")}); });
}

} // namespace

int main(int argc, char *argv[])
{
    // Slips are drawn with the toolkit's painter, which needs a platform;
    // this one opens no window.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    qInstallMessageHandler(engineMessageHandler);
    quitOnStopSignals(app);
    qInfo("Task engine started");

    const OSettings settings;
    XMonitoringThread engine(settings.isUseWebAPI ? 1 : 0);
    reportSignals(engine);
    engine.setWorkDir(settings.path);
    engine.setServer(settings.host, settings.port, 0);
    engine.setRegistersLevel(settings.sections);
    engine.start();

    const int code = app.exec();
    return engine.stop(kEngineStopWaitMs) ? code : 1;
}
