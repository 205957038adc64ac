/*
 * Builds and appends factory records. Each record is one line of six comma-separated fields: cloud
 * ID, device MAC without colons, OEM ID, burn time, PC MAC and check code. It goes into a per-day
 * file in the queue folder. The check code takes a weighted sum of the time of day modulo a
 * constant, appends it to the serial, PC MAC and OEM ID, hashes the text with MD5, maps eight byte
 * pairs of the digest onto 62 characters and prints those in hexadecimal. The constants come from
 * the settings, with the struct's defaults when unset. Fields are screened for separators and
 * control characters before anything is computed or written.
 */
#include "oem/factorylog.h"

#include "core/settings.h"
#include "oem/recordfiles.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QNetworkInterface>
#include <QDebug>

#include <utility>

QString uploadRootDir(const QString &appDir) { return appDir + QLatin1String("/oemidupload"); }
QString queueDir(const QString &appDir) { return appDir + QLatin1String("/oemidupload/unupload"); }
QString archiveDir(const QString &appDir) { return appDir + QLatin1String("/oemidupload/upload"); }

// Returns true as soon as any one of the three directories exists. Otherwise each is created in
// turn, the root first because `mkdir` makes a single level. The first failure stops the loop and
// leaves the earlier ones created.
bool ensureUploadDirs(const QString &appDir)
{
    const QString dirs[] = {uploadRootDir(appDir), queueDir(appDir), archiveDir(appDir)};
    for (const QString &d : dirs)
        if (QFileInfo::exists(d))
            return true;  // a partial layout is not repaired: its record writes fail and say so
    QDir dir;
    for (const QString &d : dirs)
        if (!dir.mkdir(d))
            return false;
    return true;
}

QString getPcMac()
{
    // Interfaces are taken in Qt's listing order; the first running, non-loopback one with a
    // hardware address wins. For example "00:12:AB:34:CD:56" becomes "0012AB34CD56".
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &i : interfaces) {
        const auto flags = i.flags();
        if (!(flags & QNetworkInterface::IsRunning) || (flags & QNetworkInterface::IsLoopBack))
            continue;
        const QString mac = i.hardwareAddress();
        if (mac.isEmpty())
            continue;
        return QString(mac).remove(QLatin1Char(':'));
    }
    return QString();
}

// Each constant is read as a 64-bit integer; a value that is missing or unreadable keeps the
// struct default. A modulus below 1 also keeps the default, so the modulus is never zero.
CheckCodeParams CheckCodeParams::fromSettings()
{
    CheckCodeParams p;
    auto read = [](Setting s, qint64 fallback) {
        bool ok = false;
        const qint64 v = Settings::value(s).toLongLong(&ok);
        return ok ? v : fallback;
    };
    p.weightHour = read(Setting::CheckWeightHour, p.weightHour);
    p.weightMinute = read(Setting::CheckWeightMinute, p.weightMinute);
    p.weightSecond = read(Setting::CheckWeightSecond, p.weightSecond);
    const qint64 modulus = read(Setting::CheckModulus, p.modulus);
    if (modulus >= 1)
        p.modulus = modulus;
    p.mapHigh = read(Setting::CheckMapHigh, p.mapHigh);
    p.mapLow = read(Setting::CheckMapLow, p.mapLow);
    p.mapOffset = read(Setting::CheckMapOffset, p.mapOffset);
    return p;
}

namespace {

// Non-negative remainder; the settings may hold negative factors.
qint64 positiveMod(qint64 value, qint64 modulus)
{
    // C++ `%` truncates toward zero, so -7 % 5 is -2, which this turns into 3.
    const qint64 r = value % modulus;
    return r < 0 ? r + modulus : r;
}

// A 128-bit type, a GCC/Clang extension; `__extension__` keeps pedantic builds from warning about
// it.
__extension__ typedef __int128 Wide;

// Settings of any size must not overflow: factors reduced first, the product kept wide.
qint64 mulMod(qint64 a, qint64 b, qint64 modulus)
{
    // With the default hour weight, hour 23 and modulus 9973: 23 × 3607 = 82961, and 82961 mod
    // 9973 = 3177.
    return qint64((Wide(positiveMod(a, modulus)) * positiveMod(b, modulus)) % modulus);
}

// What in a field would split or forge a record line, or reach a terminal or the server
// as a control; empty when nothing does.
QString fieldProblem(const QString &field)
{
    // Checked per UTF-16 unit. The comma and the line breaks are tested before the general control
    // range, so "\n" reports as a line break. The control range is the C0 controls, DEL and the C1
    // range 0x80–0x9F.
    for (const QChar c : field) {
        const char16_t u = c.unicode();
        if (u == u',')
            return QCoreApplication::translate("SetOEMID", "a comma");
        if (u == u'\n' || u == u'\r')
            return QCoreApplication::translate("SetOEMID", "a line break");
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0))
            return QCoreApplication::translate("SetOEMID", "a control character");
    }
    return QString();
}

QString logFileFailedText()
{
    return QCoreApplication::translate("SetOEMID", "Creat logfile Failed");
}

} // namespace

QString recordFieldsProblem(const QString &cloudId, const QString &devMac, const QString &oemId,
                            const QString &pcMac)
{
    // The names are only marked for translation here; they are translated when a problem is
    // reported.
    const std::pair<const QString &, const char *> fields[] = {
        {cloudId, QT_TRANSLATE_NOOP("SetOEMID", "the cloud ID")},
        {devMac, QT_TRANSLATE_NOOP("SetOEMID", "the device MAC")},
        {oemId, QT_TRANSLATE_NOOP("SetOEMID", "the OEM ID")},
        {pcMac, QT_TRANSLATE_NOOP("SetOEMID", "the PC MAC")},
    };
    // Fields are checked in this order, and the first one with a problem decides the text.
    for (const auto &[field, name] : fields) {
        const QString problem = fieldProblem(field);
        if (!problem.isEmpty())
            return QCoreApplication::translate("SetOEMID", "%1 holds %2")
                .arg(QCoreApplication::translate("SetOEMID", name), problem);
    }
    return QString();
}

QString checkCodeAt(const QString &serial, const QString &pcMac, const QString &oemId, int hour, int minute,
                    int second, const CheckCodeParams &params)
{
    // A modulus below 1 in the given parameters falls back to the default.
    const qint64 m = params.modulus >= 1 ? params.modulus : CheckCodeParams().modulus;
    // Each term is below the modulus, which may be close to 2^63: the sum is kept wide.
    const qint64 n = qint64((Wide(mulMod(hour, params.weightHour, m)) + mulMod(minute, params.weightMinute, m) +
                             mulMod(second, params.weightSecond, m)) %
                            m);
    // The parts are concatenated with no separator, and the time value is in decimal.
    const QByteArray text = (serial + pcMac + oemId + QString::number(n)).toUtf8();
    const QByteArray digest = QCryptographicHash::hash(text, QCryptographicHash::Md5);
    static const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    QByteArray chars;
    // Eight pairs use all 16 MD5 bytes. Each index is (high × mapHigh + low × mapLow + mapOffset)
    // mod 62, always within 0–61. With the defaults this is the pair's 16-bit value mod 62.
    for (int i = 0; i < 8; ++i) {
        const qint64 high = quint8(digest[2 * i]);
        const qint64 low = quint8(digest[2 * i + 1]);
        const qint64 index =
            positiveMod(mulMod(high, params.mapHigh, 62) + mulMod(low, params.mapLow, 62) + positiveMod(params.mapOffset, 62), 62);
        chars.append(kAlphabet[index]);
    }
    // Each chosen character becomes two hexadecimal digits, so eight characters give sixteen; 'A'
    // gives "41", for example.
    return QString::fromLatin1(chars.toHex().toUpper());
}

QString recordDateText(const QDate &date)
{
    return QString::asprintf("%04d-%02d-%02d", date.year(), date.month(), date.day());
}

QString burnTimeText(const QDateTime &moment)
{
    const QDate d = moment.date();
    const QTime t = moment.time();
    // The time uses dashes, not colons.
    return QString::asprintf("%04d-%02d-%02d %02d-%02d-%02d", d.year(), d.month(), d.day(), t.hour(), t.minute(),
                             t.second());
}

QString makeCheckCode(const QString &serial, const QString &pcMac, const QString &oemId, QString *burnTime)
{
    // A single clock reading, so the burn time and the code come from the same second.
    const QDateTime now = QDateTime::currentDateTime();  // one reading for the text and the code
    if (burnTime)
        *burnTime = burnTimeText(now);
    const QTime t = now.time();
    return checkCodeAt(serial, pcMac, oemId, t.hour(), t.minute(), t.second());
}

QString dailyLogName(const QString &pcMac, const QDate &date)
{
    // An empty PC MAC leaves just the date and ".log".
    return pcMac + recordDateText(date) + QLatin1String(".log");
}

bool writeLogRecordAt(const QString &cloudId, const QString &devMac, const QString &oemId, const QString &appDir,
                      const QString &pcMac, const QDateTime &moment, QString *error, QString *line)
{
    // Colons are stripped before the fields are checked, and the record stores the stripped MAC.
    const QString mac = QString(devMac).remove(QLatin1Char(':'));
    // A refused field returns the same operator text as a failed write; the reason goes only to
    // the log.
    if (const QString problem = recordFieldsProblem(cloudId, mac, oemId, pcMac); !problem.isEmpty()) {
        qWarning() << "factory record refused:" << problem << cloudId << mac << oemId;
        if (error)
            *error = logFileFailedText();
        return false;
    }
    const QTime t = moment.time();
    // The cloud ID is the serial, and the time is that of `moment`. The constants are reread from
    // the settings through the default argument on every call.
    const QString code = checkCodeAt(cloudId, pcMac, oemId, t.hour(), t.minute(), t.second());
    const QString record = QStringList{cloudId, mac, oemId, burnTimeText(moment), pcMac, code}.join(QLatin1Char(','));
    // The file is named by the date of `moment`, not by today's date.
    const QString path = queueDir(appDir) + QLatin1Char('/') + dailyLogName(pcMac, moment.date());
    QString detail;
    if (!RecordFiles::appendLines(path, {record.toUtf8()}, &detail)) {
        qWarning() << "factory record not written to" << path << ":" << detail;
        if (error)
            *error = logFileFailedText();
        return false;
    }
    // `line` is filled only after a successful write.
    if (line)
        *line = record;
    return true;
}

bool writeLogRecord(const QString &cloudId, const QString &devMac, const QString &oemId, const QString &appDir,
                    QString *error)
{
    // The PC MAC is read again on each call. When no interface qualifies, the record's PC MAC
    // field is empty and the file name is only the date.
    return writeLogRecordAt(cloudId, devMac, oemId, appDir, getPcMac(), QDateTime::currentDateTime(), error);
}
