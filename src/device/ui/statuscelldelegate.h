// Paints a row's status cell: a bar behind a send or burn percentage and a colour for a
// row's end, on one line. The cell's text is the model's, unchanged; the delegate reads
// roles that the tab sets from what its engine reports (DeviceTableController::setRowProgress,
// setRowOutcome and setRowCode).
#pragma once

#include <QStyledItemDelegate>

class StatusCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    enum Role {
        ProgressRole = Qt::UserRole + 1,  // int 0..100; absent when the row shows no percentage
        OutcomeRole,                      // int Outcome; absent while the row has not ended
        CodeRole,                         // int result code of a failed end; absent when none
    };
    enum Outcome { Succeeded = 1, Failed = 2 };

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // The cell's tooltip: its own (an address mark), the whole text when the cell cuts it,
    // and the result code of a failed end.
    QString toolTipFor(const QStyleOptionViewItem &option, const QModelIndex &index) const;

    static QColor successColor();
    static QColor failureColor();
    static QColor barColor();
    static QColor trackColor();

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};
