// Argument helpers shared by the companion's commands.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// Decimal or 0x-prefixed hexadecimal, 32 bits.
inline std::optional<std::uint32_t> parseAddress(const QString &text)
{
    bool ok = false;
    qulonglong value = 0;
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = text.mid(2).toULongLong(&ok, 16);
    else
        value = text.toULongLong(&ok, 10);
    if (!ok || value > 0xFFFFFFFFull || text.contains(QLatin1Char('+')) || text.contains(QLatin1Char('-')))
        return std::nullopt;
    return std::uint32_t(value);
}
