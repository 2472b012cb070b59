#ifndef XCONVERT_H
#define XCONVERT_H

#include "osettings.h"
#include "xconvertlog.h"

#include <QByteArray>
#include <QDomDocument>
#include <QFile>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>

// Turns task files into queues of ControlProtocol requests.
//
// One converter serves the engine for its whole life: every task file goes
// through convert(), which reads it line by line, builds at most one request
// per line, deletes the file and returns the queue. The check type (which
// kind of receipt is open) carries over from line to line and file to file.
class XConvert : public QObject
{
    Q_OBJECT
public:
    // One queued request. The core client fills result and answer.
    struct sCommand
    {
        QString request;      // the whole request document, one line
        QString code;         // the task line's code as written
        QString text;         // reserved, always empty
        QString result;       // "id;text" of the core's answer
        QDomDocument answer;  // the core's answer document
    };

    explicit XConvert(QObject *parent = nullptr);

    // Reads, converts and removes the task file at `path`; returns its queue.
    QList<sCommand> convert(QString path);

    bool openTaskFile(QString path);
    void removeTaskFile();

private:
    OSettings settings;
    QString fileName;
    QFile taskFile;

public:
    // Id of the task file last opened: local time "yyyyMMddhhmmsszzz--" and
    // the lower-case hex MD5 of the file's content (CR LF read as LF).
    QByteArray taskId;

private:
    QList<sCommand> commands;
    QStringList params;
    QStringList spareParams;
    int checkType = 0;
    sCommand current;

    // Content of the file last opened, line ends already made LF.
    QByteArray taskContent;
    // Files that could be neither deleted nor renamed, by path, time stamp
    // and size: they are never converted a second time.
    QSet<QString> stuckFiles;
    // Time stamp of the last task id.
    QByteArray lastStamp;
    // The log lines written for every task line, and for every line that
    // is refused.
    XConvertLog lineLog;
    XConvertLog warningLog;
    XConvertLog criticalLog;

public slots:
    void parse();
    void parse(QStringList commandsList);
    void parseCommand(QString cmd);
    void addCommandToQueue(QString cmd);
    void appendHeadTail(QString &command);

    void generateXReportRequest();
    void generateZReportRequest();
    void generateInOutRequest();
    void generateInOutRequestMDE();
    void generateCopyRequest();
    void generateChancelCheckRequest();
    void generateSaleRequest();
    void generateSaleRequestMDE();
    void generateOpenCheckRequest();
    void generatePrintTextRequest();
    void generatePrintMultiTextRequest();
    void generatePayAndCloseCheckRequest();
    void generatePayAndCloseCheckRequestMDE();
    void generateClosesCheckRequest();
    void generateZeroCheckRequest();
    void generateMoneyRegisterRequest();
    void generateGetNotClearedSumma();
    void generateGetStatus();
    void generateLoadImageToFR();
    void generatePrintImageToFR();
    void generateOpenCashBox();
    void generatePrintTextFontRequest();
    void generatePrintTextBoldRequest();
    void generateCutCheck();
    void generateFeedDocument();
    void generateSectionsReportRequest();
    void generateContinuePrint();
    void generateOpenSession();
    void generateOpenSessionFN();
    void generateSetTLV();
    void generateCorrection();
    void generateGetFiskalMark();
    void generateGetNumSaleCheck();
    void generateGetNumReturnSaleCheck();
    void generateGetNumBuyCheck();
    void generateGetNumReturnBuyCheck();
    void generatePrintClishe();
    void generatePrintReklama();

    // A "printSlip" line: prints its slip at once when slips are enabled.
    void printSlipLine();
    // Prints the slip of the current "printSlip" line on the slip printer.
    void printNonFiskalCheck();

signals:
    void sigError(QString text);
    void sigShowInfoMessage(QString text);
    void sigCommandDetected(QString text);
    void sigStoreTask(QString fileName, QString task);
    void sigWorkFinished();

protected:
    // The file operations of removeTaskFile(), apart so that a test can make
    // them fail (a root user may delete anything).
    virtual bool deleteTaskFile();
    virtual bool renameTaskFile(const QString &newName);

private:
    void splitIntoParams(const QString &line);
    void warnSumOutOfRange();
    void queueSale(bool exactScaled);
    using CloseSums = std::array<qint64, 4>;
    void queueCloseCheck(const CloseSums &sums, const CloseSums &taxes);
    void queueOnePayment(qint64 sum, int paymentType);
    void queueCashInOut(qint64 sum);
    // Queues a whole request, as QRequestElement::takeRequest() gives it.
    void queueRequest(QString request);
    void queueElementOnly(const QString &element);
    void queueTextField(const QString &element, const QString &attribute);
    QString stuckKey(const QString &path) const;
    QByteArray uniqueStamp();
};

#endif // XCONVERT_H
