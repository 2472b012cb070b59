#ifndef TESTENGINE_H
#define TESTENGINE_H

#include "fakecore.h"
#include "guisettings.h"
#include "testhome.h"
#include "xmonitoringthread.h"

#include <QDir>
#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>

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
        QVariantMap values{{QStringLiteral("Connect/path"), checks()}};
        values.insert(settings);
        writeGuiSettings(dir.path(), values);
    }

    QString checks() const { return QDir(dir.path()).filePath(QStringLiteral("Checks")); }
    QString inChecks(const QString &name) const { return QDir(checks()).filePath(name); }

    // Lets the engine work on this folder's exchange folder and send its
    // requests to the core listening on the port of 127.0.0.1.
    void attach(XMonitoringThread &engine, quint16 corePort) const
    {
        engine.setServer(QStringLiteral("127.0.0.1"), corePort, 0);
        engine.setWorkDir(checks());
    }

    QTemporaryDir dir;
};

// What the tests of the engine's steps stand on: user folders of their own
// (the default task folder and the key of the protected settings lie under
// them), a stand-in core, and for each engine a working folder of its own.
class EngineFixture
{
public:
    // Each engine works in a folder of its own, not in the home's.
    EngineFixture() : home(TestHome::Layout(QString())), fakeCore(new FakeCore) {}

    FakeCore &core() { return *fakeCore; }
    // A fresh stand-in core, so that a case sees only its own commands.
    void renewCore()
    {
        fakeCore.reset();
        fakeCore.reset(new FakeCore);
    }

    // An engine on a new working folder with these settings (the last
    // folder goes), wired to the stand-in core.
    template<class Engine = TestEngine>
    std::unique_ptr<Engine> makeEngine(const QVariantMap &settings = {})
    {
        workFolder.reset();
        workFolder.reset(new TestFolder(settings));
        std::unique_ptr<Engine> engine(new Engine);
        workFolder->attach(*engine, fakeCore->port());
        return engine;
    }
    const TestFolder &folder() const { return *workFolder; }
    void dropFolder() { workFolder.reset(); }

private:
    TestHome home;
    std::unique_ptr<FakeCore> fakeCore;
    std::unique_ptr<TestFolder> workFolder;
};

#endif // TESTENGINE_H
