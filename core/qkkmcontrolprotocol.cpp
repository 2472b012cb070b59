#include "qkkmcontrolprotocol.h"

#include "qkkmcommandtable.h"
#include "qxmlguard.h"

#include <QDebug>
#include <QDomElement>
#include <QRegularExpression>

namespace {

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
    // and cannot take a deeply nested text; the guard refuses both.
    const QXmlGuard::Result asItCame = QXmlGuard::setContent(document, text);
    if (asItCame.acceptable())
        return true;
    // Clients of the older text form send some characters as entities
    // ("&nbsp;" for a blank); give them a second chance.
    if (!asItCame.tooDeep
            && QXmlGuard::setContent(document, replaceEntities(text)).acceptable())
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
    if (const QKkmCommandTable::Command *entry = QKkmCommandTable::find(name)) {
        command.name = name;
        // An attribute that is present but empty is the empty text, not the
        // default; attributes the command does not read are dropped.
        for (const KkmArgument &argument : entry->arguments) {
            if (element.hasAttribute(argument.name))
                command.params.insert(argument.name, element.attribute(argument.name));
        }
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
