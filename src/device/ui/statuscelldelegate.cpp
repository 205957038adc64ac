/*
 * Draws a device table's status cell from roles the model carries: initStyleOption gives one
 * elided line and, once OutcomeRole is set, a bold success or failure colour; paint adds a
 * percentage bar while ProgressRole is set and no outcome is; helpEvent shows what toolTipFor
 * assembles.
 */
#include "device/ui/statuscelldelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QStringList>
#include <QToolTip>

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

QColor StatusCellDelegate::trackColor()
{
    return QColor(70, 150, 240, 200);
}

void StatusCellDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // A wrapped text would be cut in half by the row's height; one line, cut at its end.
    option->features &= ~QStyleOptionViewItem::WrapText;
    option->textElideMode = Qt::ElideRight;
    const QVariant outcome = index.data(OutcomeRole);
    if (!outcome.isValid())
        return;
    // Any value other than Succeeded, Failed included, gets the failure colour.
    const QColor colour = outcome.toInt() == Succeeded ? successColor() : failureColor();
    option->palette.setColor(QPalette::Text, colour);
    // Set for HighlightedText too, so a selected row keeps its outcome colour.
    option->palette.setColor(QPalette::HighlightedText, colour);
    option->font.setBold(true);
}

void StatusCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    const QVariant progress = index.data(ProgressRole);
    // An ended row shows only its colour; a percentage left beside an outcome draws no bar.
    if (!progress.isValid() || index.data(OutcomeRole).isValid())
        return;
    // Over the cell's own background and selection (which would hide a bar beneath), light
    // enough to read the text through, inside the grid lines. The track's outline shows the
    // whole way, so the filled part reads as a share of it.
    const int percent = qBound(0, progress.toInt(), 100);
    const QRect track = option.rect.adjusted(1, 2, -1, -2);
    QRect bar = track;
    // Integer width: a 203-pixel track at 50% gives a 101-pixel bar; 0% gives width 0, which the
    // next check skips.
    bar.setWidth(track.width() * percent / 100);
    if (bar.width() > 0)
        painter->fillRect(bar, barColor());
    painter->save();
    painter->setPen(trackColor());
    // Only the track's bottom and right edges are stroked.
    painter->drawLine(track.bottomLeft(), track.bottomRight());
    painter->drawLine(track.topRight(), track.bottomRight());
    painter->restore();
}

QString StatusCellDelegate::toolTipFor(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem shown = option;
    // The option is prepared as for painting, so the width test measures with the bold font of an
    // ended row.
    initStyleOption(&shown, index);
    QStringList lines;
    const QString text = index.data(Qt::DisplayRole).toString();
    const QStyle *style = shown.widget ? shown.widget->style() : QApplication::style();
    // The text counts as cut when it is wider than the cell less the focus-frame margin plus one
    // pixel on each side.
    const int margins = 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, shown.widget) + 1);
    if (QFontMetrics(shown.font).horizontalAdvance(text) > shown.rect.width() - margins)
        lines << text;
    const QString own = index.data(Qt::ToolTipRole).toString();
    if (!own.isEmpty())
        lines << own;
    const QVariant code = index.data(CodeRole);
    if (code.isValid())
        lines << tr("Error code: %1").arg(code.toInt());
    return lines.join(QLatin1Char('\n'));
}

bool StatusCellDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                   const QModelIndex &index)
{
    if (!event || !view || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString tip = toolTipFor(option, index);
    // With nothing to show, a tooltip still open is hidden and the event is left unhandled.
    if (tip.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return false;
    }
    QToolTip::showText(event->globalPos(), tip, view->viewport(), option.rect);
    return true;
}
