/*
 * Declares the recording test plugin as a Qt plugin that implements KkmPlugin. Each device
 * operation is overridden to return an answer document. The private helpers serve them all: trace
 * writes the call's line, and recorded builds the answer from the method name and its named
 * arguments. recordedItem and recordedLine hold the argument lists shared by the item operations
 * and the text-line operations. m_mode keeps what setMode stores, and m_failImageLine holds the
 * line that loadImageLine refuses.
 */
#ifndef RECORDINGPLUGIN_H
#define RECORDINGPLUGIN_H

#include <QObject>
#include <QPair>
#include <QVector>

#include "kkmplugin.h"

// A stand-in device for tests: every operation answers success with the
// arguments it received, so a test sees exactly what the core passed on.
//
// NORDEL_RECORDING_TRACE names a file that receives one UTF-8 line per call:
// the method name, then ";name=value" for each argument in order.
// Attributes of the configuration's "connection" element inject failures:
// recordingInit="false" makes init report false; recordingFailImageLine="N"
// makes loadImageLine refuse line N with error "1" "refused".
class RecordingPlugin : public QObject, public KkmPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.nordel.qt5.kkm.recording")
    Q_INTERFACES(KkmPlugin)

public:
    using Arguments = QVector<QPair<QString, QString>>;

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
    // sale, buy, returnSale and returnBuy take the same nine arguments; recordedItem lists them
    // once for all four under the method name given.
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
    // printTextLineBold, printTextLine and printTextLineLong share recordedLine, which records
    // text and docType under the method name.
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
    void checkPortState() override;

private:
    // With the default empty list, the trace line is the method name alone.
    void trace(const QString &method, const Arguments &arguments = {}) const;
    QDomDocument recorded(const QString &method, const Arguments &arguments = {}) const;
    QDomDocument recordedItem(const QString &method, const QString &text, qint64 quantity,
                              qint64 price, qint8 group, qint8 tax1, qint8 tax2, qint8 tax3,
                              qint8 tax4) const;
    QDomDocument recordedLine(const QString &method, const QString &text, int docType) const;

    QString m_mode;
    // -1 is below the 0–255 range of loadImageLine's quint8 lineNumber, so the starting value
    // names no line.
    int m_failImageLine = -1;
};

#endif // RECORDINGPLUGIN_H
