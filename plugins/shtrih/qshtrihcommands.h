#ifndef QSHTRIHCOMMANDS_H
#define QSHTRIHCOMMANDS_H

#include <QByteArray>
#include <QObject>
#include <QString>

// Builds the request frames of the register: STX, LEN, command code,
// password, data, checksum. Pure functions of their arguments apart from the
// operator password. Texts arrive already in Windows-1251.
//
// A frame that cannot be expressed safely is not built: the builder returns
// an empty array when the content would pass the 255 bytes that LEN can
// count, or when a money or quantity value is negative or does not fit the
// 5-byte (40-bit) field. Callers send nothing for an empty frame.
class QShtrihCommands : public QObject
{
    Q_OBJECT
public:
    static constexpr quint8 STX = 0x02;
    static constexpr int MaxContentLength = 255;
    static constexpr qint64 MaxFieldMoney = (Q_INT64_C(1) << 40) - 1;

    // devicePassword is the administrator password and the first operator
    // password; setPassword later changes the operator password alone.
    explicit QShtrihCommands(quint32 devicePassword = 58, QObject *parent = nullptr);

    void setPassword(int password);
    int password() const;

    QByteArray operatorPassword() const;
    QByteArray adminPassword() const;
    // Frames the content (command code through last data byte) in place;
    // false (and the frame cleared) when LEN cannot count it.
    static bool finishFrame(QByteArray &frame);
    static quint8 crc(const QByteArray &bytes);
    // Hexadecimal dump of a frame with its four password bytes masked.
    static QString maskedHex(const QByteArray &frame);
    // Print-destination flags byte of a document type (0 receipt, 1 control, 2 slip).
    static quint8 destinationFlags(int docType);

    QByteArray getState() const;
    QByteArray beep() const;
    QByteArray cutCheck(quint8 cutType) const;
    QByteArray openCashBox(quint8 drawer) const;
    QByteArray openSession() const;
    QByteArray openSessionFN() const;
    QByteArray setTLV(quint16 type, quint16 length, const QByteArray &data) const;
    QByteArray startCorrectionCheck() const;
    QByteArray correctionCheck(qint64 sum, int kind) const;
    QByteArray getFnStatus() const;
    QByteArray findFiscalDocument(quint32 number) const;
    QByteArray feedDocument(qint8 lines, int docType) const;
    QByteArray xReport() const;
    QByteArray zReport() const;
    QByteArray sectionsReport() const;
    QByteArray cashIn(qint64 sum) const;
    QByteArray cashOut(qint64 sum) const;
    QByteArray getNotClearedSumma() const;
    QByteArray getMoneyReg(quint8 number) const;
    QByteArray getOperReg(quint8 number) const;
    QByteArray sale(qint64 quantity, qint64 price, quint8 department,
                    quint8 tax1, quint8 tax2, quint8 tax3, quint8 tax4,
                    const QByteArray &text) const;
    QByteArray buy(qint64 quantity, qint64 price, quint8 department,
                   quint8 tax1, quint8 tax2, quint8 tax3, quint8 tax4,
                   const QByteArray &text) const;
    QByteArray returnSale(qint64 quantity, qint64 price, quint8 department,
                          quint8 tax1, quint8 tax2, quint8 tax3, quint8 tax4,
                          const QByteArray &text) const;
    QByteArray returnBuy(qint64 quantity, qint64 price, quint8 department,
                         quint8 tax1, quint8 tax2, quint8 tax3, quint8 tax4,
                         const QByteArray &text) const;
    QByteArray closeCheck(const QByteArray &text, qint16 discount, qint64 cash,
                          qint64 sum2, qint64 sum3, qint64 sum4,
                          quint8 tax1, quint8 tax2, quint8 tax3, quint8 tax4) const;
    QByteArray discountCheck(qint64 sum, const QByteArray &text,
                             quint8 tax1, quint8 tax2, quint8 tax3, quint8 tax4) const;
    QByteArray cancelCheck() const;
    QByteArray subTotal() const;
    QByteArray repeatDocument() const;
    QByteArray continuePrint() const;
    QByteArray loadImageLine(quint8 row, const QByteArray &dots) const;
    QByteArray printImage(quint8 first, quint8 last) const;
    QByteArray printTextLine(const QByteArray &text, int docType) const;
    QByteArray printTextLineBold(const QByteArray &text, int docType) const;
    QByteArray printTextLineFont(const QByteArray &text, int docType, quint8 font) const;
    QByteArray printClishe() const;
    QByteArray printReklama() const;
    QByteArray writeTable(quint8 table, quint16 row, quint8 field, const QByteArray &value) const;

private:
    class Frame;
    // Command codes above 0xFF are extended commands: 0xFF and a sub-code.
    Frame operatorFrame(quint16 code) const;
    Frame adminFrame(quint16 code) const;
    QByteArray itemLine(quint16 code, qint64 quantity, qint64 price, quint8 department,
                        quint8 tax1, quint8 tax2, quint8 tax3, quint8 tax4,
                        const QByteArray &text) const;

    int m_password;
    const quint32 m_adminPassword;
};

#endif // QSHTRIHCOMMANDS_H
