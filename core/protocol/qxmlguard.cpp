#include "qxmlguard.h"

#include <QXmlStreamReader>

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
