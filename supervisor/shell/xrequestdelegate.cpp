/*
 * Turns a stored request's XML text into the rich text of a view cell. The first child of the root
 * element is the command; its tag name is shown in green, and describeRequestElement adds a
 * Russian line chosen by that name. Six names get their attributes formatted by the helpers here.
 * The rest are looked up in a fixed table, and an unknown name gives an empty description.
 */
#include "xrequestdelegate.h"

#include "qxmlguard.h"

#include <QDomDocument>
#include <QHash>

namespace {

// Shown in red in place of a description when the request text does not parse acceptably.
const char kNoAnswer[] = "<b><font color=\"red\">Нет ответа от сервера</font></b>";

QString escapedText(const QDomElement &element, const QString &name)
{
    return element.attribute(name).toHtmlEscaped();
}

// Wire values are whole thousandths or kopecks; the view shows units and
// roubles in the short general form (0.5, 9.9, 1.23457e+06).
QString units(const QDomElement &element, const QString &name, int divisor)
{
    // A missing or non-numeric attribute reads as 0. With 'g' and six significant digits, Amount
    // 1500 over 1000 shows 1.5, and Price 1234567 over 100 is 12345.67, shown as 12345.7.
    const qint64 value = element.attribute(name).toLongLong();
    return QString::number(double(value) / divisor, 'g', 6);
}

QString money(const QDomElement &element, const QString &name)
{
    return units(element, name, 100);
}

QString describeSale(const QDomElement &sale)
{
    // The padding counts the characters the operator sees, so it is done
    // before escaping.
    const QString text = sale.attribute(QStringLiteral("Text")).leftJustified(50, QLatin1Char(' '), true);
    return QStringLiteral("Продажа:          %1<br>количество %2 х цена %3 ")
        .arg(text.toHtmlEscaped(),
             units(sale, QStringLiteral("Amount"), 1000).leftJustified(10),
             money(sale, QStringLiteral("Price")).leftJustified(10));
}

QString describeCloseCheck(const QDomElement &close)
{
    // Each sum goes through money(), so a SummaCash of 50000 shows as 500.
    return QStringLiteral("Закрыть чек:       %1   нал=%2 бн=%3 карта=%4 тарой=%5")
        .arg(escapedText(close, QStringLiteral("Text")), money(close, QStringLiteral("SummaCash")),
             money(close, QStringLiteral("Summa2")), money(close, QStringLiteral("Summa3")),
             money(close, QStringLiteral("Summa4")));
}

// Commands whose description is the same whatever their attributes.
const QHash<QString, QString> &fixedDescriptions()
{
    static const QHash<QString, QString> descriptions{
        {QStringLiteral("XReport"), QStringLiteral("Отчет без гашения")},
        {QStringLiteral("ZReport"), QStringLiteral("Отчет с гашением")},
        {QStringLiteral("GetNotClearedSumma"), QStringLiteral("Необнуляемая сумма на начало смены")},
        {QStringLiteral("getDeviceStatus"), QStringLiteral("Запрос состояния ККМ")},
        {QStringLiteral("ContinuePrint"), QStringLiteral("Продолжение печати")},
        {QStringLiteral("OpenSession"), QStringLiteral("Открыть смену")},
        {QStringLiteral("OpenSessionFN"), QStringLiteral("Открыть смену ФН")},
        {QStringLiteral("SetTLV"), QStringLiteral("Передать TLV структуру")},
        {QStringLiteral("GetFiskalMarkById"), QStringLiteral("Запрос фиск. признака (ФП)")},
    };
    return descriptions;
}

} // namespace

QString XRequestDelegate::formatRequestHtml(const QString &text)
{
    // The stored text came from a task file: it is read through the guard
    // like any text from outside.
    QDomDocument request;
    if (!QXmlGuard::setContent(&request, text).acceptable())
        return QString::fromUtf8(kNoAnswer);
    // Only the first child element of the root is described. A root without children gives an
    // empty tag name and an empty description.
    const QDomElement command = request.documentElement().firstChildElement();
    return QStringLiteral("<b><font color=\"green\">%1</font></b><br>%2")
        .arg(command.tagName().toHtmlEscaped(), describeRequestElement(command));
}

QString XRequestDelegate::describeRequestElement(const QDomElement &element)
{
    const QString name = element.tagName();
    if (name == QLatin1String("PrintTextLine"))
        return QStringLiteral("Печать текста:   %1").arg(escapedText(element, QStringLiteral("Text")));
    if (name == QLatin1String("Sale"))
        return describeSale(element);
    if (name == QLatin1String("CloseCheck"))
        return describeCloseCheck(element);
    if (name == QLatin1String("CashIn"))
        return QStringLiteral("Внесение денег в кассу  <br>%1").arg(money(element, QStringLiteral("Summa")));
    if (name == QLatin1String("CashOut"))
        return QStringLiteral("Изъятие денег из кассы (инкассация)  <br>%1")
            .arg(money(element, QStringLiteral("Summa")));
    if (name == QLatin1String("getMoneyReg"))
        return QStringLiteral("Денежный регистр № %1")
            .arg(element.attribute(QStringLiteral("idReg")).toInt());
    // QHash::value returns an empty string for a name not in the table, which is the empty
    // description for unknown commands.
    return fixedDescriptions().value(name);
}
