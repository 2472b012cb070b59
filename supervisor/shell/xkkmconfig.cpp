/*
 * Builds the text of the core's configuration document from the fields the settings window fills
 * in, and reads back the two values a hand-edited document may hold. The model code picks both the
 * plug-in library and the protocol number. carryFrom copies listenAddress and password from the
 * document in force. compose then lays out a fixed, indented text and writes those two attributes
 * only when they were carried. document() writes the real password; shownDocument() and
 * maskPassword() put the same mask in its place.
 */
#include "xkkmconfig.h"

#include <QDomDocument>
#include <QRegularExpression>

namespace {

const char shtrihPlugin[] = "plugin_shtrih_brenmor.dll";
const char atolPlugin[] = "plugin_atol54_brenmor.dll";
// Models from this code on speak the newer driver protocol generation.
const int firstProtocol3Code = 57;

const QString hiddenValue = QStringLiteral("********");

// Every value is typed or chosen by the user; a quote or "<" in a port name
// must stay text, or the core could not read its configuration.
QString attribute(const char *name, const QString &value)
{
    // Each attribute ends in a space, so a caller that closes a tag must chop it; e.g.
    // attribute("model", "57") gives model="57" followed by a space.
    return QStringLiteral("%1=\"%2\" ").arg(QLatin1String(name), value.toHtmlEscaped());
}

const QString continuation(18, QLatin1Char(' '));

} // namespace

const QString XKkmConfig::filePath = QStringLiteral("../Nordel.CORE/nordel.core.cfg.xml");

const QVector<XKkmConfig::Model> &XKkmConfig::models()
{
    static const QVector<Model> table = {
        {"ФР Штрих-М, RR Electro и совместимые", 0},
        {"FPrint-02K / ЕНВД", 30},
        {"FPrint-03K / ЕНВД", 31},
        {"FPrint-88K / ЕНВД", 32},
        {"FPrint-5200K / ЕНВД", 35},
        {"FPrint-55 ПТК / K / ЕНВД", 47},
        {"FPrint-11 ПТК / ЕНВД", 51},
        {"FPrint-22 ПТК / K / ЕНВД", 52},
        {"FPrint-77 ПТК / ЕНВД", 53},
        {"FPrintPay-01ПТК", 54},
        {"АТОЛ 25Ф", 57},
        {"АТОЛ 30Ф", 61},
        {"АТОЛ 55Ф", 62},
        {"АТОЛ 22Ф (АТОЛ FPrint-22ПТК)", 63},
        {"АТОЛ 52Ф", 64},
        {"АТОЛ 03Ф", 65},
        {"АТОЛ 11Ф", 67},
        {"АТОЛ 02Ф", 68},
        {"АТОЛ 77Ф", 69},
        {"АТОЛ СМ-02 ПТК / ЕНВД", 71},
        {"АТОЛ 90Ф", 72},
        {"Принтер документов FPrint-30 ЕНВД", 73},
        {"АТОЛ СТ2Ф", 74},
        {"АТОЛ 60Ф", 75},
        {"АТОЛ 42ФС", 77},
        {"АТОЛ 15Ф", 78},
    };
    return table;
}

QString XKkmConfig::pluginFor(int modelCode)
{
    return QLatin1String(modelCode == 0 ? shtrihPlugin : atolPlugin);
}

int XKkmConfig::protocolFor(int modelCode)
{
    // Code 0 and every code below 57 give 2, the rest give 3: 54 gives 2, while 57 and 78 give 3.
    return modelCode == 0 || modelCode < firstProtocol3Code ? 2 : 3;
}

void XKkmConfig::carryFrom(const QDomDocument &current)
{
    const QDomElement root = current.documentElement();
    const QDomElement connection = root.firstChildElement(QStringLiteral("connection"));
    const QString listen = QStringLiteral("listenAddress");
    const QString device = QStringLiteral("password");
    // Both are cleared first, so values carried from an earlier document do not survive one that
    // lacks them. An empty or unparsed document leaves both empty, since its elements are null.
    listenAddress.reset();
    password.reset();
    if (root.hasAttribute(listen))
        listenAddress = root.attribute(listen);
    if (connection.hasAttribute(device))
        password = connection.attribute(device);
}

QString XKkmConfig::compose(const QString &passwordValue) const
{
    QStringList lines;
    QString root = QStringLiteral("<Brenmor   ") + attribute("tcpPort", QString::number(tcpPort));
    if (listenAddress)
        root += attribute("listenAddress", *listenAddress);
    // Drops the space left by the last attribute, so the tag ends tcpPort="20000"> with no space
    // before the bracket.
    root.chop(1);
    lines << root + QStringLiteral("> ");
    lines << QStringLiteral("   <connection    ") + attribute("pluginLibrary", pluginFor(modelCode));
    if (!portName.isEmpty())
        lines << continuation + attribute("portName", portName);
    if (speed != 0)
        lines << continuation + attribute("boudrate", QString::number(speed));
    // When a speed line is present, the protocol line is indented two spaces further, as part of
    // the fixed layout.
    const QString protocolIndent = speed != 0 ? QStringLiteral("  ") + continuation : continuation;
    lines << protocolIndent + attribute("protocol", QString::number(protocolFor(modelCode)));
    lines << continuation + attribute("model", QString::number(modelCode));
    if (password)
        lines << continuation + attribute("password", passwordValue);
    lines << QStringLiteral("    />  ");
    lines << QStringLiteral(" </Brenmor>");
    return lines.join(QLatin1Char('\n'));
}

QByteArray XKkmConfig::document() const
{
    // value_or only supplies an argument; compose writes the attribute only when a password was
    // carried.
    return compose(password.value_or(QString())).toUtf8();
}

QString XKkmConfig::shownDocument() const
{
    return compose(hiddenValue);
}

QString XKkmConfig::maskPassword(const QString &text)
{
    static const QRegularExpression value(
        QStringLiteral("(\\bpassword\\s*=\\s*)(\"[^\"]*\"|'[^']*')"));
    QString masked = text;
    // Both quoting styles become double quotes around the mask, e.g. password='abc' becomes
    // password="********". The word boundary keeps a longer name ending in password from matching.
    masked.replace(value, QStringLiteral("\\1\"") + hiddenValue + QLatin1Char('"'));
    return masked;
}
