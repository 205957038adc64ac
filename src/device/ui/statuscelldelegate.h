// Paints a row's status cell: a bar behind a send or burn percentage and a colour for a
// row's end. The cell's text is the model's, unchanged; the delegate reads two roles that
// the tab sets from what its engine reports (DeviceTableController::setRowProgress and
// setRowOutcome).
#pragma once

#include <QStyledItemDelegate>

class StatusCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    enum Role {
        ProgressRole = Qt::UserRole + 1,  // int 0..100; absent when the row shows no percentage
        OutcomeRole,                      // int Outcome; absent while the row has not ended
    };
    enum Outcome { Succeeded = 1, Failed = 2 };

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    static QColor successColor();
    static QColor failureColor();
    static QColor barColor();

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};
