#ifndef TESTENGINE_H
#define TESTENGINE_H

#include "xmonitoringthread.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QVariantMap>

// The engine with its steps, state and clock in reach of a test.
class TestEngine : public XMonitoringThread
{
public:
    TestEngine() : XMonitoringThread(0) {}

    using XMonitoringThread::answerToResultText;
    using XMonitoringThread::checkQBrenmorState;
    using XMonitoringThread::cleanOldAnswers;
    using XMonitoringThread::connectTimeoutMs;
    using XMonitoringThread::currentTask;
    using XMonitoringThread::firstDataTimeoutMs;
    using XMonitoringThread::internalRequestIndex;
    using XMonitoringThread::internalRequests;
    using XMonitoringThread::isRegisterOnline;
    using XMonitoringThread::lastGoodAnswerTime;
    using XMonitoringThread::prepareLoop;
    using XMonitoringThread::queue;
    using XMonitoringThread::runFolderScan;
    using XMonitoringThread::runInternalStep;
    using XMonitoringThread::runPass;
    using XMonitoringThread::slotSendCommand;
    using XMonitoringThread::stopGraceMs;
    using XMonitoringThread::webPackageId;

    QDateTime now() const override
    {
        const QDateTime base = clockBase.isValid() ? clockBase : QDateTime::currentDateTime();
        return base.addSecs(clockShiftSecs);
    }

    // Stops the clock at the present moment, so that a loaded machine cannot
    // carry a step across the boundary of its interval.
    void freezeClock() { clockBase = QDateTime::currentDateTime(); }

    qint64 clockShiftSecs = 0;
    QDateTime clockBase;
};

// A working folder of its own with "nordel.gui.ini" and the exchange folder
// "Checks" inside. The process works in it while the object lives.
class TestFolder
{
public:
    explicit TestFolder(const QVariantMap &settings = {})
    {
        QDir::setCurrent(dir.path());
        QDir().mkpath(checks());
        write(settings);
    }
    ~TestFolder() { QDir::setCurrent(QDir::tempPath()); }

    // Writes "Group/key" values over the defaults of a test.
    void write(const QVariantMap &settings)
    {
        QSettings file(QDir(dir.path()).filePath(QStringLiteral("nordel.gui.ini")),
                       QSettings::IniFormat);
        file.setValue(QStringLiteral("Connect/path"), checks());
        for (auto it = settings.cbegin(); it != settings.cend(); ++it)
            file.setValue(it.key(), it.value());
    }

    QString checks() const { return QDir(dir.path()).filePath(QStringLiteral("Checks")); }
    QString inChecks(const QString &name) const { return QDir(checks()).filePath(name); }

    QTemporaryDir dir;
};

#endif // TESTENGINE_H
