/*
 * Turns row events into status texts translated in a tab's context, and derives the percentage and
 * result code an event carries. rowEventText chooses the text by kind; an end goes on to endText,
 * which chooses by outcome and leaves result codes and login errors to upgradeErrorText and
 * loginErrorText.
 */
#include "upgrade/rowevent.h"

#include "device/logintexts.h"
#include "upgrade/upgradetexts.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

// Never read: it only marks the texts for Qt's translation extraction, under both tab contexts,
// since translate() below is called with a runtime context.
[[maybe_unused]] const char *const kForTranslation[] = {
    QT_TRANSLATE_NOOP("UpgradeWidget", "Login Success"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Invalid hardware"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Upgrade Failed"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Start Upgrade"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Upgrade Success"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Upgrade Fail"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Upgrade Progress:"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Send Progress:"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "ImportConfigSuccess"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "ImportConfigFailed"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "connect Failed:"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "select Failed:"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "recv Error:"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "No package for hardware %1"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Login Success"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Upgrade Failed"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Start Upgrade"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Upgrade Success"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Upgrade Fail"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Upgrade Progress:"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Send Progress:"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "connect Failed:"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "select Failed:"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "recv Error:"),
};

// An Ended event whose outcome is None gets an empty text.
QString endText(const RowEvent &e, const char *context)
{
    const auto tr = [context](const char *text) { return QCoreApplication::translate(context, text); };
    switch (e.outcome) {
    case RowEvent::Outcome::Success:
        return tr("Upgrade Success");
    case RowEvent::Outcome::Failure:
        return tr("Upgrade Fail");
    case RowEvent::Outcome::ResultCode:
        return upgradeErrorText(e.value, context);
    case RowEvent::Outcome::LoginFailed:
        return loginErrorText(e.value, context);
    case RowEvent::Outcome::InvalidHardware:
        return tr("Invalid hardware");
    case RowEvent::Outcome::StartFailed:
        // Code 7 gives "Upgrade Failed,7", with no space after the comma.
        return QStringLiteral("%1,%2").arg(tr("Upgrade Failed")).arg(e.value);
    case RowEvent::Outcome::NoPackage:
        // detail holds the device's hardware name, which fills %1.
        return tr("No package for hardware %1").arg(e.detail);
    case RowEvent::Outcome::None:
        break;
    }
    return QString();
}

} // namespace

// Progress values are clamped, so 130 shows 100 and -5 shows 0. An end shows 100 only on success;
// every other end and every other kind shows -1.
int RowEvent::percent() const
{
    switch (kind) {
    case Kind::Sending:
    case Kind::Burning:
        return std::clamp(value, 0, 100);
    case Kind::Ended:
        return succeeded() ? 100 : -1;
    default:
        return -1;
    }
}

// Only these three outcomes keep a code in value; Success, Failure and the others give 0.
int RowEvent::code() const
{
    switch (outcome) {
    case Outcome::ResultCode:
    case Outcome::LoginFailed:
    case Outcome::StartFailed:
        return value;
    default:
        return 0;
    }
}

QString rowEventText(const RowEvent &e, const char *context)
{
    const auto tr = [context](const char *text) { return QCoreApplication::translate(context, text); };
    switch (e.kind) {
    case RowEvent::Kind::LoggedIn:
        return tr("Login Success");
    case RowEvent::Kind::ConfigImported:
        return tr("ImportConfigSuccess");
    case RowEvent::Kind::ConfigImportFailed:
        return tr("ImportConfigFailed");
    case RowEvent::Kind::Started:
        return tr("Start Upgrade");
    case RowEvent::Kind::Sending:
        // A space separates label and number: 42 gives "Send Progress: 42".
        return QStringLiteral("%1 %2").arg(tr("Send Progress:")).arg(e.value);
    case RowEvent::Kind::Burning:
        return QStringLiteral("%1 %2").arg(tr("Upgrade Progress:")).arg(e.value);
    case RowEvent::Kind::ChannelConnectFailed:
        // The error number follows the label with no space: 111 gives "connect Failed:111".
        return tr("connect Failed:") + QString::number(e.value);
    case RowEvent::Kind::ChannelWaitFailed:
        return tr("select Failed:") + QString::number(e.value);
    case RowEvent::Kind::ChannelReceiveFailed:
        return tr("recv Error:") + QString::number(e.value);
    case RowEvent::Kind::Ended:
        return endText(e, context);
    }
    // Reached only for a value outside the enum.
    return QString();
}

// The fixed contexts match the two listed in the translation array above.
QString upgradeTabRowText(const RowEvent &event)
{
    return rowEventText(event, "UpgradeWidget");
}

QString logoTabRowText(const RowEvent &event)
{
    return rowEventText(event, "UpgradeLogoWidget");
}
