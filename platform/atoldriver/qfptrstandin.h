#ifndef QFPTRSTANDIN_H
#define QFPTRSTANDIN_H

#include "fptrinterface.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QTime>

// A driver object that simulates one ATOL register for tests and demos.
//
// Configuration ("key=value" lines of the file named by NORDEL_ATOL_CONFIG;
// every key is optional):
//   port, protocol, baudrate  serial location: the link comes up only when the
//                             settings in force name this port number, this
//                             "Protocol" value (default 2) and, when given,
//                             this "BaudRate";
//   ipAddress, ipPort         TCP/IP location ("IPPort" default 5555);
//   refuse=1                  CreateFptrInterface returns null;
//   password                  mode-entry password (default 58);
//   model                     model code the register reports (default 30);
//   serial, inn               serial number and taxpayer number texts;
//   sessionOpen, sessionAge   session open (0/1) and its age in seconds;
//   sessionNumber             number of the current or last session;
//   clockOffset               seconds added to the local clock;
//   register12, register14    money register sums (currency units);
//   checkNumber               running receipt number;
//   fdNumber, fdDateTime,     last fiscal document: number, ISO date and
//   fiscalMark                time, fiscal mark;
//   count.<checkType>         receipts of a type (1 sale, 2 return of sale,
//                             4 purchase, 5 return of purchase);
//   cover, drawer, paperOut   status flags (0/1);
//   fail.<call>=<which>:<code>  make the listed occurrences of a call return
//                             the code (<which>: "*" or numbers like "2,3").
class QFptrStandIn : public FptrInterface
{
public:
    using Config = QMap<QString, QString>;

    explicit QFptrStandIn(const Config &config);
    virtual ~QFptrStandIn();

    static Config readConfig(const QString &fileName);
    // Text of a result code of this driver.
    static QString describe(int code);

    int setIntSetting(const char16_t *name, int value) override;
    int setStringSetting(const char16_t *name, const char16_t *value) override;
    int applySettings() override;
    int getResultCode() override;
    int getResultDescription(char16_t *buffer, int size) override;
    int getEnabled(int &enabled) override;
    int setEnabled(int enabled) override;
    int requestStatus() override;
    int setDeviceMode(int mode) override;
    int setModePassword(const char16_t *password) override;
    int enterMode() override;
    int setText(const char16_t *text) override;
    int printString() override;
    int printStyledString() override;
    int setFont(int font) override;
    int setEmphasisFlagA(int on) override;
    int setEmphasisFlagB(int on) override;
    int setEmphasisFlagC(int on) override;
    int setTextNumber(int number) override;
    int storeText() override;
    int printHeader() override;
    int setCheckType(int type) override;
    int setCheckOption(int option) override;
    int openCheck() override;
    int closeCheck() override;
    int cancelCheck() override;
    int setItemName(const char16_t *name) override;
    int setRegistrationKind(int kind) override;
    int setReturnKind(int kind) override;
    int setQuantity(double quantity) override;
    int setPrice(double price) override;
    int setDepartment(int department) override;
    int setTaxNumber(int tax) override;
    int setSum(double sum) override;
    int setDiscountTarget(int target) override;
    int setDiscountKind(int kind) override;
    int applyDiscount() override;
    int registerSale() override;
    int registerBuy() override;
    int registerReturn() override;
    int registerBuyReturn() override;
    int setPaymentType(int type) override;
    int registerPayment() override;
    int registerCashIn() override;
    int registerCashOut() override;
    int setReportType(int type) override;
    int printReport() override;
    int openSession() override;
    int repeatDocument() override;
    int openDrawer() override;
    int beep() override;
    int fullCut() override;
    int partialCut() override;
    int setRegisterNumber(int number) override;
    int setRegisterOption(int option) override;
    int readRegister() override;
    int getRegisterSum(double &sum) override;
    int getDocNumber(int &number) override;
    int getCheckNumber(int &number) override;
    int getDate(int &day, int &month, int &year) override;
    int getTime(int &hour, int &minute, int &second) override;
    int getFiscalMark(double &mark) override;
    int getInn(char16_t *buffer, int size) override;
    int getSerialNumber(char16_t *buffer, int size) override;
    int getSessionOpened(int &opened) override;
    int getCoverOpened(int &opened) override;
    int getDrawerOpened(int &opened) override;
    int getPaperOut(int &out) override;
    int getModelCode(int &model) override;
    int setTagNumber(int number) override;
    int setTagType(int type) override;
    int setTagValue(const char16_t *value) override;
    int writeTag() override;

private:
    // What the value getters return: taken by requestStatus and readRegister.
    struct Snapshot
    {
        double sum = 0;
        int docNumber = 0;
        int checkNumber = 0;
        QDate date;
        QTime time;
        double fiscalMark = 0;
        QString inn;
        QString serial;
        int sessionOpened = 0;
        int cover = 0;
        int drawer = 0;
        int paperOut = 0;
        int model = 0;
    };

    struct Receipt
    {
        bool open = false;
        int type = 1;
        double total = 0;
        double paid = 0;
    };

    struct Input
    {
        QString text;
        QString itemName;
        QString tagValue;
        double quantity = 0;
        double price = 0;
        double sum = 0;
        int font = 0;
        int emphasis = 0; // bits A, B, C
        int textNumber = 0;
        int checkType = 1;
        int discountTarget = 0;
        int paymentType = 0;
        int reportType = 0;
        int registerNumber = 0;
        int tagNumber = 0;
        int tagType = 0;
        int mode = 0;
        QString password;
    };

    // Runs one call: injected failure first, then the body; records the
    // result (unless it is a value getter) and writes the trace line.
    template <typename Body>
    int call(const char *name, const QString &arguments, Body body, bool setsResult = true);
    int injectedFailure(const QString &name);
    // The plain property setters and value getters.
    template <typename T>
    int setValue(const char *name, T *field, const T &value, const QString &shown);
    int setInt(const char *name, int value, int *field = nullptr);
    int setNumber(const char *name, double value, double &field);
    int setString(const char *name, const char16_t *value, QString &field);
    int setEmphasis(const char *name, int bit, int on);
    template <typename T>
    int getValue(const char *name, T &out, const T &value, const QString &shown);
    int getInt(const char *name, int &out, int value);
    int getNumber(const char *name, double &out, double value);
    int getString(const char *name, char16_t *buffer, int size, const QString &value);
    int linkedAction(const char *name, const QString &printed);
    void trace(const QString &line) const;
    void print(const QString &line) const;

    bool locationMatches() const;
    bool linked() const { return m_enabled && locationMatches(); }
    QDateTime clock() const;
    bool sessionExpired() const;
    int needMode(int mode) const;
    int registration(int checkType, const QString &title);
    int textOut(char16_t *buffer, int size, const QString &value);

    Config m_config;
    QString m_tracePath;
    QString m_paperPath;
    QHash<QString, QString> m_staged;
    QHash<QString, QString> m_settings;
    bool m_enabled = false;
    int m_mode = 0;
    int m_lastCode = 0;
    QString m_traceValues;
    QHash<QString, int> m_callCounts;
    Input m_in;
    Snapshot m_snapshot;
    Receipt m_receipt;

    bool m_sessionOpen = false;
    QDateTime m_sessionOpenedAt;
    int m_sessionNumber = 0;
    double m_register12 = 0;
    double m_register14 = 0;
    int m_checkNumber = 0;
    int m_fdNumber = 0;
    QDateTime m_fdDateTime;
    double m_fiscalMark = 0;
    QHash<int, int> m_counts;
    QHash<int, QString> m_storedTexts;
    QHash<int, QString> m_tags;
};

#endif // QFPTRSTANDIN_H
