/*
 * Turns an SDK login error code into a user text. brevik::sdk::errorText picks the English source
 * text for the use, QCoreApplication::translate looks it up in the caller's context, and "Unknow
 * Error" stands in when the code has none. The arrays are never read at run time: they list each
 * context's texts for translation tools, and the static_asserts stop the build unless
 * listsEveryText accepts each list for its use.
 */
#include "device/logintexts.h"

#include "sdk/sdkerrors.h"

#include <QCoreApplication>

namespace {

// Not marked for translation here; its entries for each context come from kUnknownForTranslation.
const char *const kUnknown = "Unknow Error";

using brevik::sdk::ErrorTextUse;

// Each tab translates these in its own context, so a translation can word them per tab.
constexpr const char *kUpgradeTabTexts[] = {
    QT_TRANSLATE_NOOP("UpgradeWidget", "Network is error"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "System is busying"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Login timeout"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Password is error"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "The user is not existed"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "The user is locked"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "The user is in blacklist"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "The user has logined"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Cann't find the device"),
};
// The same texts as the upgrade list, in the logo tab's context.
constexpr const char *kLogoTabTexts[] = {
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Network is error"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "System is busying"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Login timeout"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Password is error"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "The user is not existed"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "The user is locked"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "The user is in blacklist"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "The user has logined"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Cann't find the device"),
};
constexpr const char *kOemTabTexts[] = {
    QT_TRANSLATE_NOOP("SetOEMID", "Network is error"),
    QT_TRANSLATE_NOOP("SetOEMID", "System is busying"),
    QT_TRANSLATE_NOOP("SetOEMID", "Login timeout"),
    QT_TRANSLATE_NOOP("SetOEMID", "Password is error"),
    QT_TRANSLATE_NOOP("SetOEMID", "The user is not existed"),
    QT_TRANSLATE_NOOP("SetOEMID", "The user is locked"),
    QT_TRANSLATE_NOOP("SetOEMID", "The user is in blacklist"),
    QT_TRANSLATE_NOOP("SetOEMID", "The user has logined"),
    QT_TRANSLATE_NOOP("SetOEMID", "Cann't find the device"),
};
// Checked against the LoginDialog use rather than Login, because its last two texts end with a
// full stop.
constexpr const char *kLoginDialogTexts[] = {
    QT_TRANSLATE_NOOP("LoginDlg", "Network is error"),
    QT_TRANSLATE_NOOP("LoginDlg", "System is busying"),
    QT_TRANSLATE_NOOP("LoginDlg", "Login timeout"),
    QT_TRANSLATE_NOOP("LoginDlg", "Password is error"),
    QT_TRANSLATE_NOOP("LoginDlg", "The user is not existed"),
    QT_TRANSLATE_NOOP("LoginDlg", "The user is locked"),
    QT_TRANSLATE_NOOP("LoginDlg", "The user is in blacklist"),
    QT_TRANSLATE_NOOP("LoginDlg", "The user has logined."),
    QT_TRANSLATE_NOOP("LoginDlg", "Cann't find the device."),
};
// Marked [[maybe_unused]] because nothing reads it; it only puts the fallback text into all four
// contexts.
[[maybe_unused]] const char *const kUnknownForTranslation[] = {
    QT_TRANSLATE_NOOP("LoginDlg", "Unknow Error"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Unknow Error"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Unknow Error"),
    QT_TRANSLATE_NOOP("SetOEMID", "Unknow Error"),
};
static_assert(brevik::sdk::listsEveryText(kUpgradeTabTexts, ErrorTextUse::Login));
static_assert(brevik::sdk::listsEveryText(kLogoTabTexts, ErrorTextUse::Login));
static_assert(brevik::sdk::listsEveryText(kOemTabTexts, ErrorTextUse::Login));
static_assert(brevik::sdk::listsEveryText(kLoginDialogTexts, ErrorTextUse::LoginDialog));

} // namespace

QString loginErrorText(int code, const char *context)
{
    const char *text = brevik::sdk::errorText(code, ErrorTextUse::Login);
    // Qt returns the source text when the context has no translation, so an untranslated tab still
    // shows the English text.
    return QCoreApplication::translate(context, text ? text : kUnknown);
}

QString loginDialogErrorText(int code)
{
    const char *text = brevik::sdk::errorText(code, ErrorTextUse::LoginDialog);
    // The context is fixed, so the dialog's translations apply whatever window calls this.
    return QCoreApplication::translate("LoginDlg", text ? text : kUnknown);
}
