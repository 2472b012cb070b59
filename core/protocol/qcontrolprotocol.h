#ifndef QCONTROLPROTOCOL_H
#define QCONTROLPROTOCOL_H

#include <QDomDocument>
#include <QMap>
#include <QObject>
#include <QString>

// One answer read back into values. Attributes are looked up by name: their
// order in the text form carries no meaning.
struct ControlAnswer
{
    // What the "id" says of the command, the same for every reader: a missing
    // id, or one that is not a number, is success; 255 is a register that
    // could not be reached; any other number, negative driver codes and codes
    // past 8 bits included, is a failed command.
    enum class Outcome { Done, Failed, NoLink };

    QString command;
    quint8 errorId = 0;
    QString errorText;
    QMap<QString, QString> attributes;
    // The "id" as written: result lines pass it on unchanged.
    QString errorIdText;
    Outcome outcome = Outcome::Done;
};

// Builds ControlProtocol request and answer documents and reads answers.
// Stateless: every operation is static and reentrant.
class QControlProtocol : public QObject
{
    Q_OBJECT
public:
    using Attributes = QMap<QString, QString>;

    static QDomDocument request(const QString &command, const Attributes &attributes = {});
    static QDomDocument answer(const QString &errorId, const QString &errorText,
                               const QString &command, const Attributes &attributes = {});
    static ControlAnswer parseAnswer(const QDomDocument &answer);
    // Reads an answer text as it came from the core. False when the text is
    // not an XML document: the document is then left empty and the values
    // keep their starting state.
    static bool parseAnswer(const QString &text, QDomDocument *document, ControlAnswer *answer);

    // The result code of an "error" element's "id": missing or not a number
    // reads as 0; a number outside 0..255 (a negative driver code, say) reads
    // as 255 so that it can never pass for success.
    static quint8 errorCode(const QString &id);
};

#endif // QCONTROLPROTOCOL_H
