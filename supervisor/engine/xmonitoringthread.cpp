#include "xmonitoringthread.h"

#include "qkkmvalues.h"
#include "taskfilewriter.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QMutexLocker>

using namespace XEngineTiming;

namespace {

// The money registers polled for each register section, in section order.
constexpr int kSectionRegisters[][2] = {{193, 195}, {197, 199}, {201, 203}, {205, 207}};

const QString kStampFormat = QStringLiteral("yyyy-MM-dd_hh_mm_ss_zzz");

// The engine's own request files; matched without regard to case.
const QString kInternalRequests = QStringLiteral("internal*.int");

// The folder scan is a step of the main loop and logs under the loop's name.
const char kLoopSignature[] = "void XMonitoringThread::runAsHTTPMode()";

bool commandLineHas(const QString &argument)
{
    return QCoreApplication::arguments().contains(argument, Qt::CaseSensitive);
}

QStringList listFiles(QDir dir, const QStringList &nameFilters)
{
    dir.setFilter(QDir::Files);
    dir.setSorting(QDir::Name);
    dir.setNameFilters(nameFilters);
    dir.refresh();
    return dir.entryList();
}

bool isShiftOpening(const QString &name)
{
    return name == QKkmValues::openSessionTask || name == QKkmValues::openSessionCheckTask;
}

// The automatic shift change: by name the files that open the new shift come
// before the Z report, which must close the expired shift first or the
// register refuses the opening. The Z report is taken where the first of
// them stands; every other file keeps its place.
QStringList zReportBeforeShiftOpening(QStringList names)
{
    const int report = names.indexOf(QKkmValues::zReportTask);
    for (int i = 0; i < report; ++i) {
        if (isShiftOpening(names.at(i))) {
            names.move(report, i);
            break;
        }
    }
    return names;
}

} // namespace

XMonitoringThread::XMonitoringThread(int mode)
    : QThread(nullptr)
    , isCoreAutoRestart(!commandLineHas(QStringLiteral("coreAutoStartOff")))
    , isPaused(false)
    , mode(mode)
    , webClient(nullptr)
    , settings(nullptr)
    , connectTimeoutMs(kConnectTimeoutMs)
    , firstDataTimeoutMs(kFirstDataTimeoutMs)
{
    qRegisterMetaType<QFileInfo>("QFileInfo");

    lastGoodAnswerTime = QDateTime::currentDateTime();
    lastAnswerOk = false;
    webPackageId = -1;

    kkmValues.reset(new QKkmValues(settings.path, nullptr));
    setRegistersLevel(1);

    connect(&webClient, &XHttpTransport::sigErrorInTask, this, &XMonitoringThread::sigError);
    connect(&webClient, &XHttpTransport::sigMsgForStatus, this,
            &XMonitoringThread::sigMsgForStatus);

    // These objects are created here but serve the engine thread only.
    webClient.moveToThread(this);
    kkmValues->moveToThread(this);

    setupFtp();
}

XMonitoringThread::~XMonitoringThread()
{
    requestStop(false);
    // A command the register is executing gets a while for its real answer;
    // after that its wait is given up too, so that closing the program never
    // hangs behind a silent core. Every other wait has ended already.
    if (!wait(unsigned(qMax(stopGraceMs, 0)))) {
        requestStop(true);
        wait();
    }
}

bool XMonitoringThread::setWorkDir(QString path)
{
    QMutexLocker lock(&sharedLock);
    workDir.setPath(path);
    valuesPath = path;
    if (workDir.exists())
        return true;
    // Only the last level is made, as a missing share should stay visible.
    return QDir().mkdir(workDir.absolutePath());
}

void XMonitoringThread::setServer(QString host, int port, int)
{
    QMutexLocker lock(&sharedLock);
    coreHost = host;
    corePort = quint16(port);
}

void XMonitoringThread::setRegistersLevel(int level)
{
    // The GUI thread calls this while the loop runs: it reads a record of its
    // own rather than the engine's.
    const OSettings current;
    QStringList entries{QStringLiteral("d;\n")};
    const quint8 sections = quint8(level);
    if (!current.isOldFR) {
        const int count = qMin<int>(sections, int(std::size(kSectionRegisters)));
        for (int i = 0; i < count; ++i)
            entries << QStringLiteral("d;\n")
                    << QStringLiteral("m;%1\n").arg(kSectionRegisters[i][0])
                    << QStringLiteral("m;%1\n").arg(kSectionRegisters[i][1]);
    }

    QMutexLocker lock(&sharedLock);
    registersLevel = sections;
    internalRequests = entries;
    internalRequestIndex = 0;
}

bool XMonitoringThread::stop(int msecs)
{
    requestStop(false);
    return wait(unsigned(qMax(msecs, 0)));
}

void XMonitoringThread::requestStop(bool abandon)
{
    if (abandon)
        isAbandoned = true;
    requestInterruption();
    {
        QMutexLocker lock(&stopLock);
        stopCondition.wakeAll();
    }
    // Ends every local event loop of the engine thread (the web, FTP and
    // connection waits), and makes any later one return at once.
    quit();
    // The wait for a core's answer runs the thread's events by hand, so
    // that the line above leaves it waiting; this wakes it to look again.
    if (abandon) {
        if (QAbstractEventDispatcher *dispatcher = eventDispatcher())
            dispatcher->wakeUp();
    }
}

void XMonitoringThread::slotPause(bool isSetPaused)
{
    isPaused = isSetPaused;
}

QString XMonitoringThread::takeRotationEntry()
{
    QMutexLocker lock(&sharedLock);
    if (internalRequests.isEmpty())
        return QString();
    const QString entry = internalRequests.value(internalRequestIndex);
    if (++internalRequestIndex >= internalRequests.size())
        internalRequestIndex = 0;
    return entry;
}

void XMonitoringThread::slotNeedLoadRegisters()
{
    if (commandLineHas(QStringLiteral("disableStatus")))
        return;
    const QString entry = takeRotationEntry();
    // May run in the GUI thread (the shell's register model asks for it).
    const OSettings current;
    const QString name = QStringLiteral("internalRegRequests-%1.int")
                             .arg(QDateTime::currentDateTime().toString(kStampFormat));
    TaskFileWriter::write(QDir(current.path).filePath(name), entry.toUtf8(),
                          TaskFileWriter::Durability::Scratch);
}

void XMonitoringThread::slotGetDeviceStatus()
{
    const QString name = QStringLiteral("internalSRequests-%1.int")
                             .arg(QDateTime::currentDateTime().toString(kStampFormat));
    TaskFileWriter::write(exchangeDir().filePath(name), QByteArrayLiteral("d;\n"),
                          TaskFileWriter::Durability::Scratch);
}

QDateTime XMonitoringThread::now() const
{
    return QDateTime::currentDateTime();
}

bool XMonitoringThread::isRegisterOnline() const
{
    return kkmValues->isOnline;
}

QDir XMonitoringThread::exchangeDir() const
{
    QMutexLocker lock(&sharedLock);
    return workDir;
}

void XMonitoringThread::sleepUnlessStopped(int msecs) const
{
    QMutexLocker lock(&stopLock);
    const QDeadlineTimer deadline(msecs);
    while (!isInterruptionRequested() && !deadline.hasExpired())
        stopCondition.wait(&stopLock, deadline);
}

void XMonitoringThread::followWorkDir()
{
    QString path;
    {
        QMutexLocker lock(&sharedLock);
        path = valuesPath;
    }
    if (!path.isEmpty() && kkmValues->path != path)
        kkmValues->path = path;
}

void XMonitoringThread::run()
{
    cleanOldAnswers();
    sleepUnlessStopped(kStartDelayMs);
    runAsHTTPMode();
}

void XMonitoringThread::runAsHTTPMode()
{
    prepareLoop();
    while (!isInterruptionRequested())
        runPass();
}

void XMonitoringThread::prepareLoop()
{
    converter.reset(new XConvert(nullptr));
    connect(converter.get(), &XConvert::sigShowInfoMessage, this,
            &XMonitoringThread::sigShowInfoMessage);
    scanTime = QDateTime();
    scanRetryTime = QDateTime();
    internalPollTime = QDateTime();
    ftpTime = QDateTime();
}

namespace {

// A step is due when it never ran or when more than the given whole seconds
// passed since; a last run in the future (clock set back) is not due.
bool isDue(const QDateTime &lastRun, const QDateTime &now, int seconds)
{
    return lastRun.isNull() || lastRun.secsTo(now) > seconds;
}

bool isRetryDue(const QDateTime &retry, const QDateTime &now)
{
    return retry.isValid() && retry <= now;
}

// A pass sleeps its usual while, or less when a fresh task file comes of
// age sooner.
int passSleepMs(const QDateTime &retry, const QDateTime &now)
{
    if (!retry.isValid())
        return kPassSleepMs;
    return int(qBound<qint64>(0, now.msecsTo(retry), kPassSleepMs));
}

} // namespace

void XMonitoringThread::runPass()
{
    while (isPaused && !isInterruptionRequested())
        sleepUnlessStopped(kPausePollMs);
    if (isInterruptionRequested())
        return;

    followWorkDir();
    settings.load();

    if (settings.isUseKkm) {
        const int interval = isRegisterOnline() ? kInternalOnlineSecs : kInternalOfflineSecs;
        if (isDue(internalPollTime, now(), interval))
            runInternalStep();
    }

    const bool goOn = !settings.isUseWebAPI || runWebStep();
    if (goOn && (isRegisterOnline() || settings.isUsePrinter)) {
        if (isDue(scanTime, now(), kScanSecs) || isRetryDue(scanRetryTime, now()))
            runFolderScan();
        if (settings.isUseFtp && (isRegisterOnline() || settings.isUsePrinter)
            && isDue(ftpTime, now(), kFtpSecs))
            runFtpPass();
    }

    if (isDue(cleanTime, now(), kCleanSecs)) {
        cleanTime = now();
        cleanOldAnswers();
    }
    sleepUnlessStopped(passSleepMs(scanRetryTime, now()));
}

void XMonitoringThread::takeTask(const QFileInfo &file)
{
    currentTask = file;
    // The file's information is read and kept now, before the converter
    // deletes the file: every finished command hands it on, and the history
    // tells a task by what its file was when the engine took it.
    static_cast<void>(currentTask.exists());
}

void XMonitoringThread::runTaskFile(const QFileInfo &file)
{
    takeTask(file);
    queue = converter->convert(file.absoluteFilePath());
    slotRunQueue_FileAPI();
}

void XMonitoringThread::runInternalStep()
{
    internalPollTime = now();
    qDebug() << "-------------------  Внутренний запрос состояний сервера ---------------";
    slotNeedLoadRegisters();

    const QDir dir = exchangeDir();
    for (const QString &name : listFiles(dir, {kInternalRequests})) {
        if (isInterruptionRequested())
            break;
        qDebug() << "File=" << name;
        runTaskFile(QFileInfo(dir.filePath(name)));
    }
    qDebug() << "-------------------  Внутренний запрос состояний сервера end ---------------";
}

bool XMonitoringThread::isInternalTask() const
{
    return QDir::match(kInternalRequests, currentTask.fileName());
}

void XMonitoringThread::runFolderScan()
{
    scanTime = now();
    scanRetryTime = QDateTime();
    qDebug() << kLoopSignature << "--------------Scan файлы-задания-------------";

    const QDir dir = exchangeDir();
    const QStringList names = zReportBeforeShiftOpening(
        listFiles(dir, {QStringLiteral("*.check"), QStringLiteral("*.txt")}));
    if (!names.isEmpty())
        qDebug() << "Found task other";

    bool zReportWaits = false;
    for (const QString &name : names) {
        if (!isRegisterOnline() || isInterruptionRequested())
            break;
        const QFileInfo file(dir.filePath(name));
        const qint64 age = file.lastModified().msecsTo(now());
        if (age >= 0 && age < kTaskSettleMs) {
            // Its sender may still be writing it: it is looked at again as
            // soon as it is old enough, not a whole scan interval later.
            const QDateTime ofAge = file.lastModified().addMSecs(kTaskSettleMs);
            if (!scanRetryTime.isValid() || ofAge < scanRetryTime)
                scanRetryTime = ofAge;
            zReportWaits = zReportWaits || name == QKkmValues::zReportTask;
            continue;
        }
        // The shift is opened only after the Z report written with it; they
        // are looked at again together.
        if (zReportWaits && isShiftOpening(name))
            continue;

        currentTask = file;
        scanCurrent = file;
        if (settings.isControlFileName) {
            qDebug() << "Prev" << scanPrevious.fileName() << "Current" << scanCurrent.fileName();
            if (scanPrevious.fileName() == scanCurrent.fileName()) {
                const QString text = QStringLiteral(
                    "Внимание! Отклонена попытка повторной (ошибочной) печати чека.");
                emit sigShowInfoMessage(text);
                qDebug() << text;
                QFile::remove(scanCurrent.absoluteFilePath());
                continue;
            }
            scanPrevious = scanCurrent;
        }

        qDebug() << kLoopSignature << "Добавляю комнду в очередь";
        runTaskFile(scanCurrent);
    }
    qDebug() << kLoopSignature << "--------------Scan файлы-задания end -------------";
}

void XMonitoringThread::cleanOldAnswers()
{
    removeOldFiles({QStringLiteral("internalReg*.answer")}, kInternalRegAnswerAgeSecs);
    removeOldFiles({QStringLiteral("*.answer")}, kAnswerAgeSecs);
}

void XMonitoringThread::removeOldFiles(QStringList nameFilters, int ageSeconds)
{
    const QDir dir = exchangeDir();
    const QDateTime current = now();
    for (const QString &name : listFiles(dir, nameFilters)) {
        const QFileInfo file(dir.filePath(name));
        // Not every file system keeps a birth time; the last write stands in.
        const QDateTime created =
            file.birthTime().isValid() ? file.birthTime() : file.lastModified();
        if (created.secsTo(current) > ageSeconds)
            QFile::remove(file.absoluteFilePath());
    }
}
