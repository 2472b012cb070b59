#include "xbrenmorprocess.h"

#include "processcontrol.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QFileInfo>
#include <QMutexLocker>
#include <QProcess>

namespace {

// The core lives in a folder of its own beside the supervisor's.
const QString kCoreProgram = QStringLiteral("../Nordel.CORE/Nordel.CORE");
const QString kCoreFileName = QStringLiteral("Nordel.CORE");
const QString kLocalAddress = QStringLiteral("127.0.0.1");

constexpr int kKillWaitMs = 3000;
// How long a stop from another thread waits for the keeper's thread, whose
// core has just been ended, to finish.
constexpr unsigned long kThreadEndMs = 3000;
// The pause of a stop on the keeper's own thread, before it starts the core.
constexpr int kStopPauseMs = 500;

const char kRefusedBySettings[] =
    "Запуск кассового сервера отменен, т.к. это прописано в настройках.";
const char kRefusedByArguments[] =
    "Запуск кассового сервера отменен, т.к. это прописано в параметрах запуска.";

bool hasArgument(const QString &argument, Qt::CaseSensitivity sensitivity)
{
    return QCoreApplication::arguments().contains(argument, sensitivity);
}

bool isAutoStartOff()
{
    return hasArgument(QStringLiteral("coreAutoStartOff"), Qt::CaseSensitive);
}

} // namespace

XBrenmorProcess::XBrenmorProcess(QObject *)
    : QThread(nullptr)
    , settings(nullptr)
{
}

XBrenmorProcess::~XBrenmorProcess()
{
    {
        QMutexLocker lock(&processLock);
        closing = true;
        if (process)
            qDebug().noquote() << Q_FUNC_INFO << QStringLiteral("Stop process PID=%1").arg(processPid);
        releaseHeldCore();
    }
    // A run between its stop and its start sees the closing and starts
    // nothing, so the wait ends once the kill and the stop's pause are over.
    wait();
}

bool XBrenmorProcess::isLocalCore() const
{
    return settings.host == kLocalAddress;
}

bool XBrenmorProcess::keepsCore() const
{
    return !isAutoStartOff() && isLocalCore();
}

bool XBrenmorProcess::startsCore() const
{
    return settings.isUseKkm && keepsCore();
}

bool XBrenmorProcess::mayTouchCore(const char *caller) const
{
    if (isAutoStartOff()) {
        qDebug() << caller << kRefusedByArguments;
        return false;
    }
    // Another machine's core is not ours to start or end, and a local
    // program of that name is then no core we serve either.
    if (!isLocalCore()) {
        qDebug() << caller << "The core is not local:" << settings.host
                 << "- no process is started or ended";
        return false;
    }
    return true;
}

void XBrenmorProcess::stopProcess()
{
    if (!mayTouchCore(Q_FUNC_INFO))
        return;
    {
        // Ours ends even if the program file goes by another name.
        QMutexLocker lock(&processLock);
        releaseHeldCore();
    }
    ProcessControl::killByName(kCoreFileName, kKillWaitMs);
    qWarning() << "!1";
    qWarning() << "!2";
    // A start right after the stop (a restart) must find the keeper's thread
    // ended, since a start while it runs does nothing: another thread waits
    // for it, with a bound; the keeper's own thread pauses.
    if (QThread::currentThread() == this)
        QThread::msleep(kStopPauseMs);
    else
        wait(kThreadEndMs);
    qDebug() << Q_FUNC_INFO << "Terminate";
}

void XBrenmorProcess::releaseHeldCore()
{
    if (!process)
        return;
    // The process object is the keeper thread's: it is ended there. Should
    // the object go first, Qt drops the queued call with it.
    QProcess *const held = process;
    QMetaObject::invokeMethod(held, [held] { held->kill(); }, Qt::QueuedConnection);
    process = nullptr;
}

bool XBrenmorProcess::startCore(QProcess &core, const QString &program,
                                const QStringList &arguments)
{
    QMutexLocker lock(&processLock);
    if (closing)
        return false;
    core.start(program, arguments, QIODevice::ReadWrite);
    process = &core;
    processPid = core.processId();
    return true;
}

void XBrenmorProcess::run()
{
    if (!settings.isUseKkm) {
        qDebug() << Q_FUNC_INFO << kRefusedBySettings;
        return;
    }
    if (!mayTouchCore(Q_FUNC_INFO))
        return;

    stopProcess();

    const QFileInfo program(kCoreProgram);
    if (!program.exists())
        return;
    qWarning() << "Go to start";
    QStringList arguments;
    if (hasArgument(QStringLiteral("isDebug"), Qt::CaseInsensitive))
        arguments << QStringLiteral("debug");
    qDebug().noquote() << Q_FUNC_INFO << QStringLiteral("FPath=") + program.absoluteFilePath();

    QProcess core;
    // The core reads its configuration from its own folder.
    core.setWorkingDirectory(program.absolutePath());
    // Its output goes straight to our console: a pipe nobody reads would
    // fill up and stop a talkative core in the middle of a write.
    core.setProcessChannelMode(QProcess::ForwardedChannels);
    QEventLoop loop;
    // The wait ends when the core is no longer running: it ended, or it
    // could not be run at all (no run bit, a missing interpreter), which
    // comes after start() returned and never as a finished signal.
    connect(&core, &QProcess::stateChanged, &loop, [&loop](QProcess::ProcessState state) {
        if (state == QProcess::NotRunning)
            loop.quit();
    });
    if (!startCore(core, program.absoluteFilePath(), arguments))
        return;
    qWarning() << "Go to start3";
    if (core.state() != QProcess::NotRunning)
        loop.exec();
    qWarning() << "Go to start4";

    QMutexLocker lock(&processLock);
    if (process == &core)
        process = nullptr;
}
