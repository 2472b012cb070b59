#include "qcontrolprotocol.h"

#include "qrequestelement.h"
#include "qxmlguard.h"

namespace {

const QString rootName = QStringLiteral("ControlProtocol");
const QString messageType = QStringLiteral("messageType");

QDomElement appendElement(QDomDocument &document, QDomNode &parent, const QString &name,
                          const QControlProtocol::Attributes &attributes)
{
    QDomElement element = document.createElement(name);
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        element.setAttribute(it.key(), it.value());
    parent.appendChild(element);
    return element;
}

// The one reading of an "id": its outcome, and its code where wanted.
ControlAnswer::Outcome readErrorId(const QString &id, quint8 *code)
{
    constexpr qlonglong noLink = 255;
    bool ok = false;
    const qlonglong value = id.toLongLong(&ok, 10);
    if (!ok || value == 0) {
        *code = 0;
        return ControlAnswer::Outcome::Done;
    }
    const bool fits = value > 0 && value <= noLink;
    *code = fits ? quint8(value) : quint8(noLink);
    return value == noLink ? ControlAnswer::Outcome::NoLink : ControlAnswer::Outcome::Failed;
}

QDomDocument newDocument(const QString &type)
{
    QDomDocument document;
    QDomElement root = document.createElement(rootName);
    root.setAttribute(messageType, type);
    document.appendChild(root);
    return document;
}

} // namespace

QDomDocument QControlProtocol::request(const QString &command, const Attributes &attributes)
{
    // Read from the text of the one request writer, so that a document and
    // a text of the same request never differ.
    QDomDocument document;
    document.setContent(QRequestElement(command, attributes).toRequest());
    return document;
}

QDomDocument QControlProtocol::answer(const QString &errorId, const QString &errorText,
                                      const QString &command, const Attributes &attributes)
{
    QDomDocument document = newDocument(QStringLiteral("answer"));
    QDomElement root = document.documentElement();
    appendElement(document, root, QStringLiteral("error"),
                  {{QStringLiteral("id"), errorId}, {QStringLiteral("text"), errorText}});
    appendElement(document, root, command, attributes);
    return document;
}

quint8 QControlProtocol::errorCode(const QString &id)
{
    quint8 code = 0;
    readErrorId(id, &code);
    return code;
}

ControlAnswer QControlProtocol::parseAnswer(const QDomDocument &answer)
{
    ControlAnswer result;
    const QDomElement root = answer.documentElement();
    // Only the first "error" element tells the outcome, whatever stands
    // before it; without one (a null element has no attributes) the answer
    // reads as a success.
    const QDomElement error = root.firstChildElement(QStringLiteral("error"));
    result.errorIdText = error.attribute(QStringLiteral("id"));
    result.outcome = readErrorId(result.errorIdText, &result.errorId);
    result.errorText = error.attribute(QStringLiteral("text"));
    // Comments and text between the elements carry nothing.
    for (QDomElement element = root.firstChildElement(); !element.isNull();
         element = element.nextSiblingElement()) {
        if (element.tagName() == QLatin1String("error"))
            continue;
        result.command = element.tagName();
        const QDomNamedNodeMap attributes = element.attributes();
        for (int i = 0; i < attributes.count(); ++i) {
            const QDomAttr attribute = attributes.item(i).toAttr();
            result.attributes.insert(attribute.name(), attribute.value());
        }
    }
    return result;
}

bool QControlProtocol::parseAnswer(const QString &text, QDomDocument *document,
                                   ControlAnswer *answer)
{
    // Nesting past any answer, or anything that might hide such nesting,
    // is refused by the guard, which then leaves the document empty.
    const bool readable = QXmlGuard::setContent(document, text).acceptable();
    *answer = readable ? parseAnswer(*document) : ControlAnswer();
    return readable;
}
