/*
 * Paints the list's time column. The base delegate draws the cell's dose, then, while dosed, a
 * grey time from DoseUnitBox::usedTimeText is drawn at the stored irradiance. The setters only
 * store state and ask for no repaint.
 */
#include "ui/used_time_delegate.h"

#include "ui/dose_unit_box.h"

#include <QPainter>

UsedTimeDelegate::UsedTimeDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

void UsedTimeDelegate::setDosed(bool on)
{
    dosed = on;
}

void UsedTimeDelegate::setIrradiance(std::optional<double> irradianceMwCm2)
{
    irradiance = irradianceMwCm2;
}

QString UsedTimeDelegate::usedText(const QModelIndex &index) const
{
    if (!dosed || !index.isValid()) {
        return QString();
    }
    return DoseUnitBox::usedTimeText(index.data(Qt::DisplayRole).toString(), irradiance);
}

void UsedTimeDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    const QString used = usedText(index);
    if (used.isEmpty()) {
        return;
    }
    painter->save();
    const bool selected = option.state & QStyle::State_Selected;
    QColor grey = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    // Alpha 150 of 255 fades the text's own colour, so the time stays readable on a selected row's
    // highlight.
    grey.setAlpha(150);
    painter->setPen(grey);
    painter->setFont(option.font);
    // Right of the dose, never over it: cut short ("…") when the cell is narrow.
    const QFontMetrics metrics(option.font);
    const int doseWidth = metrics.horizontalAdvance(index.data(Qt::DisplayRole).toString());
    // For a 120 px cell with a 30 px dose, this keeps a 4 px margin, the dose and an 8 px gap on
    // the left and 4 px on the right, which leaves 74 px.
    const QRect room = option.rect.adjusted(4 + doseWidth + 8, 0, -4, 0);
    if (room.width() > 0) {
        painter->drawText(room, Qt::AlignRight | Qt::AlignVCenter,
                          metrics.elidedText(used, Qt::ElideRight, room.width()));
    }
    painter->restore();
}
