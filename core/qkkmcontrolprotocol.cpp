#include "qkkmcontrolprotocol.h"

#include "qxmlguard.h"

#include <QDebug>
#include <QDomElement>
#include <QRegularExpression>
#include <QVector>

namespace {

struct Argument
{
    const char *name;
    const char *defaultValue;
};

struct CommandEntry
{
    const char *name;
    int code;
    QVector<Argument> arguments;
};

const QVector<Argument> itemArguments = {
    {"Text", ""}, {"Amount", "0"}, {"Price", "0"}, {"Group", "1"},
    {"Tax1", "1"}, {"Tax2", "0"}, {"Tax3", "0"}, {"Tax4", "0"}};

const QVector<Argument> textLineArguments = {{"Text", ""}, {"DocumentType", "docCheck"}};

// Code 24 has no name: nothing can ask for it.
const QVector<CommandEntry> &commandTable()
{
    static const QVector<CommandEntry> table = {
        {"getDeviceStatus", 0, {}},
        {"Beep", 1, {}},
        {"getMoneyReg", 2, {{"idReg", "0"}}},
        {"getOperReg", 3, {{"idReg", "0"}}},
        {"CutCheck", 4, {{"isFullCut", "1"}}},
        {"FeedDocument", 5, {{"Positions", "1"}, {"DocumentType", "docCheck"}}},
        {"XReport", 6, {}},
        {"ZReport", 7, {}},
        {"SectionsReport", 8, {}},
        {"GetNotClearedSumma", 9, {}},
        {"Sale", 10, itemArguments},
        {"Buy", 11, itemArguments},
        {"ReturnSale", 12, itemArguments},
        {"ReturnBuy", 13, itemArguments},
        {"CashIn", 14, {{"Summa", "0"}}},
        {"CashOut", 15, {{"Summa", "0"}}},
        {"ChancelCheck", 16, {}},
        {"CancelCheck", 16, {}},
        {"CloseCheck", 17, {{"Text", ""}, {"SummaCash", "0"}, {"Discount", "0"},
                            {"Summa2", "0"}, {"Summa3", "0"}, {"Summa4", "0"},
                            {"Tax1", "0"}, {"Tax2", "0"}, {"Tax3", "0"}, {"Tax4", "0"}}},
        {"SubTotal", 18, {}},
        {"ContinuePrint", 19, {}},
        {"PrintTextLine", 20, textLineArguments},
        {"PrintTextLineLong", 21, textLineArguments},
        {"RepeatDocument", 22, {}},
        {"DiscountCheck", 23, {{"Summa", "0"}, {"Text", ""}, {"Tax1", "0"}, {"Tax2", "0"},
                               {"Tax3", "0"}, {"Tax4", "0"}}},
        {"LoadImage", 25, {{"Image", ""}}},
        {"PrintImage", 26, {{"StartLine", "1"}, {"EndLine", "2"}}},
        {"OpenCashBox", 27, {{"BoxId", "0"}}},
        {"PrintTextLineFont", 28, {{"Text", ""}, {"DocumentType", "docCheck"}, {"FontId", "0"}}},
        {"PrintTextLineBold", 29, textLineArguments},
        {"OpenSession", 30, {}},
        {"OpenSessionFN", 31, {}},
        {"SetTLV", 32, {{"type", ""}, {"len", "0"}, {"data", ""}}},
        {"StartDoCorrectionCheck", 33, {}},
        {"CorrectionCheck", 34, {{"type", "docIn"}, {"summa", "0"}}},
        {"OpenCheck", 35, {{"type", "Sale"}, {"operator", ""}}},
        {"GetLastFdId", 36, {}},
        {"GetFiskalMarkById", 37, {{"doc_id", "0"}}},
        {"GetNumSaleCheck", 38, {}},
        {"GetNumReturnSaleCheck", 39, {}},
        {"GetNumBuyCheck", 40, {}},
        {"GetNumReturnBuyCheck", 41, {}},
        {"PrintClishe", 42, {}},
        {"PrintReklama", 43, {}},
    };
    return table;
}

const QString userPasswordKey = QStringLiteral("UserPassword");

bool headerAccepted(const QDomElement &root)
{
    return root.tagName() == QLatin1String("ControlProtocol")
            && root.attribute(QStringLiteral("messageType")) == QLatin1String("request")
            && root.hasChildNodes();
}

// The replacements of the older text form, in their fixed order; used only
// for a request that does not parse as it came.
QString replaceEntities(QString text)
{
    return text.replace(QLatin1String("&amp;"), QLatin1String("&"))
            .replace(QLatin1String("&gt;"), QLatin1String(">"))
            .replace(QLatin1String("&lt;"), QLatin1String("<"))
            .replace(QLatin1String("&nbsp;"), QLatin1String(" "));
}

} // namespace

bool QKkmControlProtocol::readRequestText(const QString &text, QDomDocument *document,
                                          QString *errorText)
{
    // The DOM parser silently drops an undeclared entity such as "&nbsp;"
    // and cannot take a deeply nested text; the guard refuses both first.
    const QXmlGuard::Result asItCame = QXmlGuard::check(text);
    if (asItCame.acceptable() && document->setContent(text))
        return true;
    // Clients of the older text form send some characters as entities
    // ("&nbsp;" for a blank); give them a second chance.
    const QString replaced = replaceEntities(text);
    if (!asItCame.tooDeep && QXmlGuard::check(replaced).acceptable()
            && document->setContent(replaced))
        return true;
    *errorText = QStringLiteral("Parse error at line %1, column %2:\n%3\n%4")
            .arg(asItCame.line).arg(asItCame.column)
            .arg(asItCame.message, maskedForLog(text));
    return false;
}

QKkmControlProtocol::QKkmControlProtocol(const QString &devicePassword)
    : m_devicePassword(devicePassword)
{
    initErrorTexts();
}

QString QKkmControlProtocol::defaultDevicePassword()
{
    return QStringLiteral("58");
}

void QKkmControlProtocol::initErrorTexts()
{
    errorTexts.insert(NoError, QStringLiteral("No errors."));
    errorTexts.insert(Timeout, QStringLiteral("Data not getted. Time is out."));
    errorTexts.insert(NotCorrectMessage, QStringLiteral("Not correct message. Ignore."));
    errorTexts.insert(ServerBusy, QStringLiteral("Server is busy. Retry in next time."));
}

KkmCommand QKkmControlProtocol::parseRequest(const QDomDocument &request) const
{
    KkmCommand command;
    const QDomElement root = request.documentElement();
    if (!headerAccepted(root)) {
        qCritical() << "Некорректный заголовок сообщения";
        command.valid = false;
        return command;
    }

    // Only the very first child counts: a leading comment or text hides the
    // command behind it, and anything after the command is ignored.
    const QDomElement element = root.firstChild().toElement();
    const QString name = element.tagName();
    for (const CommandEntry &entry : commandTable()) {
        if (name != QLatin1String(entry.name))
            continue;
        command.type = entry.code;
        for (const Argument &argument : entry.arguments) {
            const QString key = QString::fromLatin1(argument.name);
            command.params.insert(key, element.hasAttribute(key)
                                  ? element.attribute(key)
                                  : QString::fromLatin1(argument.defaultValue));
        }
        break;
    }

    command.params.insert(userPasswordKey, element.hasAttribute(userPasswordKey)
                          ? element.attribute(userPasswordKey)
                          : m_devicePassword);
    return command;
}

QDomDocument QKkmControlProtocol::errorAnswer(int code) const
{
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("ControlProtocol"));
    document.appendChild(root);
    QDomElement error = document.createElement(QStringLiteral("error"));
    error.setAttribute(QStringLiteral("id"), QString::number(code));
    error.setAttribute(QStringLiteral("text"), errorTexts.value(code));
    root.appendChild(error);
    return document;
}

QString QKkmControlProtocol::maskedForLog(const QString &requestText)
{
    // Quoted with either quote sign, blanks allowed around "=" as XML does;
    // also a value left unquoted or cut off, as a broken request may carry.
    static const QRegularExpression passwordValue(QStringLiteral(
            "(\\bUserPassword\\s*=\\s*)(\"[^\"]*\"?|'[^']*'?|[^\\s\"'/>]+)"));
    QString masked = requestText;
    return masked.replace(passwordValue, QStringLiteral("\\1\"***\""));
}
