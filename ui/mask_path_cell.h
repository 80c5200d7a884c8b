#pragma once

// The "Mask" column of the list: a path is long and its start is the same for
// every row, so the cell drops the middle and keeps the file name in sight. The
// cell's text stays the full path; the full path is also its tooltip.

#include <QStyledItemDelegate>
#include <QTableWidgetItem>

class MaskPathDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};

// A mask cell whose tooltip is always its text, edits in place included.
class MaskPathItem : public QTableWidgetItem
{
public:
    explicit MaskPathItem(const QString &path);
    QVariant data(int role) const override;
    QTableWidgetItem *clone() const override { return new MaskPathItem(*this); }
};
