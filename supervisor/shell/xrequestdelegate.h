#ifndef XREQUESTDELEGATE_H
#define XREQUESTDELEGATE_H

#include "xhtmlitemdelegate.h"

class QDomElement;

// Shows a stored request as the command's name in green over a short Russian
// description of what it does.
class XRequestDelegate : public XHtmlItemDelegate
{
    Q_OBJECT
public:
    using XHtmlItemDelegate::XHtmlItemDelegate;

    // The cell's rich text for a request text. Texts from the request are
    // escaped, so a task's text cannot draw anything in the view.
    static QString formatRequestHtml(const QString &text);
    // The description of a command element; empty for a command it does not
    // know.
    static QString describeRequestElement(const QDomElement &element);

protected:
    QString formatHtml(const QString &text) const override { return formatRequestHtml(text); }
};

#endif // XREQUESTDELEGATE_H
