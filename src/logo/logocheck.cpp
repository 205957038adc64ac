/*
 * Checks each logo picture against the rules of its slot. The boot logo must be present, no larger
 * than kMaxBootLogoBytes, decode as JPEG and have a nonzero resolution within kMaxBootLogoWidth ×
 * kMaxBootLogoHeight. The loss and blind pictures must decode as GIF and the close picture as
 * JPEG, but only when a path is given. When a decode fails, the file's first bytes are read again
 * to tell an unreadable file from the wrong kind of file or a damaged one. checkLogos runs the
 * slots in a fixed order and returns the first failure, and logoCheckReasonText turns its Reason
 * and measured numbers into translated words.
 */
#include "logo/logocheck.h"

#include "core/regularfile.h"
#include "logo/gifdecoder.h"
#include "logo/jpegdecoder.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace {

// Must match the context given to every QT_TRANSLATE_NOOP here, or text() finds no translation and
// returns the English source.
const char *const kContext = "UpgradeLogoWidget";
const char *const kSelectLogo = QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Please select logo first");
const char *const kTooLarge = QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Logo size cannot be greater than 120kb");
const char *const kBootAbnormal = QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Boot logo is abnormal");
const char *const kBadResolution = QT_TRANSLATE_NOOP(
    "UpgradeLogoWidget", "Logo cannot be used,please check whether the picture meets the requirements ");
const char *const kLossAbnormal = QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Channel logo is abnormal");
const char *const kCloseAbnormal = QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Shutdown logo is abnormal");
const char *const kBlindAbnormal = QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Blind logo is abnormal");
const char *const kMeetsRequirements = QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Logo meets requirements");

using Reason = LogoCheckResult::Reason;

// Every field other than message and reason keeps its default, so ok is false and the measured
// numbers are zero.
LogoCheckResult failed(const char *message, Reason reason = Reason::None)
{
    LogoCheckResult r;
    r.message = message;
    r.reason = reason;
    return r;
}

LogoCheckResult tooLarge(const char *message, qint64 bytes, qint64 limit)
{
    LogoCheckResult r = failed(message, Reason::TooLarge);
    r.bytes = bytes;
    r.limit = limit;
    return r;
}

// The first bytes of the file; empty when it cannot be read as a regular file.
QByteArray leadingBytes(const QString &path, int count)
{
    QFile f(path);
    if (!isRegularFile(path) || !f.open(QIODevice::ReadOnly))
        return {};
    return f.read(count);
}

// Why a picture that did not decode failed: unreadable, another kind of file, or damaged.
Reason decodeFailure(const QString &path, bool jpeg)
{
    // Six bytes cover a whole GIF signature; the JPEG test only looks at the first three of them.
    const QByteArray head = leadingBytes(path, 6);
    if (head.isEmpty())
        return Reason::Unreadable;
    if (jpeg)
        return head.startsWith("\xFF\xD8\xFF") ? Reason::BadJpeg : Reason::NotJpeg;
    return head == "GIF87a" || head == "GIF89a" ? Reason::BadGif : Reason::NotGif;
}

LogoCheckResult checkJpeg(const QString &path, const char *abnormal)
{
    const JpegLogoInfo info = decodeJpegLogo(path);
    if (!info.ok)
        return failed(abnormal, decodeFailure(path, true));
    LogoCheckResult r{true, kMeetsRequirements};
    r.width = info.width;
    r.height = info.height;
    return r;
}

LogoCheckResult checkGif(const QString &path, const char *abnormal)
{
    if (!decodeGifLogo(path)) {
        // The size is read only after a failed decode, because decodeGifLogo refuses an oversized
        // file unread. This keeps TooLarge apart from damage, while a missing file has size 0 and
        // ends as Unreadable.
        if (const qint64 bytes = QFileInfo(path).size(); bytes > kMaxGifLogoBytes)
            return tooLarge(abnormal, bytes, kMaxGifLogoBytes);
        return failed(abnormal, decodeFailure(path, false));
    }
    return {true, kMeetsRequirements};
}

LogoCheckResult checkBoot(const QString &path)
{
    if (path.isEmpty())
        return failed(kSelectLogo);
    // A missing file has size 0 here and fails in the decoder below.
    const qint64 bytes = QFileInfo(path).size();
    // The size limit comes before the decode, so an oversized file is never decoded; 130000 bytes
    // reads as "130000 bytes, more than 120000 bytes".
    if (bytes > kMaxBootLogoBytes)
        return tooLarge(kTooLarge, bytes, kMaxBootLogoBytes);
    LogoCheckResult r = checkJpeg(path, kBootAbnormal);
    // Width is already rounded down to even, so 801 × 600 passes as 800 × 600, while a picture one
    // pixel wide becomes width 0 and fails.
    if (r.ok && (r.width > kMaxBootLogoWidth || r.height > kMaxBootLogoHeight || r.width == 0 || r.height == 0)) {
        r.ok = false;
        r.message = kBadResolution;
        r.reason = Reason::BadResolution;
    }
    return r;
}

QString text(const char *source)
{
    return QCoreApplication::translate(kContext, source);
}

} // namespace

LogoCheckResult checkLogo(LogoSlot slot, const QString &path)
{
    // An optional slot with no picture passes without touching the disk; an empty boot path goes
    // on to checkBoot, which asks for a logo.
    if (slot != LogoSlot::Boot && path.isEmpty())
        return {true, kMeetsRequirements};
    switch (slot) {
    case LogoSlot::Loss: return checkGif(path, kLossAbnormal);
    case LogoSlot::Close: return checkJpeg(path, kCloseAbnormal);
    case LogoSlot::Blind: return checkGif(path, kBlindAbnormal);
    // Leaving the switch rather than returning sends Boot, and any value outside the enum, to
    // checkBoot.
    case LogoSlot::Boot: break;
    }
    return checkBoot(path);
}

LogoCheckResult checkLogos(const LogoPaths &paths)
{
    // Boot comes first, so a missing or oversized boot logo is reported before any problem with
    // the optional pictures.
    const std::pair<LogoSlot, const QString *> order[] = {
        {LogoSlot::Boot, &paths.boot}, {LogoSlot::Loss, &paths.loss},
        {LogoSlot::Close, &paths.close}, {LogoSlot::Blind, &paths.blind}};
    for (const auto &[slot, path] : order) {
        const LogoCheckResult r = checkLogo(slot, *path);
        if (!r.ok)
            return r;
    }
    return {true, kMeetsRequirements};
}

QString logoCheckReasonText(const LogoCheckResult &result)
{
    switch (result.reason) {
    case Reason::None: return {};
    case Reason::Unreadable: return text(QT_TRANSLATE_NOOP("UpgradeLogoWidget", "the file cannot be read"));
    case Reason::TooLarge:
        return text(QT_TRANSLATE_NOOP("UpgradeLogoWidget", "%1 bytes, more than %2 bytes"))
            .arg(result.bytes)
            .arg(result.limit);
    case Reason::NotJpeg: return text(QT_TRANSLATE_NOOP("UpgradeLogoWidget", "not a JPEG file"));
    case Reason::BadJpeg: return text(QT_TRANSLATE_NOOP("UpgradeLogoWidget", "the JPEG data is damaged"));
    case Reason::NotGif: return text(QT_TRANSLATE_NOOP("UpgradeLogoWidget", "not a GIF file"));
    case Reason::BadGif: return text(QT_TRANSLATE_NOOP("UpgradeLogoWidget", "the GIF data is damaged"));
    case Reason::BadResolution:
        // A decoded width of 0 or 1 is rounded down to 0, which is why the lower bound reads as 2
        // × 1.
        if (result.width == 0 || result.height == 0)
            return text(QT_TRANSLATE_NOOP("UpgradeLogoWidget", "%1 × %2, less than 2 × 1"))
                .arg(result.width)
                .arg(result.height);
        return text(QT_TRANSLATE_NOOP("UpgradeLogoWidget", "%1 × %2, more than %3 × %4"))
            .arg(result.width)
            .arg(result.height)
            .arg(kMaxBootLogoWidth)
            .arg(kMaxBootLogoHeight);
    }
    return {};
}
