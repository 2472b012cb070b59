/*
 * Turns a stored answer text into rich text for a history cell. The whitespace-collapsed text is
 * parsed by QControlProtocol, and a failed parse shows the red no-connection notice. Otherwise the
 * error id and text are shown green when the outcome is Done and red for any other outcome. A Done
 * answer also gets a line filled from the first known child element of the root.
 */
#include "xanswerdelegate.h"

#include "qcontrolprotocol.h"

#include <QDomDocument>

namespace {

const char kNoConnection[] = "<b><font color=\"red\">Нет связи с сервером</font></b>";

// Each entry gives a child element to look for, a label with %1 and %2, and the names of the two
// attributes that fill it.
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
    // A missing attribute yields an empty string, so the label then shows a blank in its place.
    return element.attribute(QString::fromLatin1(name)).toHtmlEscaped();
}

} // namespace

QString XAnswerDelegate::formatAnswerHtml(const QString &text)
{
    QDomDocument answer;
    ControlAnswer read;
    if (!QControlProtocol::parseAnswer(text.simplified(), &answer, &read))
        return QString::fromUtf8(kNoConnection);
    const QDomElement root = answer.documentElement();
    const QString id = read.errorIdText.toHtmlEscaped();
    const QString message = read.errorText.toHtmlEscaped();
    if (read.outcome == ControlAnswer::Outcome::Done)
        return QStringLiteral("<b><font color=\"green\">(%1) -- %2</font></b><br />%3")
            .arg(id, message, describeAnswerExtras(root));
    return QStringLiteral("<b><font color=\"red\">(%1) -- %2</font></b>").arg(id, message);
}

QString XAnswerDelegate::describeAnswerExtras(const QDomElement &root)
{
    // Table order decides: when GetFiskalMarkById and GetNumSaleCheck are both present, only the
    // fiscal line is shown.
    for (const Extras &extras : kExtras) {
        // Only direct children of the root are searched.
        const QDomElement element = root.firstChildElement(QString::fromLatin1(extras.element));
        if (!element.isNull())
            return QString::fromUtf8(extras.text)
                .arg(escapedText(element, extras.first), escapedText(element, extras.second));
    }
    return QStringLiteral("--");
}
