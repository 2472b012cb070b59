#ifndef KKMPLUGIN_H
#define KKMPLUGIN_H

#include <QtPlugin>
#include <QByteArray>
#include <QDomDocument>
#include <QString>

// The contract between the core and a device plug-in.
//
// The core calls these operations through the virtual table of a plug-in built
// apart, so the order and the argument types below are fixed: the core and
// both plug-ins are built from this one header. Money is in kopecks,
// quantities in thousandths. docType is 0 for a receipt, 1 for the control
// tape, 2 for a slip. Correction kinds are 0..3 (docIn, docRetIn, docOut,
// docRetOut); receipt kinds for openCheck are 4..7 (Sale, ReturnSale, Buy,
// ReturnBuy). A picture line is 40 bytes, 320 dots, lowest bit first, a set
// bit is black.
//
// Every operation of slots 1 to 43 returns a complete answer document built
// with QControlProtocol::answer and never throws. Nobody destroys a plug-in
// through this interface, hence no virtual destructor.
class KkmPlugin
{
public:
    virtual bool init(const QDomDocument &configuration) = 0;
    virtual QDomDocument getDeviceStatus() = 0;
    virtual QDomDocument beep() = 0;
    virtual QDomDocument getMoneyReg(qint64 registerNumber) = 0;
    virtual QDomDocument getOperReg(qint64 registerNumber) = 0;
    virtual QDomDocument cutCheck(bool fullCut) = 0;
    virtual QDomDocument feedDocument(qint8 lines, int docType) = 0;
    virtual QDomDocument xReport() = 0;
    virtual QDomDocument zReport() = 0;
    virtual QDomDocument sectionsReport() = 0;
    virtual QDomDocument cashIn(qint64 sum) = 0;
    virtual QDomDocument cashOut(qint64 sum) = 0;
    virtual QDomDocument getNotClearedSumma() = 0;
    virtual QDomDocument sale(const QString &text, qint64 quantity, qint64 price, qint8 group,
                              qint8 tax1, qint8 tax2, qint8 tax3, qint8 tax4) = 0;
    virtual QDomDocument buy(const QString &text, qint64 quantity, qint64 price, qint8 group,
                             qint8 tax1, qint8 tax2, qint8 tax3, qint8 tax4) = 0;
    virtual QDomDocument returnSale(const QString &text, qint64 quantity, qint64 price, qint8 group,
                                    qint8 tax1, qint8 tax2, qint8 tax3, qint8 tax4) = 0;
    virtual QDomDocument returnBuy(const QString &text, qint64 quantity, qint64 price, qint8 group,
                                   qint8 tax1, qint8 tax2, qint8 tax3, qint8 tax4) = 0;
    virtual QDomDocument closeCheck(qint64 cash, const QString &text, qint16 discount,
                                    qint64 sum2, qint64 sum3, qint64 sum4,
                                    qint8 tax1, qint8 tax2, qint8 tax3, qint8 tax4) = 0;
    virtual QDomDocument discountCheck(qint64 sum, const QString &text,
                                       qint8 tax1, qint8 tax2, qint8 tax3, qint8 tax4) = 0;
    virtual QDomDocument cancelCheck() = 0;
    virtual QDomDocument subTotal() = 0;
    virtual QDomDocument repeatDocument() = 0;
    virtual QDomDocument continuePrint() = 0;
    virtual QDomDocument printTextLineBold(const QString &text, int docType) = 0;
    virtual QDomDocument printTextLine(const QString &text, int docType) = 0;
    virtual QDomDocument printTextLineLong(const QString &text, int docType) = 0;
    virtual QDomDocument openCashBox(quint8 drawer) = 0;
    virtual QDomDocument printTextLineFont(const QString &text, int docType, quint8 font) = 0;
    virtual QDomDocument loadImageLine(quint8 lineNumber, const QByteArray &dots) = 0;
    virtual QDomDocument printImage(quint8 firstLine, quint8 lastLine) = 0;
    virtual QDomDocument openSession() = 0;
    virtual QDomDocument openSessionFN() = 0;
    virtual QDomDocument setTLV(quint16 tag, quint16 length, const QByteArray &value) = 0;
    virtual QDomDocument startDoCorrectionCheck() = 0;
    virtual QDomDocument correctionCheck(qint64 sum, int kind) = 0;
    virtual QDomDocument openCheck(const QString &cashierName, int kind) = 0;
    virtual QDomDocument getLastFdId() = 0;
    virtual QDomDocument getFiskalMarkById(int documentNumber) = 0;
    virtual QDomDocument getNumSaleCheck() = 0;
    virtual QDomDocument getNumReturnSaleCheck() = 0;
    virtual QDomDocument getNumBuyCheck() = 0;
    virtual QDomDocument getNumReturnBuyCheck() = 0;
    virtual QDomDocument printClishe() = 0;
    virtual QDomDocument printReklama() = 0;
    virtual void setPassword(int password) = 0;
    virtual QString version() = 0;
    virtual QString name() = 0;
    virtual void setMode(const QString &mode) = 0;
    virtual QString mode() = 0;
    virtual void checkPortState() = 0;
};

#define KkmPlugin_iid "org.nordel-kkmplugin/0.1"
Q_DECLARE_INTERFACE(KkmPlugin, KkmPlugin_iid)

// Metadata ids of the two device plug-ins (the core does not read them).
#define KkmPlugin_ShtrihM_iid "org.nordel.qt5.kkm.shtrihm"
#define KkmPlugin_Atol_iid "org.nordel.qt5.kkm.atol"

#endif // KKMPLUGIN_H
