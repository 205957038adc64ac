/*
 * Turns an upgrade result code into text translated in a context the caller picks. The two tables
 * are never read at run time. They mark the same texts for translation in both the "UpgradeWidget"
 * and "UpgradeLogoWidget" contexts, and static_asserts check them against the device library's
 * upgrade texts at compile time. upgradeErrorText takes the library's source text for the code and
 * translates it in the given context.
 */
#include "upgrade/upgradetexts.h"

#include "sdk/sdkerrors.h"

#include <QCoreApplication>

namespace {

using brevik::sdk::ErrorTextUse;

// Used when the library has no text for a code; it must stay identical to the strings in
// kUnknownForTranslation, because translate looks a text up by its exact source string.
const char *const kUnknown = "Unknow error";

constexpr const char *kUpgradeTabTexts[] = {
    QT_TRANSLATE_NOOP("UpgradeWidget", "No enough memory"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Invaild upgrade packet"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Some part upgrade fail"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Invalid hardware"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Invalid vendor"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Invalid compalible"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Invalid version"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Invalid wifi drive"),
};
constexpr const char *kLogoTabTexts[] = {
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "No enough memory"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Invaild upgrade packet"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Some part upgrade fail"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Invalid hardware"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Invalid vendor"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Invalid compalible"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Invalid version"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Invalid wifi drive"),
};
[[maybe_unused]] const char *const kUnknownForTranslation[] = {
    QT_TRANSLATE_NOOP("UpgradeWidget", "Unknow error"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Unknow error"),
};
static_assert(brevik::sdk::listsEveryText(kUpgradeTabTexts, ErrorTextUse::Upgrade));
static_assert(brevik::sdk::listsEveryText(kLogoTabTexts, ErrorTextUse::Upgrade));

} // namespace

QString upgradeErrorText(int code, const char *context)
{
    const char *text = brevik::sdk::errorText(code, ErrorTextUse::Upgrade);
    // A code without a library text falls back to kUnknown, so the result is never an empty
    // lookup.
    return QCoreApplication::translate(context, text ? text : kUnknown);
}
