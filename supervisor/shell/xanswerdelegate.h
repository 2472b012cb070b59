#ifndef XANSWERDELEGATE_H
#define XANSWERDELEGATE_H

#include "xhtmlitemdelegate.h"

class QDomElement;

// Shows a stored answer as its error code and text, green for success and
// red otherwise; a successful answer also shows the values it carries
// (fiscal document and mark, shift and check numbers).
class XAnswerDelegate : public XHtmlItemDelegate
{
    Q_OBJECT
public:
    using XHtmlItemDelegate::XHtmlItemDelegate;

    // The cell's rich text for an answer text. Texts from the answer are
    // escaped: a remote core's error text cannot draw anything in the view.
    static QString formatAnswerHtml(const QString &text);
    // The line of values an answer carries, "--" when it carries none.
    static QString describeAnswerExtras(const QDomElement &root);

protected:
    QString formatHtml(const QString &text) const override { return formatAnswerHtml(text); }
};

#endif // XANSWERDELEGATE_H
