#ifndef KKMPLUGINDEVICE_H
#define KKMPLUGINDEVICE_H

#include <QByteArray>
#include <QDateTime>
#include <QDomDocument>
#include <QDomElement>
#include <QObject>
#include <QString>

#include <memory>

#include "kkmplugin.h"
#include "qkkmshtrih_state.h"
#include "qshtrihcommands.h"

class QSerialPort;

// The plug-in's root object: a Shtrih-M compatible register on one serial
// port. Everything runs in the caller's thread; every wait blocks it.
//
// Source files: kkmplugindevice.cpp (object, configuration, port search and
// connection), kkmplugindevice_link.cpp (the byte protocol: handshake, frames,
// acknowledgements), kkmplugindevice_execute.cpp (command execution, answer
// documents, readiness repair), kkmplugindevice_operations.cpp (the device
// operations of the interface).
class KkmPluginDevice : public QObject, public KkmPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID KkmPlugin_ShtrihM_iid)
    Q_INTERFACES(KkmPlugin)

public:
    explicit KkmPluginDevice(QObject *parent = nullptr);
    ~KkmPluginDevice() override;

    bool init(const QDomDocument &configuration) override;
    QDomDocument getDeviceStatus() override;
    QDomDocument beep() override;
    QDomDocument getMoneyReg(qint64 registerNumber) override;
    QDomDocument getOperReg(qint64 registerNumber) override;
    QDomDocument cutCheck(bool fullCut) override;
    QDomDocument feedDocument(qint8 lines, int docType) override;
    QDomDocument xReport() override;
    QDomDocument zReport() override;
    QDomDocument sectionsReport() override;
    QDomDocument cashIn(qint64 sum) override;
    QDomDocument cashOut(qint64 sum) override;
    QDomDocument getNotClearedSumma() override;
    QDomDocument sale(const QString &text, qint64 quantity, qint64 price, qint8 group,
                      qint8 tax1, qint8 tax2, qint8 tax3, qint8 tax4) override;
    QDomDocument buy(const QString &text, qint64 quantity, qint64 price, qint8 group,
                     qint8 tax1, qint8 tax2, qint8 tax3, qint8 tax4) override;
    QDomDocument returnSale(const QString &text, qint64 quantity, qint64 price, qint8 group,
                            qint8 tax1, qint8 tax2, qint8 tax3, qint8 tax4) override;
    QDomDocument returnBuy(const QString &text, qint64 quantity, qint64 price, qint8 group,
                           qint8 tax1, qint8 tax2, qint8 tax3, qint8 tax4) override;
    QDomDocument closeCheck(qint64 cash, const QString &text, qint16 discount,
                            qint64 sum2, qint64 sum3, qint64 sum4,
                            qint8 tax1, qint8 tax2, qint8 tax3, qint8 tax4) override;
    QDomDocument discountCheck(qint64 sum, const QString &text,
                               qint8 tax1, qint8 tax2, qint8 tax3, qint8 tax4) override;
    QDomDocument cancelCheck() override;
    QDomDocument subTotal() override;
    QDomDocument repeatDocument() override;
    QDomDocument continuePrint() override;
    QDomDocument printTextLineBold(const QString &text, int docType) override;
    QDomDocument printTextLine(const QString &text, int docType) override;
    QDomDocument printTextLineLong(const QString &text, int docType) override;
    QDomDocument openCashBox(quint8 drawer) override;
    QDomDocument printTextLineFont(const QString &text, int docType, quint8 font) override;
    QDomDocument loadImageLine(quint8 lineNumber, const QByteArray &dots) override;
    QDomDocument printImage(quint8 firstLine, quint8 lastLine) override;
    QDomDocument openSession() override;
    QDomDocument openSessionFN() override;
    QDomDocument setTLV(quint16 tag, quint16 length, const QByteArray &value) override;
    QDomDocument startDoCorrectionCheck() override;
    QDomDocument correctionCheck(qint64 sum, int kind) override;
    QDomDocument openCheck(const QString &cashierName, int kind) override;
    QDomDocument getLastFdId() override;
    QDomDocument getFiskalMarkById(int documentNumber) override;
    QDomDocument getNumSaleCheck() override;
    QDomDocument getNumReturnSaleCheck() override;
    QDomDocument getNumBuyCheck() override;
    QDomDocument getNumReturnBuyCheck() override;
    QDomDocument printClishe() override;
    QDomDocument printReklama() override;
    void setPassword(int password) override;
    QString version() override;
    QString name() override;
    void setMode(const QString &mode) override;
    QString mode() override;

signals:
    // Declared for compatibility of the plug-in's interface; never emitted.
    void sigAnswerGetted(QByteArray answer);

public slots:
    // Idle release of the port; also called by the core's timer.
    void checkPortState() override;

protected:
    // --- Link layer (kkmplugindevice_link.cpp) ---------------------------
    // Result codes of the link operations.
    enum LinkResult {
        LinkOk = 0,            // written / ACK to a frame / frame received
        LinkNoLink = 1,        // port closed, register silent or garbled reply
        LinkUnconfirmed = 2,   // frame written, its acknowledgement lost
        LinkWriteTimeout = 3,
        LinkNak = 4,           // NAK: frame refused, or register ready (ENQ)
        LinkAnswerPending = 5, // ACK to ENQ: the register holds an answer
        LinkBadFrame = 8,      // checksum byte missing, wrong length, no error byte
        LinkBadChecksum = 9    // checksum wrong: the answer is refused, never used
    };

    int putByte(quint8 byte);
    int sendAck();
    int sendFrame(const QByteArray &frame);
    void waitAfterCommand(quint8 commandCode);
    int sendEnq();
    int initLink();
    int receiveAnswer(QByteArray &answer);
    int sendCommand(const QByteArray &frame, QByteArray &answer, bool withLinkSetUp);

    // --- Plug-in object and connection (kkmplugindevice.cpp) ---------------
    bool applyPortSettings(const QDomElement &connection);
    bool searchDevice(bool scanAllPorts);
    int connectDevice();
    QDomDocument getNumCheck(const QString &commandName, qint64 registerNumber);

    // --- Command execution (kkmplugindevice_execute.cpp) -------------------
    QDomDocument executeCommand(const QByteArray &frame, const QString &name, bool withLinkSetUp);
    QDomDocument executeCommandDocNum(const QByteArray &frame, const QString &name);
    QDomDocument executeCommandValue(const QByteArray &frame, const QString &name);
    QDomDocument executeCommandMoney(const QByteArray &frame, const QString &name);
    QDomDocument executeCommandLastFd(const QByteArray &frame, const QString &name);
    QDomDocument executeCommandFiskalMark(const QByteArray &frame, const QString &name);
    QDomDocument executeCommandSessionFN(const QByteArray &frame, const QString &name);
    QDomDocument executeCommandRegister(const QByteArray &frame, const QString &name,
                                        qint64 registerNumber);
    QDomDocument executeCommandCorrection(const QByteArray &frame, const QString &name);
    // true when the register is NOT ready (failure), false when it is.
    bool waitReadyDevice(bool quick);

    // --- Members -----------------------------------------------------------
    std::unique_ptr<QShtrihCommands> m_commands; // remade by init with the configured password
    QSerialPort *m_serialPort = nullptr;         // child of this object, made by the first set-up
    QDateTime m_lastActivity;                    // last connection step or answer
    QDomElement m_connection;                    // copy of the configuration's "connection"
    QKkmShtrih_State m_state;                    // the register as last seen
    bool m_initialised = false;
    QString m_mode = QStringLiteral("Native.Mode");
    bool m_portSetUpRunning = false;

private:
    struct ValueRoutine;
    QDomDocument executeValueRoutine(const QByteArray &frame, const QString &name,
                                     const ValueRoutine &routine);
    void drainPendingAnswer();
    int readAnswerFrame(QByteArray &answer);
    void discardStaleInput();
    int confirmDelivery();
    // The handshake after an exchange; announceReady writes the readiness
    // line when the register answers NAK.
    // A whole answer to the frame that it finds waiting is taken as the
    // command's answer when none came before.
    bool enquireAfterExchange(const QByteArray &frame, QByteArray &answer, bool announceReady);
    void repairAfterStatus();

    // --- Port helpers (kkmplugindevice.cpp) --------------------------------
    void applySerialSettings(qint32 speed);
    // Reads and drops what the register still sends, up to `rounds` reads.
    void drainInput(int rounds);
    // The configured speed, or 0 when the speed is to be searched.
    qint32 configuredSpeed() const;
    QString m_portName; // the port's name as configured ("COM1" or a path)

    // --- Operation helpers (kkmplugindevice_operations.cpp) ----------------
    // Runs a frame the builder made; an empty frame (refused by the builder:
    // too long, or an amount out of range) is not sent and answers an error.
    QDomDocument executeBuilt(const QByteArray &frame, const QString &name, bool withLinkSetUp);
    static QDomDocument refusedFrameAnswer(const QString &name);
    // One receipt line (sale, purchase or a return of either).
    using ReceiptLineBuilder = QByteArray (QShtrihCommands::*)(
            qint64, qint64, quint8, quint8, quint8, quint8, quint8, const QByteArray &) const;
    QDomDocument receiptLine(const QString &title, const QString &name, ReceiptLineBuilder build,
                             const QString &text, qint64 quantity, qint64 price, qint8 group,
                             qint8 tax1, qint8 tax2, qint8 tax3, qint8 tax4);
};

#endif // KKMPLUGINDEVICE_H
