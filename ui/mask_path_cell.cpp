/*
 * Shows long mask paths cut in the middle, while each item keeps the full path as its text and its
 * UserRole data.
 */
#include "ui/mask_path_cell.h"

void MaskPathDelegate::initStyleOption(QStyleOptionViewItem *option,
                                       const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    option->textElideMode = Qt::ElideMiddle;
}

MaskPathItem::MaskPathItem(const QString &path) : QTableWidgetItem(path)
{
    setData(Qt::UserRole, path);
}

QVariant MaskPathItem::data(int role) const
{
    // The tooltip reads the current display text, so it follows edits made in place.
    if (role == Qt::ToolTipRole) {
        return QTableWidgetItem::data(Qt::DisplayRole);
    }
    return QTableWidgetItem::data(role);
}
