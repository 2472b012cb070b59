#ifndef KKMPLUGINDEVICE_H
#define KKMPLUGINDEVICE_H

#include "kkmplugin.h"
#include "qcontrolprotocol.h"
#include "qkkmshtrih_state.h"

#include <QDateTime>
#include <QDomElement>
#include <QObject>

#include <functional>

class FptrInterface;
class QLibrary;

// Plug-in object for ATOL registers. It reaches the register only through
// the ATOL driver library, loaded at construction from under the program's
// folder; without a driver every command answers 255 "Нет связи".
//
// Source files: kkmplugindevice.cpp (driver set-up, register search, link,
// status and the small operations), kkmplugindevice_commands.cpp (the
// device commands).
class KkmPluginDevice : public QObject, public KkmPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID KkmPlugin_Atol_iid)
    Q_INTERFACES(KkmPlugin)

public:
    explicit KkmPluginDevice(QObject *parent = nullptr);
    // Loads the driver from the given file instead of the usual place.
    explicit KkmPluginDevice(const QString &driverLibraryPath, QObject *parent = nullptr);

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

    // Where the idle clock reads the time; tests put in a clock of their own.
    void setClock(std::function<QDateTime()> clock);

    // "%1.%2.%3.%4-windows-atol" of a compiler build-date text ("Jun  3 2018").
    static QString versionOf(const QString &buildDate);

signals:
    void sigAnswerGetted(QByteArray answer);

public slots:
    // Idle release of the register's port; also called by the core's timer.
    void checkPortState() override;

private:
    using Attributes = QControlProtocol::Attributes;

    // Result of the driver's last call.
    struct Result
    {
        int code = 0;
        QString text;
    };

    void loadDriver(const QString &libraryPath);
    bool connectDevice(bool full);
    bool connectTcpIp();
    bool connectGivenPort();
    // Speed, apply and activation, the common end of the two given links.
    bool activate(const QString &defaultSpeed, const QString &portName);
    // Each of the three link set-ups is false when one of its steps failed.
    bool searchRegister();
    bool finishSetUp(bool full);
    int checkLink();
    // The status command's reads into the state; the status request's result.
    Result readDeviceState();
    QDateTime readDateTime();
    quint8 openSessionMode(const QDateTime &deviceNow);
    Attributes statusAttributes() const;

    QString attribute(const QString &name, const QString &fallback) const;
    QString modePassword() const;
    void enterMode(int mode);
    Result lastResult() const;
    QString resultDescription() const;
    QDateTime now() const;

    // The common frame of a device command: log line, link check, mode
    // entry (mode < 0: none), driver sequence, result, answer. afterResult
    // runs once the result is read and adds attributes of its own.
    QDomDocument runCommand(const QString &logLine, const QString &command, int mode,
                            const std::function<void()> &sequence,
                            const std::function<Attributes()> &afterResult = {});
    // The one answer of an unreachable register; it marks the state offline.
    QDomDocument noLinkAnswer(const QString &command, const Attributes &attributes = {});
    QDomDocument report(const QString &logLine, const QString &command, int mode, int reportType,
                        unsigned long printWaitMs);
    QDomDocument unsupported(const char *logLine, const QString &code, const QString &command);
    QDomDocument registration(const QString &logLine, const QString &command, bool isReturn,
                              int (FptrInterface::*registerCall)(), const QString &text,
                              qint64 quantity, qint64 price, qint8 group, qint8 tax1);
    QDomDocument receiptCounter(const QString &kindTitle, const QString &command, int checkType);
    QDomDocument fiscalDocument(const char *logLine, const QString &command, const QString &idName,
                                const QString &markName);

    // Runs a driver call whose failure the driver would raise as Exception;
    // the codes the set-up can live with are let through.
    void guardedCall(const std::function<int()> &call);

    QLibrary *m_library = nullptr;        // child of this object; never unloaded
    FptrInterface *driver = nullptr;      // never released: the library owns it
    QDateTime lastExchange;
    QDomElement connectionElement;
    QKkmShtrih_State state;
    int statusCode = 0;
    int sessionOpen = 0;
    QString m_mode;
    std::function<QDateTime()> m_clock;
};

#endif // KKMPLUGINDEVICE_H
