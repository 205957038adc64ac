#include "upgrade/upgradetexts.h"

#include <QCoreApplication>

namespace {

struct ResultText {
    int code;
    const char *text;
};

const ResultText kTexts[] = {
    {-11804, "No enough memory"},
    {-11805, "Invaild upgrade packet"},
    {-11806, "Some part upgrade fail"},
    {-11807, "Invalid hardware"},
    {-11808, "Invalid vendor"},
    {-11809, "Invalid compalible"},
    {-11810, "Invalid version"},
    {-11811, "Invalid wifi drive"},
};
const char *const kUnknown = "Unknow error";

[[maybe_unused]] const char *const kForTranslation[] = {
    QT_TRANSLATE_NOOP("UpgradeWidget", "No enough memory"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Invaild upgrade packet"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Some part upgrade fail"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Invalid hardware"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Invalid vendor"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Invalid compalible"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Invalid version"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Invalid wifi drive"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Unknow error"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "No enough memory"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Invaild upgrade packet"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Some part upgrade fail"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Invalid hardware"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Invalid vendor"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Invalid compalible"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Invalid version"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Invalid wifi drive"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Unknow error"),
};

} // namespace

QString upgradeErrorText(int code, const char *context)
{
    const char *text = kUnknown;
    for (const ResultText &t : kTexts)
        if (t.code == code)
            text = t.text;
    return QCoreApplication::translate(context, text);
}
