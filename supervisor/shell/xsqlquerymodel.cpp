/*
 * Every role except the background passes straight to QSqlQueryModel; for the background, each
 * cell reads its row's value in colourColumn, giving group 0 a lighter grey and any other value a
 * darker one.
 */
#include "xsqlquerymodel.h"

#include <QColor>

XSqlQueryModel::XSqlQueryModel(QObject *parent)
    : QSqlQueryModel(parent)
{
}

QVariant XSqlQueryModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::BackgroundRole)
        return QSqlQueryModel::data(index, role);
    const int group = QSqlQueryModel::data(this->index(index.row(), colourColumn)).toInt();
    return group == 0 ? QColor(220, 220, 220) : QColor(197, 197, 197);
}
