#ifndef QKKMSHTRIH_STATE_H
#define QKKMSHTRIH_STATE_H

#include <QByteArray>
#include <QDate>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTime>

// The plug-in's memory of the register: the fields of the last full status
// answer (command 0x11), the flags word split into booleans, the link status
// and the last fiscal document number. It also owns what both device plug-ins
// show of a register: device error texts, the HTML status table and the
// attribute map of a status answer.
//
// Every answer parser takes the whole frame as received (STX at offset 0,
// checksum last) and gives a result code with its text; a parser never reads
// past the end of a short answer: its value then stays 0.
class QKkmShtrih_State : public QObject
{
    Q_OBJECT
public:
    // Codes the plug-in itself reports besides the device's own.
    static constexpr int CodeInterfaceError = 255; // register unreachable, status unreadable
    static constexpr int CodeShortAnswer = 199;    // answer too short to carry an error byte
    // The shortest answer: STX, LEN, command code, error byte, checksum.
    static constexpr int MinAnswerSize = 5;

    struct OpenSessionFNRecord
    {
        quint16 sessionNumber = 0;
        quint64 numberFD = 0;
        quint64 fiskalMark = 0;
    };

    struct CorrectionCheckRecord
    {
        quint16 checkNumber = 0;
        quint32 numberFD = 0;
        quint32 fiskalMark = 0;
    };

    explicit QKkmShtrih_State(QObject *parent = nullptr);

    static QString errorText(int code);

    // The register could not be reached: off line, last error 255.
    void setOffline();

    void parseStateAnswer(const QByteArray &answer, int &code, QString &text);
    void setFlagsFR(quint16 flags);
    QString generateStatusMessageHTML() const;
    QMap<QString, QString> getStatusAttributes() const;

    void parseErrorCode(const QByteArray &answer, int &code, QString &text) const;
    void parseSumAnswer(const QByteArray &answer, int &code, QString &text, qint64 &sum) const;
    void parseNotClearedSummaAnswer(const QByteArray &answer, int &code, QString &text,
                                    qint64 &sum) const;
    void parseMoneyRegAnswer(const QByteArray &answer, int &code, QString &text,
                             qint64 &value) const;
    void parseOperRegAnswer(const QByteArray &answer, int &code, QString &text,
                            qint64 &value) const;
    void parseDocNumAnswer(const QByteArray &answer, int &code, QString &text,
                           qint64 &docNum) const;
    // Also stores the number into lastFdId (0 when the answer is too short).
    void parseFnStatusAnswer(const QByteArray &answer, int &code, QString &text,
                             quint32 &lastFd);
    void parseFiscalDocumentAnswer(const QByteArray &answer, int &code, QString &text,
                                   quint32 &fiskalMark) const;
    void parseOpenSessionFNAnswer(const QByteArray &answer, int &code, QString &text,
                                  OpenSessionFNRecord &record) const;
    void parseCorrectionCheckAnswer(const QByteArray &answer, int &code, QString &text,
                                    CorrectionCheckRecord &record) const;

    bool isOnline = false;
    quint8 deviceErrorCode = 0;
    quint8 operatorNumber = 0;
    quint8 numberFR = 0;
    quint8 modeFR = 0;
    quint8 subModeFR = 0;
    quint8 portFR = 0;
    quint8 flagsFiscalMemory = 0;
    quint8 countRefiscalizations = 0;
    quint8 countLeftRefiscalizations = 0;
    quint16 buildSoftFR = 0;
    quint16 flagsFR = 0;
    quint16 currentDocNumber = 0;
    quint16 buildSoftFiscalMemory = 0;
    quint16 numberLastClousedSession = 0;
    quint16 countFreeRecordsInFiscalMemory = 0;
    quint32 serialNumber = 0;
    quint32 lastFdId = 0;
    quint64 inn = 0;
    QString versionSoftFR;
    QString versionSoftFiscalMemory;
    QDate dateSoftFR;
    QDate dateSoftFiscalMemory;
    QDate dateFR;
    QTime timeFR;

    // Bits 0..15 of flagsFR, in bit order.
    bool isRollOperationJournalPresent = false;
    bool isRollCheckTapePresent = false;
    bool isUpperSensorPresent = false;
    bool isLowerSensorPresent = false;
    bool isDecimalPointPosition = false;
    bool isEklzPresent = false;
    bool isOpticalSensorOperationJournal = false;
    bool isOpticalSensorCheckTape = false;
    bool isLeverThermalHeadControlTape = false;
    bool isLeverThermalHeadCheckTape = false;
    bool isCapOpen = false;
    bool isMoneyBoxOpen = false;
    bool isErrorRightSensor = false;
    bool isErrorLeftSensor = false;
    bool isEklzFull = false;
    bool isBufferNotEmpty = false;

private:
    QString modeText() const;
};

#endif // QKKMSHTRIH_STATE_H
