/*
 * Stands in for a fiscal device: every call answers as done and echoes its arguments, and, when
 * the trace variable names a file, also appends one line per call to that file. Most calls go
 * through `recorded`, which traces the call and builds the answer from the same argument list;
 * `recordedItem` and `recordedLine` only assemble the lists shared by item and text-line calls.
 * `init` reads two attributes of the configuration's connection element: whether the start should
 * fail, and which image line `loadImageLine` refuses. `setMode` and `mode` share `m_mode`, and the
 * calls that return plain values or nothing are traced only.
 */
#include "recordingplugin.h"

#include <QFile>

#include "qcontrolprotocol.h"

namespace {

// When this variable is unset or empty, `trace` writes nothing and the plug-in only answers.
const char traceVariable[] = "NORDEL_RECORDING_TRACE";

// Decimal text for every integer argument, signed or not.
QString num(qint64 value) { return QString::number(value); }
// Booleans are traced as "1" or "0", never as words.
QString flag(bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); }
// Byte arguments become lowercase hex pairs; for example the bytes 0x0A 0xFF are traced as "0aff".
QString hex(const QByteArray &bytes) { return QString::fromLatin1(bytes.toHex()); }

// The first child element named "connection" under the root; when there is none, the null element
// gives empty strings for every attribute read from it.
QDomElement connectionElement(const QDomDocument &configuration)
{
    return configuration.documentElement().firstChildElement(QStringLiteral("connection"));
}

// The four tax arguments always come last, in this fixed order, after the arguments of the call
// itself.
RecordingPlugin::Arguments taxes(qint8 tax1, qint8 tax2, qint8 tax3, qint8 tax4)
{
    return {{"tax1", num(tax1)}, {"tax2", num(tax2)}, {"tax3", num(tax3)}, {"tax4", num(tax4)}};
}

} // namespace

// A line is the method name, then ";name=value" for each argument in list order, then a newline;
// for example cashIn with sum 150 is traced as "cashIn;sum=150".
void RecordingPlugin::trace(const QString &method, const Arguments &arguments) const
{
    const QString path = qEnvironmentVariable(traceVariable);
    if (path.isEmpty())
        return;
    QString line = method;
    for (const auto &argument : arguments)
        line += QLatin1Char(';') + argument.first + QLatin1Char('=') + argument.second;
    line += QLatin1Char('\n');
    // Opened per call and closed at once: a test reads the file while the
    // core still runs, and the core is killed rather than stopped.
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(line.toUtf8());
}

// The answer has code "0" and text "recorded", and carries each argument as an attribute under the
// same name, so a caller can check the values it passed.
QDomDocument RecordingPlugin::recorded(const QString &method, const Arguments &arguments) const
{
    trace(method, arguments);
    QControlProtocol::Attributes attributes;
    for (const auto &argument : arguments)
        attributes.insert(argument.first, argument.second);
    return QControlProtocol::answer(QStringLiteral("0"), QStringLiteral("recorded"), method,
                                    attributes);
}

// Item arguments are traced in the order text, quantity, price, group, and then the four taxes.
QDomDocument RecordingPlugin::recordedItem(const QString &method, const QString &text,
                                           qint64 quantity, qint64 price, qint8 group,
                                           qint8 tax1, qint8 tax2, qint8 tax3, qint8 tax4) const
{
    return recorded(method, Arguments{{"text", text}, {"quantity", num(quantity)},
                                      {"price", num(price)}, {"group", num(group)}}
                                + taxes(tax1, tax2, tax3, tax4));
}

// Text-line calls share the pair text and docType; `printTextLineFont` adds a font and so builds
// its own list.
QDomDocument RecordingPlugin::recordedLine(const QString &method, const QString &text,
                                           int docType) const
{
    return recorded(method, {{"text", text}, {"docType", num(docType)}});
}

bool RecordingPlugin::init(const QDomDocument &configuration)
{
    // The call is traced before any attribute decides the result, so even a failing start leaves
    // its "init" line.
    const QDomElement connection = connectionElement(configuration);
    trace(QStringLiteral("init"),
          {{"pluginLibrary", connection.attribute(QStringLiteral("pluginLibrary"))}});
    bool ok = false;
    const int failLine = connection.attribute(QStringLiteral("recordingFailImageLine")).toInt(&ok);
    m_failImageLine = ok ? failLine : -1;
    // Only the exact text "false" makes the start fail; a missing attribute or any other value
    // lets it succeed.
    return connection.attribute(QStringLiteral("recordingInit")) != QLatin1String("false");
}

QDomDocument RecordingPlugin::getDeviceStatus() { return recorded("getDeviceStatus"); }
QDomDocument RecordingPlugin::beep() { return recorded("beep"); }

QDomDocument RecordingPlugin::getMoneyReg(qint64 registerNumber)
{
    return recorded("getMoneyReg", {{"registerNumber", num(registerNumber)}});
}

QDomDocument RecordingPlugin::getOperReg(qint64 registerNumber)
{
    return recorded("getOperReg", {{"registerNumber", num(registerNumber)}});
}

QDomDocument RecordingPlugin::cutCheck(bool fullCut)
{
    return recorded("cutCheck", {{"fullCut", flag(fullCut)}});
}

QDomDocument RecordingPlugin::feedDocument(qint8 lines, int docType)
{
    return recorded("feedDocument", {{"lines", num(lines)}, {"docType", num(docType)}});
}

QDomDocument RecordingPlugin::xReport() { return recorded("xReport"); }
QDomDocument RecordingPlugin::zReport() { return recorded("zReport"); }
QDomDocument RecordingPlugin::sectionsReport() { return recorded("sectionsReport"); }
QDomDocument RecordingPlugin::cashIn(qint64 sum) { return recorded("cashIn", {{"sum", num(sum)}}); }
QDomDocument RecordingPlugin::cashOut(qint64 sum) { return recorded("cashOut", {{"sum", num(sum)}}); }
QDomDocument RecordingPlugin::getNotClearedSumma() { return recorded("getNotClearedSumma"); }

QDomDocument RecordingPlugin::sale(const QString &text, qint64 quantity, qint64 price,
                                   qint8 group, qint8 tax1, qint8 tax2, qint8 tax3, qint8 tax4)
{
    return recordedItem("sale", text, quantity, price, group, tax1, tax2, tax3, tax4);
}

QDomDocument RecordingPlugin::buy(const QString &text, qint64 quantity, qint64 price,
                                  qint8 group, qint8 tax1, qint8 tax2, qint8 tax3, qint8 tax4)
{
    return recordedItem("buy", text, quantity, price, group, tax1, tax2, tax3, tax4);
}

QDomDocument RecordingPlugin::returnSale(const QString &text, qint64 quantity, qint64 price,
                                         qint8 group, qint8 tax1, qint8 tax2, qint8 tax3,
                                         qint8 tax4)
{
    return recordedItem("returnSale", text, quantity, price, group, tax1, tax2, tax3, tax4);
}

QDomDocument RecordingPlugin::returnBuy(const QString &text, qint64 quantity, qint64 price,
                                        qint8 group, qint8 tax1, qint8 tax2, qint8 tax3,
                                        qint8 tax4)
{
    return recordedItem("returnBuy", text, quantity, price, group, tax1, tax2, tax3, tax4);
}

QDomDocument RecordingPlugin::closeCheck(qint64 cash, const QString &text, qint16 discount,
                                         qint64 sum2, qint64 sum3, qint64 sum4, qint8 tax1,
                                         qint8 tax2, qint8 tax3, qint8 tax4)
{
    // The fixed arguments (cash, text, discount, sum2, sum3, sum4) come first, and the taxes last,
    // as in the item calls.
    return recorded("closeCheck", Arguments{{"cash", num(cash)}, {"text", text},
                                            {"discount", num(discount)}, {"sum2", num(sum2)},
                                            {"sum3", num(sum3)}, {"sum4", num(sum4)}}
                                      + taxes(tax1, tax2, tax3, tax4));
}

QDomDocument RecordingPlugin::discountCheck(qint64 sum, const QString &text, qint8 tax1,
                                            qint8 tax2, qint8 tax3, qint8 tax4)
{
    // The discount's sum and text come before the taxes.
    return recorded("discountCheck", Arguments{{"sum", num(sum)}, {"text", text}}
                                         + taxes(tax1, tax2, tax3, tax4));
}

QDomDocument RecordingPlugin::cancelCheck() { return recorded("cancelCheck"); }
QDomDocument RecordingPlugin::subTotal() { return recorded("subTotal"); }
QDomDocument RecordingPlugin::repeatDocument() { return recorded("repeatDocument"); }
QDomDocument RecordingPlugin::continuePrint() { return recorded("continuePrint"); }

QDomDocument RecordingPlugin::printTextLineBold(const QString &text, int docType)
{
    return recordedLine("printTextLineBold", text, docType);
}

QDomDocument RecordingPlugin::printTextLine(const QString &text, int docType)
{
    return recordedLine("printTextLine", text, docType);
}

QDomDocument RecordingPlugin::printTextLineLong(const QString &text, int docType)
{
    return recordedLine("printTextLineLong", text, docType);
}

QDomDocument RecordingPlugin::openCashBox(quint8 drawer)
{
    return recorded("openCashBox", {{"drawer", num(drawer)}});
}

QDomDocument RecordingPlugin::printTextLineFont(const QString &text, int docType, quint8 font)
{
    return recorded("printTextLineFont",
                    {{"text", text}, {"docType", num(docType)}, {"font", num(font)}});
}

// The dots are traced as hex so that a test can compare the whole picture line by line.
QDomDocument RecordingPlugin::loadImageLine(quint8 lineNumber, const QByteArray &dots)
{
    const Arguments arguments{{"lineNumber", num(lineNumber)}, {"dots", hex(dots)}};
    // Every line other than the configured one is answered as recorded; with -1 configured, that
    // covers every line.
    if (lineNumber != m_failImageLine)
        return recorded("loadImageLine", arguments);
    // The refused line is still traced, so a test sees that the attempt was made.
    trace("loadImageLine", arguments);
    // The refusal answers with code "1" and text "refused", and carries no arguments as
    // attributes.
    return QControlProtocol::answer(QStringLiteral("1"), QStringLiteral("refused"),
                                    QStringLiteral("loadImageLine"));
}

QDomDocument RecordingPlugin::printImage(quint8 firstLine, quint8 lastLine)
{
    return recorded("printImage", {{"firstLine", num(firstLine)}, {"lastLine", num(lastLine)}});
}

QDomDocument RecordingPlugin::openSession() { return recorded("openSession"); }
QDomDocument RecordingPlugin::openSessionFN() { return recorded("openSessionFN"); }

QDomDocument RecordingPlugin::setTLV(quint16 tag, quint16 length, const QByteArray &value)
{
    return recorded("setTLV", {{"tag", num(tag)}, {"length", num(length)}, {"value", hex(value)}});
}

QDomDocument RecordingPlugin::startDoCorrectionCheck() { return recorded("startDoCorrectionCheck"); }

QDomDocument RecordingPlugin::correctionCheck(qint64 sum, int kind)
{
    return recorded("correctionCheck", {{"sum", num(sum)}, {"kind", num(kind)}});
}

QDomDocument RecordingPlugin::openCheck(const QString &cashierName, int kind)
{
    return recorded("openCheck", {{"cashierName", cashierName}, {"kind", num(kind)}});
}

QDomDocument RecordingPlugin::getLastFdId() { return recorded("getLastFdId"); }

QDomDocument RecordingPlugin::getFiskalMarkById(int documentNumber)
{
    return recorded("getFiskalMarkById", {{"documentNumber", num(documentNumber)}});
}

QDomDocument RecordingPlugin::getNumSaleCheck() { return recorded("getNumSaleCheck"); }
QDomDocument RecordingPlugin::getNumReturnSaleCheck() { return recorded("getNumReturnSaleCheck"); }
QDomDocument RecordingPlugin::getNumBuyCheck() { return recorded("getNumBuyCheck"); }
QDomDocument RecordingPlugin::getNumReturnBuyCheck() { return recorded("getNumReturnBuyCheck"); }
QDomDocument RecordingPlugin::printClishe() { return recorded("printClishe"); }
QDomDocument RecordingPlugin::printReklama() { return recorded("printReklama"); }

// There is no answer to return, so the password exists only as a trace line.
void RecordingPlugin::setPassword(int password)
{
    trace("setPassword", {{"password", num(password)}});
}

// Returns a fixed text; the call is traced all the same.
QString RecordingPlugin::version()
{
    trace("version");
    return QStringLiteral("recording");
}

// Returns a fixed name; the call is traced all the same.
QString RecordingPlugin::name()
{
    trace("name");
    return QStringLiteral("Nordel.CORE.Recording");
}

// The mode is stored exactly as given; `mode` returns the last value set here.
void RecordingPlugin::setMode(const QString &mode)
{
    trace("setMode", {{"mode", mode}});
    m_mode = mode;
}

QString RecordingPlugin::mode()
{
    trace("mode");
    return m_mode;
}

// Checks nothing: the call is only traced.
void RecordingPlugin::checkPortState() { trace("checkPortState"); }
