#ifndef QKKMARGUMENTS_H
#define QKKMARGUMENTS_H

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVector>

// One attribute that a command reads: how its text is taken, and the value
// it has when the request leaves it out. Defaults are kept in the type the
// operation receives, so that they never depend on how a text is read.
struct KkmArgument
{
    enum class Type {
        Text,            // taken as it came
        Number,          // a whole number, cut by the call to its field
        Amount,          // money or a quantity: a whole 64-bit number or refused
        DocumentType,    // the printed document a line goes to
        FullCut,         // anything but "0" asks for a full cut
        CorrectionKind,  // the four kinds of a correction receipt, any case
        ReceiptKind      // the four kinds of an ordinary receipt, any case
    };

    QString name;
    Type type = Type::Text;
    // The default of every type but Text, whose default is an empty text.
    qint64 defaultNumber = 0;

    static KkmArgument text(const char *name);
    static KkmArgument number(const char *name, qint64 defaultValue = 0);
    static KkmArgument amount(const char *name);
    static KkmArgument documentType();
    static KkmArgument fullCut();
    static KkmArgument correctionKind();
    static KkmArgument receiptKind();
};

// The numbers that the plug-in operations take for the names of a request.
namespace KkmKinds {
enum Document { Receipt = 0, ControlTape = 1, Slip = 2 };
enum Correction { CorrectionIn = 0, CorrectionReturnIn = 1, CorrectionOut = 2,
                  CorrectionReturnOut = 3 };
enum ReceiptKind { Sale = 4, ReturnSale = 5, Buy = 6, ReturnBuy = 7 };
}

// A request's attribute texts read as the types of the plug-in operations.
// A number that cannot be read becomes 0; counts, kinds and register numbers
// are cut to their field's low bits without range checks, as the register
// protocols have always received them.
class QKkmArguments
{
public:
    QKkmArguments(const QVector<KkmArgument> &declared, const QMap<QString, QString> &given);

    // False when an amount is not a whole 64-bit number or a kind names none
    // of its four values: a sale is never printed at a price, nor a receipt
    // of a kind, that the client did not ask for.
    bool acceptable() const;

    QString text(const char *name) const;
    QString cut(const char *name, int length) const;
    QString padded40(const char *name) const;
    QByteArray bytes(const char *name) const;

    int integer(const char *name) const;
    qint64 wide(const char *name) const { return integer(name); }
    qint8 int8(const char *name) const { return static_cast<qint8>(integer(name) & 0xFF); }
    quint8 uint8(const char *name) const { return static_cast<quint8>(integer(name) & 0xFF); }
    qint16 int16(const char *name) const { return static_cast<qint16>(integer(name) & 0xFFFF); }
    quint16 uint16(const char *name) const { return static_cast<quint16>(integer(name) & 0xFFFF); }
    // Checked beforehand by acceptable().
    qint64 amount(const char *name) const;

    int documentKind() const;
    bool fullCut() const;
    // The correction or receipt kind of "type"; -1 when it names none.
    int kind() const;

private:
    const KkmArgument &declared(const char *name) const;
    bool given(const KkmArgument &argument, QString *value) const;
    int kindOf(const KkmArgument &argument) const;

    const QVector<KkmArgument> &m_declared;
    const QMap<QString, QString> &m_given;
};

#endif // QKKMARGUMENTS_H
