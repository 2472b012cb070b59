#include "xhtmlitemdelegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QTextDocument>

void XHtmlItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const
{
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    painter->save();

    // Lines break only where the rich text breaks them.
    QTextDocument document;
    document.setHtml(formatHtml(cell.text));

    cell.text.clear();
    QStyle *style = cell.widget ? cell.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, cell.widget);

    painter->translate(cell.rect.topLeft());
    document.drawContents(painter, QRectF(0, 0, cell.rect.width(), cell.rect.height()));
    painter->restore();
}

QSize XHtmlItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    QTextDocument document;
    document.setHtml(cell.text);
    document.setTextWidth(cell.rect.width());
    return QSize(int(document.idealWidth()), int(document.size().height()));
}
