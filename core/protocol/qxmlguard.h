#ifndef QXMLGUARD_H
#define QXMLGUARD_H

#include <QString>

class QByteArray;
class QDomDocument;

// The one way in for XML text that comes from outside or from storage. The
// DOM parser descends once per element level, so a text nested some ten
// thousand levels deep exhausts the stack; no document of this system comes
// near the depth allowed here. The text is first read whole by a stream
// reader that keeps no recursion and stops at the first level too deep;
// only a text it has read to its end reaches the DOM parser, and the parser
// gets the very characters the look-over read. A text the look-over cannot
// read to its end (an undeclared entity, a control character, an encoding
// it sees otherwise) is refused: the parser might read on past the point
// where the look-over stopped. So is a declared document type, which no
// document of this system has and whose declarations cost either parser
// time that grows with the square of their number.
class QXmlGuard
{
public:
    // Requests are two levels deep, task packages and their confirmations
    // a few more: anything deeper is not one of them.
    static constexpr int kMaxDepth = 32;

    struct Result
    {
        bool wellFormed = true;
        bool tooDeep = false;
        QString message;
        qint64 line = 0;
        qint64 column = 0;

        bool acceptable() const { return wellFormed && !tooDeep; }
    };

    // Builds the document from the text when it is acceptable; otherwise
    // the document is left empty (the parser may leave part of a broken
    // text behind, and a document of an earlier text must not show).
    static Result setContent(QDomDocument *document, const QString &text,
                             int maxDepth = kMaxDepth);
    // The same for bytes as they came: they are decoded once, the way the
    // DOM parser decodes bytes (a byte-order mark, UTF-16 or UTF-32 told by
    // the first bytes, an encoding declaration, else UTF-8), and that text
    // is what is looked over and parsed.
    static Result setContent(QDomDocument *document, const QByteArray &bytes,
                             int maxDepth = kMaxDepth);

private:
    // Reads the whole text, or up to its first error or the first level
    // past maxDepth. The stream reader also refuses undeclared entities and
    // entity expansions past its limit, which the DOM parser would take in
    // silence.
    static Result check(const QString &text, int maxDepth);
};

#endif // QXMLGUARD_H
