/*
 * Gives a device its cloud identifier: its own serial when it reports one, else one computed from
 * its MAC.
 */
#include "device/cloudid.h"

#include <QCryptographicHash>

#include <cstring>

QString deriveCloudId(const QString &macText)
{
    QString hex = macText;
    hex.remove(QLatin1Char(':'));
    // Text that does not parse as hex counts as 0 and so gives "000000000005"; "00:00:00:00:00:01"
    // gives "000000000006".
    const quint64 value = hex.toULongLong(nullptr, 16) + 5;
    const QByteArray text = QStringLiteral("%1").arg(value, 12, 16, QLatin1Char('0')).toLatin1();
    const QByteArray digest = QCryptographicHash::hash(text, QCryptographicHash::Md5);
    return QString::fromLatin1(digest.mid(4, 8).toHex());
}

QString cloudIdOf(const SDK_SEARCH_RECORD &record)
{
    const size_t len = strnlen(record.cloudSerial, sizeof record.cloudSerial);
    // strnlen stops at the array's end when no terminator is present.
    if (len > 0)
        return QString::fromLocal8Bit(record.cloudSerial, int(std::min<size_t>(len, 32)));
    return deriveCloudId(QString::fromLocal8Bit(record.mac, int(strnlen(record.mac, sizeof record.mac))));
}
