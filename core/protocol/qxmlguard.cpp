#include "qxmlguard.h"

#include <QDomDocument>
#include <QXmlInputSource>
#include <QXmlStreamReader>

namespace {

// The DOM parser reads bytes through this input source; its decoding is
// taken as it is, so that no detection of ours can differ from it.
QString decodedAsTheParserDoes(const QByteArray &bytes)
{
    QString text;
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    QXmlInputSource source;
    source.setData(bytes);
    text = source.data();
    QT_WARNING_POP
    return text;
}

// No document this system reads declares a document type, and the
// declarations of one cost both parsers time that grows with the square of
// their number: a text of a few megabytes would hold a reader for minutes.
const QString documentTypeRefused = QStringLiteral("document type declarations are not accepted");

// Where the text's document type declaration starts, or -1 when it has
// none. It may stand only after the XML declaration, comments, processing
// instructions and white space, so only those are stepped over; the whole
// declaration is never read.
int documentTypeAt(const QString &text)
{
    int at = text.startsWith(QChar(0xFEFF)) ? 1 : 0;
    while (at < text.size()) {
        const QChar c = text.at(at);
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r')
                || c == QLatin1Char('\n')) {
            ++at;
            continue;
        }
        const QStringRef rest = text.midRef(at);
        const QLatin1String close = rest.startsWith(QLatin1String("<!--")) ? QLatin1String("-->")
                : rest.startsWith(QLatin1String("<?"))                 ? QLatin1String("?>")
                                                                       : QLatin1String();
        if (close.size() == 0)
            return rest.startsWith(QLatin1String("<!DOCTYPE")) ? at : -1;
        const int end = text.indexOf(close, at + 2);
        if (end < 0)
            return -1;
        at = end + close.size();
    }
    return -1;
}

} // namespace

QXmlGuard::Result QXmlGuard::check(const QString &text, int maxDepth)
{
    Result result;
    const int documentType = documentTypeAt(text);
    if (documentType >= 0) {
        result.wellFormed = false;
        result.message = documentTypeRefused;
        // Counted as the stream reader counts: lines from 1, columns from 0.
        const QStringRef before = text.leftRef(documentType);
        result.line = before.count(QLatin1Char('\n')) + 1;
        result.column = documentType - (before.lastIndexOf(QLatin1Char('\n')) + 1);
        return result;
    }
    QXmlStreamReader reader(text);
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > maxDepth) {
                result.tooDeep = true;
                result.message = QStringLiteral("elements nested deeper than %1 levels")
                                     .arg(maxDepth);
                result.line = reader.lineNumber();
                result.column = reader.columnNumber();
                return result;
            }
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::DTD:
            // Only where the look-over above was not the parser's reading.
            reader.raiseError(documentTypeRefused);
            break;
        default:
            break;
        }
    }
    if (reader.hasError()) {
        result.wellFormed = false;
        result.message = reader.errorString();
        result.line = reader.lineNumber();
        result.column = reader.columnNumber();
    }
    return result;
}

QXmlGuard::Result QXmlGuard::setContent(QDomDocument *document, const QString &text,
                                        int maxDepth)
{
    Result result = check(text, maxDepth);
    // A fresh document: copies share their nodes, and one taken from an
    // earlier text must keep them.
    QDomDocument read;
    if (result.acceptable() && !read.setContent(text))
        result.wellFormed = false;
    *document = result.acceptable() ? read : QDomDocument();
    return result;
}

QXmlGuard::Result QXmlGuard::setContent(QDomDocument *document, const QByteArray &bytes,
                                        int maxDepth)
{
    return setContent(document, decodedAsTheParserDoes(bytes), maxDepth);
}
