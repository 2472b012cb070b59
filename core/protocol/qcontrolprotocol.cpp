#include "qcontrolprotocol.h"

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
    QDomDocument document = newDocument(QStringLiteral("request"));
    QDomElement root = document.documentElement();
    appendElement(document, root, command, attributes);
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
    bool ok = false;
    const qlonglong value = id.toLongLong(&ok, 10);
    if (!ok)
        return 0;
    if (value < 0 || value > 255)
        return 255;
    return static_cast<quint8>(value);
}

ControlAnswer QControlProtocol::parseAnswer(const QDomDocument &answer)
{
    ControlAnswer result;
    for (QDomNode node = answer.documentElement().firstChild(); node.isElement();
         node = node.nextSibling()) {
        const QDomElement element = node.toElement();
        if (element.tagName() == QLatin1String("error")) {
            result.errorId = errorCode(element.attribute(QStringLiteral("id")));
            result.errorText = element.attribute(QStringLiteral("text"));
            continue;
        }
        result.command = element.tagName();
        const QDomNamedNodeMap attributes = element.attributes();
        for (int i = 0; i < attributes.count(); ++i) {
            const QDomAttr attribute = attributes.item(i).toAttr();
            result.attributes.insert(attribute.name(), attribute.value());
        }
    }
    return result;
}
