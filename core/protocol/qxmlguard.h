#ifndef QXMLGUARD_H
#define QXMLGUARD_H

#include <QString>

// Looks over an XML text before it goes to the DOM parser. That parser
// descends once per element level, so a text nested some ten thousand
// levels deep exhausts the stack; no document of this system comes near
// the depth allowed here. The look-over itself keeps no recursion and
// stops at the first level too deep.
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

    // Reads the whole text (or up to the first level past maxDepth). The
    // stream reader also refuses undeclared entities and entity expansions
    // past its limit, which the DOM parser would take in silence.
    static Result check(const QString &text, int maxDepth = kMaxDepth);
};

#endif // QXMLGUARD_H
