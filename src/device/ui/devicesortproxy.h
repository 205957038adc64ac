// The view's side of a device table: sorting by a header click and filtering by a typed
// text. Rows keep their DeviceStore index in the source model; only the view's order and
// the rows it shows change, so a worker's writes still land in their device's row.
#pragma once

#include <QCollator>
#include <QSortFilterProxyModel>

class DeviceSortProxy : public QSortFilterProxyModel
{
public:
    explicit DeviceSortProxy(QObject *parent = nullptr);

protected:
    // Numbers by value, IPv4 addresses octet by octet, other texts in the locale's order.
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    // Made once: a sort compares n log n pairs.
    QCollator m_collator;
};
