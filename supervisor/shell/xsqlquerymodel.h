#ifndef XSQLQUERYMODEL_H
#define XSQLQUERYMODEL_H

#include <QSqlQueryModel>

// The command history as the view reads it: every cell of a row is painted
// in the shade of the row's colour group, so that the commands of one task
// stand out as a block.
class XSqlQueryModel : public QSqlQueryModel
{
public:
    // Where the query puts the colour group of a row.
    static constexpr int colourColumn = 5;

    explicit XSqlQueryModel(QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
};

#endif // XSQLQUERYMODEL_H
