#ifndef QKKMVALUES_H
#define QKKMVALUES_H

#include <QDateTime>
#include <QDomDocument>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVector>

// The register's money and state as learnt from the core's answers.
//
// Money registers come from getMoneyReg answers, the not-cleared sum from
// GetNotClearedSumma answers, on-line state, shift and document number from
// getDeviceStatus answers. The values are exported to "kkmInfo.ini" in the
// exchange folder; automatic actions (not-cleared sum, Z report, opening of
// a shift) are dropped there as task files for the engine to run.
class QKkmValues : public QObject
{
    Q_OBJECT
public:
    explicit QKkmValues(QString path, QObject *parent = nullptr);

    // The automatic task files of a shift change. An expired shift is closed
    // by the Z report before the opening files may run.
    static const QString zReportTask;
    static const QString openSessionTask;
    static const QString openSessionCheckTask;

    QString path;
    qint64 regMoneySale = 0;          // register 193
    qint64 regMoneySaleReturn = 0;    // register 195
    qint64 regMoneyCredit = 0;        // register 197
    qint64 regMoneyCreditReturn = 0;  // register 199
    qint64 regMoneyCard = 0;          // register 205
    qint64 regMoneyCardReturn = 0;    // register 207
    qint64 regMoneyTara = 0;          // register 201
    qint64 regMoneyTaraReturn = 0;    // register 203
    qint64 notClearedSumma = -1;      // -1: not known yet
    qint64 lastClosedSession = -1;    // -1: not known yet
    qint64 currentDocNumber = 0;
    QString kkmStatus;
    bool isOnline = false;
    bool isSessionClosed = false;

    // A second copy of the values (a window's) only shows them: it writes no
    // export file and no automatic task, which the engine's own copy does,
    // so that a Z report or a shift opening is never dropped twice.
    void setDisplayOnly(bool displayOnly);

    // Net money of the four payment kinds, in kopecks.
    qint64 totalMoney() const;
    // "В кассе НАЛИЧНЫМИ ..., ВСЕГО = ..." in roubles.
    QString summary() const;

public slots:
    void slotParseAnswer(QDomDocument ans);

    void setRegMoneySale(quint64 value);
    void setRegMoneySaleReturn(quint64 value);
    void setRegMoneyCredit(quint64 value);
    void setRegMoneyCreditReturn(quint64 value);
    void setRegMoneyCard(quint64 value);
    void setRegMoneyCardReturn(quint64 value);
    void setRegMoneyTara(quint64 value);
    void setRegMoneyTaraReturn(quint64 value);
    void setNotClearedsumma(quint64 value);
    void setKkmStatus(QString str);

    void slotExportToFileINI();
    void slotSendReqNotClearedSumma();
    void slotSendZReport();
    void slotSendOpenSession();
    void slotExportToFile();
    void slotExportToFileStatus();

signals:
    void sigRegistryUpdated(QString text);
    void sigNeedUpdateRegisters();

private:
    void clear();
    using Attributes = QMap<QString, QString>;
    void parseRegister(const Attributes &values);
    void parseStatus(const QDomDocument &ans, const Attributes &values);
    // Writes an automatic task file into the exchange folder, whole or not
    // at all; false (and a warning) when it could not be written.
    bool writeTaskFile(const QString &name, const QByteArray &content) const;

    bool isDisplayOnly = false;

    // "kkmInfo.ini" as keys ("group/key") and values, in the order written.
    using ExportEntries = QVector<QPair<QString, QVariant>>;
    ExportEntries exportEntries() const;
    bool isExportCurrent(const QString &fileName, const ExportEntries &entries) const;
    // What was last written into "kkmInfo.ini", and how the file looked then.
    struct ExportedFile
    {
        QString fileName;
        ExportEntries entries;
        qint64 size = -1;
        QDateTime modified;
    };
    ExportedFile exported;
};

#endif // QKKMVALUES_H
