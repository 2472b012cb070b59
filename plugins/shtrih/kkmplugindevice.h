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
#include "shtrihlink.h"

class LinkClock;
class QIODevice;
class QSerialPort;

// The plug-in's root object: a Shtrih-M compatible register on one serial
// port. Everything runs in the caller's thread; every wait blocks it.
//
// The byte protocol is the ShtrihLink it owns, over a serial port it makes at
// the first port set-up (a child of this object).
//
// Source files, each using only those after it: kkmplugindevice.cpp (object
// and configuration), kkmplugindevice_operations.cpp (the device operations
// of the interface), kkmplugindevice_execute.cpp (command execution, answer
// documents, readiness repair), kkmplugindevice_connection.cpp (port set-up,
// search, connection step and idle release).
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
    // A plug-in on a line made elsewhere, living on the given clock; neither
    // is owned. The port set-up leaves alone the settings of a line that is
    // no serial port.
    KkmPluginDevice(QIODevice *line, LinkClock &clock, QObject *parent = nullptr);

    // Whether the connection step may set the port up again when the
    // register stays silent: not while that very set-up is running.
    enum class ConnectMode { SetUpWhenSilent, PortOnly };

    // --- Port set-up and connection (kkmplugindevice_connection.cpp) -------
    bool applyPortSettings(const QDomElement &connection);
    bool searchDevice(bool scanAllPorts);
    // True when the register answered the handshake ready.
    bool connectDevice(ConnectMode mode = ConnectMode::SetUpWhenSilent);
    // One command exchange, each attempt after a connection step.
    LinkResult exchange(const QByteArray &frame, QByteArray &answer, LinkSetUp setUp,
                        ConnectMode mode = ConnectMode::SetUpWhenSilent);
    // Asks for the status and keeps it in the state; code and text tell how
    // the register answered.
    void readStatus(ConnectMode mode, int &code, QString &text);

    // --- Command execution (kkmplugindevice_execute.cpp) -------------------
    QDomDocument executeCommand(const QByteArray &frame, const QString &name, LinkSetUp setUp);
    QDomDocument executeCommandDocNum(const QByteArray &frame, const QString &name);
    QDomDocument executeCommandValue(const QByteArray &frame, const QString &name);
    QDomDocument executeCommandMoney(const QByteArray &frame, const QString &name);
    QDomDocument executeCommandLastFd(const QByteArray &frame, const QString &name);
    QDomDocument executeCommandFiskalMark(const QByteArray &frame, const QString &name);
    QDomDocument executeCommandSessionFN(const QByteArray &frame, const QString &name);
    QDomDocument executeCommandRegister(const QByteArray &frame, const QString &name,
                                        qint64 registerNumber);
    QDomDocument executeCommandCorrection(const QByteArray &frame, const QString &name);
    // Runs a frame the builder made; an empty frame (refused by the builder:
    // too long, or an amount out of range) is not sent and answers an error.
    QDomDocument executeBuilt(const QByteArray &frame, const QString &name, LinkSetUp setUp);
    static QDomDocument refusedFrameAnswer(const QString &name);
    // The one answer of an unreachable register.
    static QDomDocument noLinkAnswer(const QString &name);
    // True when the register is ready for a command. The quick check only
    // brings the link up; the full one also reads the status and repairs an
    // open receipt or a paper stop.
    bool waitUntilReady(bool quick);

    // --- Members -----------------------------------------------------------
    std::unique_ptr<QShtrihCommands> m_commands; // remade by init with the configured password
    QDomElement m_connection;                    // copy of the configuration's "connection"
    QKkmShtrih_State m_state;                    // the register as last seen
    bool m_initialised = false;
    QString m_mode = QStringLiteral("Native.Mode");
    // After the state and the clock: the link refers to both.
    std::unique_ptr<LinkClock> m_systemClock; // null when a clock was given
    ShtrihLink m_link;

private:
    struct ValueRoutine;
    QDomDocument executeValueRoutine(const QByteArray &frame, const QString &name,
                                     const ValueRoutine &routine);
    // The handshake after an exchange; announceReady writes the readiness
    // line when the register answers NAK.
    // A whole answer to the frame that it finds waiting is taken as the
    // command's answer when none came before.
    bool enquireAfterExchange(const QByteArray &frame, QByteArray &answer, bool announceReady);
    void repairAfterStatus();

    // --- Port helpers (kkmplugindevice_connection.cpp) ---------------------
    // The line as a serial port; null for a line that is none.
    QSerialPort *serialPort() const;
    void applySerialSettings(qint32 speed);
    // Reads and drops what the register still sends, up to `rounds` reads.
    void drainInput(int rounds);
    // The configured speed, or 0 when the speed is to be searched.
    qint32 configuredSpeed() const;
    QString m_portName; // the port's name as configured ("COM1" or a path)

    // --- Operation helpers (kkmplugindevice_operations.cpp) ----------------
    // Some operations bring the register to its ready state first, but only
    // once the plug-in has been initialised.
    LinkSetUp setUpWhenInitialised() const;
    QDomDocument getNumCheck(const QString &commandName, qint64 registerNumber);
    // One receipt line (sale, purchase or a return of either).
    using ReceiptLineBuilder = QByteArray (QShtrihCommands::*)(
            qint64, qint64, quint8, quint8, quint8, quint8, quint8, const QByteArray &) const;
    QDomDocument receiptLine(const QString &title, const QString &name, ReceiptLineBuilder build,
                             const QString &text, qint64 quantity, qint64 price, qint8 group,
                             qint8 tax1, qint8 tax2, qint8 tax3, qint8 tax4);
};

#endif // KKMPLUGINDEVICE_H
