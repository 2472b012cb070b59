#include "xhtmlitemdelegate.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QTextDocument>

namespace {

// A rich-text document that never loads a picture or any other resource: a
// cell's stored answer comes from the core, which may be another machine,
// and a picture element in it must not make the window read a local file
// (a device file would never end). A picture gets an empty stand-in, since
// the layout reads the file itself when it gets no picture at all.
class TextOnlyDocument : public QTextDocument
{
protected:
    QVariant loadResource(int type, const QUrl &) override
    {
        if (type != QTextDocument::ImageResource)
            return QVariant();
        QImage blank(1, 1, QImage::Format_ARGB32);
        blank.fill(Qt::transparent);
        return blank;
    }
};

} // namespace

void XHtmlItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const
{
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    painter->save();

    // Lines break only where the rich text breaks them.
    TextOnlyDocument document;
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
    TextOnlyDocument document;
    document.setHtml(cell.text);
    document.setTextWidth(cell.rect.width());
    return QSize(int(document.idealWidth()), int(document.size().height()));
}
