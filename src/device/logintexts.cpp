#include "device/logintexts.h"

#include <QCoreApplication>

namespace {

struct LoginText {
    int code;
    const char *text;
};

const LoginText kTexts[] = {
    {0, "Network is error"},
    {7, "System is busying"},
    {-10005, "Login timeout"},
    {-11301, "Password is error"},
    {-11302, "The user is not existed"},
    {-11303, "The user is locked"},
    {-11304, "The user is in blacklist"},
    {-11305, "The user has logined"},
    {-11307, "Cann't find the device"},
};
const char *const kUnknown = "Unknow Error";

// Each tab translates these in its own context, so a translation can word them per tab.
[[maybe_unused]] const char *const kForTranslation[] = {
    QT_TRANSLATE_NOOP("UpgradeWidget", "Network is error"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "System is busying"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Login timeout"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Password is error"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "The user is not existed"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "The user is locked"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "The user is in blacklist"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "The user has logined"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Cann't find the device"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Unknow Error"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Network is error"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "System is busying"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Login timeout"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Password is error"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "The user is not existed"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "The user is locked"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "The user is in blacklist"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "The user has logined"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Cann't find the device"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Unknow Error"),
    QT_TRANSLATE_NOOP("SetOEMID", "Network is error"),
    QT_TRANSLATE_NOOP("SetOEMID", "System is busying"),
    QT_TRANSLATE_NOOP("SetOEMID", "Login timeout"),
    QT_TRANSLATE_NOOP("SetOEMID", "Password is error"),
    QT_TRANSLATE_NOOP("SetOEMID", "The user is not existed"),
    QT_TRANSLATE_NOOP("SetOEMID", "The user is locked"),
    QT_TRANSLATE_NOOP("SetOEMID", "The user is in blacklist"),
    QT_TRANSLATE_NOOP("SetOEMID", "The user has logined"),
    QT_TRANSLATE_NOOP("SetOEMID", "Cann't find the device"),
    QT_TRANSLATE_NOOP("SetOEMID", "Unknow Error"),
};

} // namespace

QString loginErrorText(int code, const char *context)
{
    const char *text = kUnknown;
    for (const LoginText &t : kTexts)
        if (t.code == code)
            text = t.text;
    return QCoreApplication::translate(context, text);
}
