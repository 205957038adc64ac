/*
 * Sorts and filters a device table. The filter matches typed text in any column regardless of
 * case. lessThan compares two cells as whole numbers when both parse, else as IPv4 addresses when
 * both are four octets of 0 to 255, else through a case-insensitive collator in numeric mode.
 */
#include "device/ui/devicesortproxy.h"

#include <optional>

namespace {

std::optional<quint32> ipv4(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    quint32 value = 0;
    for (const QString &part : parts) {
        bool ok = false;
        const uint octet = part.toUInt(&ok);
        if (!ok || octet > 255)
            return std::nullopt;
        value = value << 8 | octet;
    }
    return value;
}

} // namespace

DeviceSortProxy::DeviceSortProxy(QObject *parent)
    : QSortFilterProxyModel(parent)
{
    setFilterCaseSensitivity(Qt::CaseInsensitive);
    setFilterKeyColumn(-1);
    setSortCaseSensitivity(Qt::CaseInsensitive);
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    m_collator.setNumericMode(true);
}

bool DeviceSortProxy::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const QString a = left.data(Qt::DisplayRole).toString();
    const QString b = right.data(Qt::DisplayRole).toString();
    bool aNumber = false;
    bool bNumber = false;
    const qlonglong x = a.toLongLong(&aNumber);
    const qlonglong y = b.toLongLong(&bNumber);
    if (aNumber && bNumber)
        return x < y;
    const std::optional<quint32> ipA = ipv4(a);
    const std::optional<quint32> ipB = ipv4(b);
    if (ipA && ipB)
        return *ipA < *ipB;
    return m_collator.compare(a, b) < 0;
}
