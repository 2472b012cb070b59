#include "xanswerdelegate.h"

#include <QDomDocument>

namespace {

const char kNoConnection[] = "<b><font color=\"red\">Нет связи с сервером</font></b>";

struct Extras
{
    const char *element;
    const char *text;
    const char *first;
    const char *second;
};

// Looked for in this order; the first one present is shown.
const Extras kExtras[] = {
    {"GetFiskalMarkById", "ФД № %1, ФП # %2", "fiskalDocId", "fiskalMark"},
    {"GetNumSaleCheck", "Чек продажи: смена: %1 чек: %2 ", "session", "value"},
    {"GetNumReturnSaleCheck", "Чек возврата продажи: смена: %1 чек:%2 ", "session", "value"},
    {"GetNumBuyCheck", "Чек покупки: смена: %1 чек:%2 ", "session", "value"},
    {"GetNumReturnBuyCheck", "Чек возврата покупки: смена: %1 чек:%2 ", "session", "value"},
};

QString escapedText(const QDomElement &element, const char *name)
{
    return element.attribute(QString::fromLatin1(name)).toHtmlEscaped();
}

} // namespace

QString XAnswerDelegate::formatAnswerHtml(const QString &text)
{
    QDomDocument answer;
    if (!answer.setContent(text.simplified(), false))
        return QString::fromUtf8(kNoConnection);
    const QDomElement root = answer.documentElement();
    const QDomElement error = root.firstChildElement(QStringLiteral("error"));
    const QString id = escapedText(error, "id");
    const QString message = escapedText(error, "text");
    if (error.attribute(QStringLiteral("id")).toInt() == 0)
        return QStringLiteral("<b><font color=\"green\">(%1) -- %2</font></b><br />%3")
            .arg(id, message, describeAnswerExtras(root));
    return QStringLiteral("<b><font color=\"red\">(%1) -- %2</font></b>").arg(id, message);
}

QString XAnswerDelegate::describeAnswerExtras(const QDomElement &root)
{
    for (const Extras &extras : kExtras) {
        const QDomElement element = root.firstChildElement(QString::fromLatin1(extras.element));
        if (!element.isNull())
            return QString::fromUtf8(extras.text)
                .arg(escapedText(element, extras.first), escapedText(element, extras.second));
    }
    return QStringLiteral("--");
}
