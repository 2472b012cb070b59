#ifndef FPTRINTERFACE_H
#define FPTRINTERFACE_H

// Interface of the ATOL register driver library, as the ATOL plug-in uses it.
//
// The library is loaded at run time from "bins/nt-x86-mingw/" under the
// program's folder (kFptrLibraryPath); its C entry point CreateFptrInterface,
// called with kFptrInterfaceVersion, creates one driver object. The object is
// never released by its user.
//
// Conventions:
// - every call returns an int: 0 on success, a negative driver code on
//   failure; getResultCode and getResultDescription report the last call;
// - the value getters (getEnabled, getRegisterSum, getDocNumber, getDate ...)
//   read what the last requestStatus or readRegister took from the register
//   (a snapshot), and leave the last result as it was;
// - texts pass as NUL-terminated UTF-16; text getters write into a buffer of
//   the given size (in characters, terminator included);
// - amounts pass as double, in currency units or pieces.
//
// Settings (staged by setIntSetting / setStringSetting, in force after
// applySettings): "Model", "Protocol" (2 = protocol 3.0, 1 = protocol 2.0),
// "Port" ("TTY", "TCPIP" or a serial port number), "BaudRate", "IPAddress",
// "IPPort", "SearchDir".
//
// Device modes for setDeviceMode: 0 status, 1 registration, 2 reports without
// clearing, 3 report with clearing, 4 programming.
//
// The stand-in library built by this project simulates one register. It is
// configured through the environment:
//   NORDEL_ATOL_CONFIG  file of "key=value" lines describing the register
//                       (its location, password, session, registers, and the
//                       failures to inject; see qfptrstandin.h), read when
//                       the driver object is created;
//   NORDEL_ATOL_TRACE   file that receives one line per driver call:
//                       name(arguments) = result [-> values read];
//   NORDEL_ATOL_PAPER   file that receives what the register prints, one line
//                       per printed line, and a line per cut.
// (NORDEL_ATOL_PORTS, which names the device files of the serial ports that
// the register search tries, is described in comportpath.h.)

class FptrInterface
{
public:
    // settings
    virtual int setIntSetting(const char16_t *name, int value) = 0;
    virtual int setStringSetting(const char16_t *name, const char16_t *value) = 0;
    virtual int applySettings() = 0;

    // result of the last call
    virtual int getResultCode() = 0;
    virtual int getResultDescription(char16_t *buffer, int size) = 0;

    // link
    virtual int getEnabled(int &enabled) = 0;
    virtual int setEnabled(int enabled) = 0;
    virtual int requestStatus() = 0;

    // modes
    virtual int setDeviceMode(int mode) = 0;
    virtual int setModePassword(const char16_t *password) = 0;
    virtual int enterMode() = 0;

    // text
    virtual int setText(const char16_t *text) = 0;
    virtual int printString() = 0;
    virtual int printStyledString() = 0;
    virtual int setFont(int font) = 0;
    virtual int setEmphasisFlagA(int on) = 0;
    virtual int setEmphasisFlagB(int on) = 0;
    virtual int setEmphasisFlagC(int on) = 0;
    virtual int setTextNumber(int number) = 0;
    virtual int storeText() = 0;
    virtual int printHeader() = 0;

    // receipt
    virtual int setCheckType(int type) = 0;
    virtual int setCheckOption(int option) = 0;
    virtual int openCheck() = 0;
    virtual int closeCheck() = 0;
    virtual int cancelCheck() = 0;
    virtual int setItemName(const char16_t *name) = 0;
    virtual int setRegistrationKind(int kind) = 0;
    virtual int setReturnKind(int kind) = 0;
    virtual int setQuantity(double quantity) = 0;
    virtual int setPrice(double price) = 0;
    virtual int setDepartment(int department) = 0;
    virtual int setTaxNumber(int tax) = 0;
    virtual int setSum(double sum) = 0;
    virtual int setDiscountTarget(int target) = 0;
    virtual int setDiscountKind(int kind) = 0;
    virtual int applyDiscount() = 0;
    virtual int registerSale() = 0;
    virtual int registerBuy() = 0;
    virtual int registerReturn() = 0;
    virtual int registerBuyReturn() = 0;
    virtual int setPaymentType(int type) = 0;
    virtual int registerPayment() = 0;

    // other operations
    virtual int registerCashIn() = 0;
    virtual int registerCashOut() = 0;
    virtual int setReportType(int type) = 0;
    virtual int printReport() = 0;
    virtual int openSession() = 0;
    virtual int repeatDocument() = 0;
    virtual int openDrawer() = 0;
    virtual int beep() = 0;
    virtual int fullCut() = 0;
    virtual int partialCut() = 0;

    // registers and fiscal documents
    virtual int setRegisterNumber(int number) = 0;
    virtual int setRegisterOption(int option) = 0;
    virtual int readRegister() = 0;
    virtual int getRegisterSum(double &sum) = 0;
    virtual int getDocNumber(int &number) = 0;
    virtual int getCheckNumber(int &number) = 0;
    virtual int getDate(int &day, int &month, int &year) = 0;
    virtual int getTime(int &hour, int &minute, int &second) = 0;
    virtual int getFiscalMark(double &mark) = 0;

    // status
    virtual int getInn(char16_t *buffer, int size) = 0;
    virtual int getSerialNumber(char16_t *buffer, int size) = 0;
    virtual int getSessionOpened(int &opened) = 0;
    virtual int getCoverOpened(int &opened) = 0;
    virtual int getDrawerOpened(int &opened) = 0;
    virtual int getPaperOut(int &out) = 0;
    virtual int getModelCode(int &model) = 0;

    // fiscal tag
    virtual int setTagNumber(int number) = 0;
    virtual int setTagType(int type) = 0;
    virtual int setTagValue(const char16_t *value) = 0;
    virtual int writeTag() = 0;

protected:
    // The user never releases the driver object.
    ~FptrInterface() = default;
};


// The entry point: returns a new driver object, or null when the library
// cannot serve the requested interface version.
extern "C" {
typedef FptrInterface *(*CreateFptrInterfaceFunction)(int version);
}

constexpr const char *kFptrEntryPoint = "CreateFptrInterface";
constexpr int kFptrInterfaceVersion = 11;
// Relative to the program's folder.
constexpr const char *kFptrLibraryPath = "bins/nt-x86-mingw/fptr.so";
// Text getters and the result description fill buffers of this many
// characters.
constexpr int kFptrTextBufferSize = 255;

#endif // FPTRINTERFACE_H
