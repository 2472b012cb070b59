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

} // namespace

QXmlGuard::Result QXmlGuard::check(const QString &text, int maxDepth)
{
    QXmlStreamReader reader(text);
    Result result;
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
