#ifndef XMONITORINGTHREAD_H
#define XMONITORINGTHREAD_H

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QDomDocument>
#include <QFileInfo>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <memory>

#include "osettings.h"
#include "xconvert.h"
#include "xenginetiming.h"
#include "xhttptransport.h"

class QKkmValues;
class QDownloadManagerFTP;
class QTcpSocket;

// The task engine: one worker thread that collects tasks (internal status
// and register polls, web packages, the exchange folder, FTP folders), runs
// them on the register through the core and writes their answers.
class XMonitoringThread : public QThread
{
    Q_OBJECT
public:
    // Result of one exchange with the core.
    struct sResultDoneCommand
    {
        QString resultText;
        bool isAnswered = false;
        QDomDocument answerDocument;
        // Cut short by the engine's stop: the core gave no result to report.
        bool isCutByStop = false;
    };

    explicit XMonitoringThread(int mode);
    ~XMonitoringThread() override;

    bool setWorkDir(QString path);
    void setServer(QString host, int port, int);
    void setRegistersLevel(int level);

    // Asks the loop to end after the step under way and waits up to msecs
    // for the thread to finish. A command the core is executing ends with
    // its real answer; no further command is sent, and the web, FTP and
    // connection waits end at once.
    bool stop(int msecs);

    // One line of an answer file: code;id;text;base64url(answer document).
    static QByteArray answerLine(const XConvert::sCommand &command);

    // The core is restarted when it hangs; written by the GUI thread.
    std::atomic_bool isCoreAutoRestart;

signals:
    void sigError(QString text);
    void sigCommandDone(QFileInfo fileInfo, QByteArray hash, QString request, QString answer);
    void sigMsgForStatus(QString text);
    void sigShowInfoMessage(QString text);
    void sigQBrenmorNotResponse();

public slots:
    void slotRunQueue_WebAPI();
    void slotPause(bool isSetPaused);
    void slotNeedLoadRegisters();
    void slotRunQueue_FileAPI();
    void slotGetDeviceStatus();
    void getHTTPTasksAndStoreToFile();

protected:
    void run() override;
    void runAsHTTPMode();

    // The pieces of the loop, in the order of one pass.
    void prepareLoop();
    void runPass();
    void runInternalStep();
    bool runWebStep();
    void runFolderScan();
    void runFtpPass();

    void cleanOldAnswers();
    void removeOldFiles(QStringList nameFilters, int ageSeconds);

    void loadFtpServices();
    int ftpServicesCount();
    QString nextFtpService();

    bool hasNoStoredAnswer();
    void sendWebAnswer(QString packageId, QString answer);

    sResultDoneCommand slotSendCommand(QString request);
    // Also hands back the answer's document, so that it is read only once.
    QString answerToResultText(QString answer, QDomDocument *document = nullptr);
    void checkQBrenmorState();

    // The clock of every interval and age; a test moves it.
    virtual QDateTime now() const;

    bool isRegisterOnline() const;
    QDir exchangeDir() const;
    void setupFtp();
    // Sleeps, but wakes at once when the thread is asked to stop.
    void sleepUnlessStopped(int msecs) const;
    // Gives the register-values model the task folder set last, so that its
    // automatic task files land where the scan looks.
    void followWorkDir();

    std::atomic_bool isPaused;
    QString lastResultText;
    bool lastAnswerOk = false;
    QDomDocument lastAnswer;
    int mode = 0;
    QDir workDir;
    QString lastRequest;
    QString coreHost;
    int corePort = 0;
    quint8 registersLevel = 0;
    QFileInfo currentTask;
    QFileInfo scanCurrent;
    QFileInfo scanPrevious;
    std::unique_ptr<XConvert> converter;
    QList<XConvert::sCommand> queue;
    QString valuesPath; // the task folder the register-values model follows
    QStringList internalRequests;
    int internalRequestIndex = 0;
    QDateTime webPollTime;
    QDateTime internalPollTime;
    QDateTime scanTime;
    // When a task file that was too fresh for the last scan may be taken.
    QDateTime scanRetryTime;
    QDateTime cleanTime;
    QDateTime ftpTime;
    qint64 webPackageId = -1;
    XHttpTransport webClient;
    std::unique_ptr<QKkmValues> kkmValues;
    QDownloadManagerFTP *ftp = nullptr; // made by setupFtp, kept for the process
    OSettings settings;
    QStringList ftpServices;
    QString ftpServiceSetting;
    QDateTime lastGoodAnswerTime;

    // Guards workDir, coreHost, corePort and the rotation, which the GUI
    // thread sets while the loop runs.
    mutable QMutex sharedLock;

    // The stop request wakes the loop's sleeps through this condition.
    mutable QMutex stopLock;
    mutable QWaitCondition stopCondition;
    // Set when a stop may no longer wait for the core's answer.
    std::atomic_bool isAbandoned{false};

    // The long waits; a test shortens them.
    int connectTimeoutMs;
    int firstDataTimeoutMs;
    int stopGraceMs = XEngineTiming::kStopGraceMs;

private:
    // Asks every wait of the loop to end; with `abandon` also the wait for
    // the answer to a command the core is executing.
    void requestStop(bool abandon);
    // Sends the queue's requests in order; true when a missing answer
    // stopped it. A stop request sends nothing more.
    bool runQueue(int pauseMs, const char *stopLog, QList<XConvert::sCommand> &executed);
    // Reads the core's answer on a connection that carried a request; `cut`
    // is set when a stop gave up the wait before the answer was whole.
    QByteArray readAnswer(QTcpSocket &socket, bool *cut) const;
    sResultDoneCommand cutByStop();
    void writeAnswerFile(const QByteArray &text) const;
    // Whether the task being run is one of the engine's own requests.
    bool isInternalTask() const;
    QString takeRotationEntry();
    void runTaskFile(const QFileInfo &file);
    void takeTask(const QFileInfo &file);
};

#endif // XMONITORINGTHREAD_H
