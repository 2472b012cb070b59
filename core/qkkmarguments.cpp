/*
 * Reads a command's attribute texts as the typed values its plug-in operation takes. Each
 * KkmArgument factory fixes a name, a way of reading and a default. QKkmArguments pairs that
 * declared list with the given name-to-text map: every accessor finds the name in the declaration
 * first, then looks in the map, and falls back to the declared default when the request left the
 * attribute out. acceptable() runs the checks that amount() and kind() rely on.
 */
#include "qkkmarguments.h"

#include <QRegularExpression>
#include <QStringList>
#include <limits>

namespace {

// An optional sign and decimal digits, blanks around them ignored.
bool readWhole(const QString &text, qint64 *number)
{
    // The pattern refuses "12.5", "1e3" and "0x10". A run of digits past 64 bits passes it, but
    // toLongLong's ok flag then refuses it.
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    const QString value = text.trimmed();
    if (!decimal.match(value).hasMatch())
        return false;
    bool ok = false;
    *number = value.toLongLong(&ok, 10);
    return ok;
}

int readInteger(const QString &text)
{
    qint64 number = 0;
    // A value out of 32-bit range gives 0, not a truncated value: "3000000000" reads as 0.
    if (!readWhole(text, &number) || number < std::numeric_limits<qint32>::min()
            || number > std::numeric_limits<qint32>::max())
        return 0;
    return static_cast<int>(number);
}

// Document kinds are matched exactly; anything else prints on the receipt.
int documentKindOf(const QString &name)
{
    // These names are matched with case, unlike the kinds below, so "doccontrol" prints on the
    // receipt.
    if (name == QLatin1String("docControl"))
        return KkmKinds::ControlTape;
    if (name == QLatin1String("docList"))
        return KkmKinds::Slip;
    return KkmKinds::Receipt;
}

// The kinds in the order of their numbers, from the first one on.
const QStringList correctionNames = {QStringLiteral("docIn"), QStringLiteral("docRetIn"),
                                     QStringLiteral("docOut"), QStringLiteral("docRetOut")};
const QStringList receiptNames = {QStringLiteral("Sale"), QStringLiteral("ReturnSale"),
                                  QStringLiteral("Buy"), QStringLiteral("ReturnBuy")};

// Gives the position in the list plus the first number: "Buy" is at index 2, so with first = Sale
// (4) it gives 6. No match gives -1, which acceptable() refuses.
int kindNamed(const QString &name, const QStringList &names, int first)
{
    for (int i = 0; i < names.size(); ++i) {
        if (name.compare(names.at(i), Qt::CaseInsensitive) == 0)
            return first + i;
    }
    return -1;
}

KkmArgument numbered(const char *name, KkmArgument::Type type, qint64 defaultValue)
{
    KkmArgument argument;
    argument.name = QString::fromLatin1(name);
    argument.type = type;
    argument.defaultNumber = defaultValue;
    return argument;
}

} // namespace

KkmArgument KkmArgument::text(const char *name)
{
    return numbered(name, Type::Text, 0);
}

KkmArgument KkmArgument::number(const char *name, qint64 defaultValue)
{
    return numbered(name, Type::Number, defaultValue);
}

KkmArgument KkmArgument::amount(const char *name)
{
    return numbered(name, Type::Amount, 0);
}

KkmArgument KkmArgument::documentType()
{
    return numbered("DocumentType", Type::DocumentType, KkmKinds::Receipt);
}

KkmArgument KkmArgument::fullCut()
{
    return numbered("isFullCut", Type::FullCut, 1);
}

KkmArgument KkmArgument::correctionKind()
{
    return numbered("type", Type::CorrectionKind, KkmKinds::CorrectionIn);
}

KkmArgument KkmArgument::receiptKind()
{
    return numbered("type", Type::ReceiptKind, KkmKinds::Sale);
}

QKkmArguments::QKkmArguments(const QVector<KkmArgument> &declared,
                             const QMap<QString, QString> &given)
    : m_declared(declared), m_given(given)
{
}

bool QKkmArguments::acceptable() const
{
    // Arguments the request left out are skipped, because their declared defaults need no check.
    for (const KkmArgument &argument : m_declared) {
        QString value;
        if (!given(argument, &value))
            continue;
        qint64 number = 0;
        if (argument.type == KkmArgument::Type::Amount && !readWhole(value, &number))
            return false;
        // This runs for every argument, but kindOf() gives 0 for any argument that is no kind.
        // Only a "type" that names none of its four values fails here.
        if (kindOf(argument) < 0)
            return false;
    }
    return true;
}

const KkmArgument &QKkmArguments::declared(const char *name) const
{
    for (const KkmArgument &argument : m_declared) {
        if (argument.name == QLatin1String(name))
            return argument;
    }
    // A name that the command does not declare reads as an empty text or 0.
    static const KkmArgument undeclared;
    // A single shared instance with no name, type Text and default 0.
    return undeclared;
}

bool QKkmArguments::given(const KkmArgument &argument, QString *value) const
{
    const auto it = m_given.constFind(argument.name);
    if (it == m_given.cend())
        return false;
    *value = it.value();
    return true;
}

QString QKkmArguments::text(const char *name) const
{
    QString value;
    // given() leaves value untouched when the name is absent, so an argument the request omitted
    // reads as an empty text.
    given(declared(name), &value);
    return value;
}

QString QKkmArguments::cut(const char *name, int length) const
{
    return text(name).left(length);
}

QString QKkmArguments::padded40(const char *name) const
{
    // Shorter texts are padded with blanks to 40 units; longer ones are kept whole, not cut.
    return text(name).leftJustified(40, QLatin1Char(' '));
}

QByteArray QKkmArguments::bytes(const char *name) const
{
    return text(name).toUtf8();
}

int QKkmArguments::integer(const char *name) const
{
    const KkmArgument &argument = declared(name);
    QString value;
    // A given text that cannot be read becomes 0, not the default. The default applies only when
    // the attribute is absent.
    return given(argument, &value) ? readInteger(value)
                                   : static_cast<int>(argument.defaultNumber);
}

qint64 QKkmArguments::amount(const char *name) const
{
    const KkmArgument &argument = declared(name);
    QString value;
    qint64 number = argument.defaultNumber;
    // A text that fails the pattern leaves the default in number; acceptable() has already refused
    // such a text.
    if (given(argument, &value))
        readWhole(value, &number);
    return number;
}

int QKkmArguments::documentKind() const
{
    const KkmArgument &argument = declared("DocumentType");
    QString value;
    return given(argument, &value) ? documentKindOf(value)
                                   : static_cast<int>(argument.defaultNumber);
}

bool QKkmArguments::fullCut() const
{
    const KkmArgument &argument = declared("isFullCut");
    QString value;
    // Only the exact text "0" turns a full cut off; "", "00" or "no" each ask for one.
    return given(argument, &value) ? value != QLatin1String("0") : argument.defaultNumber != 0;
}

int QKkmArguments::kind() const
{
    return kindOf(declared("type"));
}

// For an argument that is no kind: 0, so that it never counts as unknown.
int QKkmArguments::kindOf(const KkmArgument &argument) const
{
    const bool correction = argument.type == KkmArgument::Type::CorrectionKind;
    if (!correction && argument.type != KkmArgument::Type::ReceiptKind)
        return 0;
    QString value;
    if (!given(argument, &value))
        return static_cast<int>(argument.defaultNumber);
    // An omitted kind takes its declared default, CorrectionIn or Sale. A given kind is matched
    // without case against its own list.
    return correction ? kindNamed(value, correctionNames, KkmKinds::CorrectionIn)
                      : kindNamed(value, receiptNames, KkmKinds::Sale);
}
