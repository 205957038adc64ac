#include "device/ui/statuscelldelegate.h"

#include <QPainter>

QColor StatusCellDelegate::successColor()
{
    return QColor(0, 128, 0);
}

QColor StatusCellDelegate::failureColor()
{
    return QColor(200, 0, 0);
}

QColor StatusCellDelegate::barColor()
{
    return QColor(70, 150, 240, 110);
}

void StatusCellDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    const QVariant outcome = index.data(OutcomeRole);
    if (!outcome.isValid())
        return;
    const QColor colour = outcome.toInt() == Succeeded ? successColor() : failureColor();
    option->palette.setColor(QPalette::Text, colour);
    option->palette.setColor(QPalette::HighlightedText, colour);
    option->font.setBold(true);
}

void StatusCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    const QVariant progress = index.data(ProgressRole);
    if (!progress.isValid() || index.data(OutcomeRole).isValid())
        return;
    // Over the cell's own background and selection (which would hide a bar beneath), light
    // enough to read the text through, inside the grid lines.
    const int percent = qBound(0, progress.toInt(), 100);
    QRect bar = option.rect.adjusted(1, 2, -1, -2);
    bar.setWidth(bar.width() * percent / 100);
    if (bar.width() > 0)
        painter->fillRect(bar, barColor());
}
