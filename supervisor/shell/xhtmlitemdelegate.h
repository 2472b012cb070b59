#ifndef XHTMLITEMDELEGATE_H
#define XHTMLITEMDELEGATE_H

#include <QStyledItemDelegate>

// A history cell shown as rich text: the cell is drawn as the view draws any
// item (background, selection, focus) but without its plain text, and the
// rich text that the subclass makes of that text is laid over it.
class XHtmlItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    // The rich text for the cell's stored text.
    virtual QString formatHtml(const QString &text) const = 0;
};

#endif // XHTMLITEMDELEGATE_H
