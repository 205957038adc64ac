#include "logo/logocheck.h"

#include "logo/gifdecoder.h"
#include "logo/jpegdecoder.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

const char *const kSelectLogo = QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Please select logo first");
const char *const kTooLarge = QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Logo size cannot be greater than 120kb");
const char *const kBootAbnormal = QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Boot logo is abnormal");
const char *const kBadResolution = QT_TRANSLATE_NOOP(
    "UpgradeLogoWidget", "Logo cannot be used,please check whether the picture meets the requirements ");
const char *const kLossAbnormal = QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Channel logo is abnormal");
const char *const kCloseAbnormal = QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Shutdown logo is abnormal");
const char *const kBlindAbnormal = QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Blind logo is abnormal");
const char *const kMeetsRequirements = QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Logo meets requirements");

LogoCheckResult failed(const char *message) { return {false, message}; }

} // namespace

LogoCheckResult checkLogos(const LogoPaths &paths)
{
    if (paths.boot.isEmpty())
        return failed(kSelectLogo);
    // A missing file has size 0 here and fails in the decoder below.
    if (QFileInfo(paths.boot).size() > kMaxBootLogoBytes)
        return failed(kTooLarge);
    const JpegLogoInfo boot = decodeJpegLogo(paths.boot);
    if (!boot.ok)
        return failed(kBootAbnormal);
    if (boot.width > kMaxBootLogoWidth || boot.height > kMaxBootLogoHeight || boot.width == 0 || boot.height == 0)
        return failed(kBadResolution);
    if (!paths.loss.isEmpty() && !decodeGifLogo(paths.loss))
        return failed(kLossAbnormal);
    if (!paths.close.isEmpty() && !decodeJpegLogo(paths.close).ok)
        return failed(kCloseAbnormal);
    if (!paths.blind.isEmpty() && !decodeGifLogo(paths.blind))
        return failed(kBlindAbnormal);
    return {true, kMeetsRequirements};
}
