// The logo tab's behaviour beyond its form: the app-link check on a click, the two build
// buttons and their batch, showing a built file, and the batch reset and reboot.
#include "logo/upgradelogowidget.h"

#include "core/appdir.h"
#include "core/settings.h"
#include "device/cbatchdealthread.h"
#include "device/devicestore.h"
#include "device/ui/devicetablecontroller.h"
#include "device/iprepair.h"
#include "device/logintexts.h"
#include "logo/logoupgradeengine.h"
#include "sdk/sdk.h"
#include "widgets/messagebox.h"
#include "ui_upgradelogowidget.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QUrl>

namespace {

// Translation context for every text of this tab. It is also handed to the engine,
// `loginErrorText` and `batchResultText`, so the literals in `kForTranslation` must sit under this
// same context name.
const char *const kContext = "UpgradeLogoWidget";
// Index of the row's status cell, where login results and the app-link answer of a click are
// written.
constexpr int kStatusColumn = 3;
// Wait time given to the reset and reboot thread, both at setup and again before each start.
constexpr int kBatchOprWaitMs = 3000;

// Never read. The entries only mark the raw literals that `prompt` and `tabText` receive, so the
// translation tools collect them under the tab's context.
[[maybe_unused]] const char *const kForTranslation[] = {
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Prompt"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Please Select a Device"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "The previous operation is still running, please wait"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Get applink information failed"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Programs are in %1"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "App link not taken: built before 20200113"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Takes app links for iOS and Android"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Takes one app link, none for iOS"),
};

// Looks the literal up in `kContext`; Qt returns the source text unchanged when no translation
// exists.
QString tabText(const char *text)
{
    return QCoreApplication::translate(kContext, text);
}

// Without a display there is no file manager to ask and no window to open.
bool haveDesktop()
{
    // The offscreen and minimal platforms draw no windows, so no file manager can be shown from
    // them.
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return false;
    // Either the X11 or the Wayland variable is enough; when both are empty there is no desktop
    // session.
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

// Creates the logo engine over the table's store and the reset/reboot thread, and wires both to
// the rows. Every engine signal is queued, so its handlers run in the widget's thread even when a
// worker emits them. Every build, batch or click handler below dereferences `m_engine` and
// `m_batchThread` without a check, so this must run first.
void UpgradeLogoWidget::setupBatch()
{
    m_engine = new LogoUpgradeEngine(*table()->store(), kContext, logoTabIpRepair(), applicationDirectory(), this);
    m_engine->setLinkNotesInRows(true);
    connect(m_engine, &LogoUpgradeEngine::allDevicesEnded, this, &UpgradeLogoWidget::releaseMouseSignal,
            Qt::QueuedConnection);
    // The row index is ignored; only the path of the built file is shown.
    connect(m_engine, &LogoUpgradeEngine::programBuilt, this,
            [this](int, const QString &path) { showInFileManager(path); }, Qt::QueuedConnection);
    // The status cell's bar and colour follow the engine's events, not its texts. A device
    // whose program was built ends with success, though nothing was burnt.
    connect(m_engine, &LogoUpgradeEngine::rowEvent, this,
            [this](const RowEvent &event) {
                // An event that is not an end moves the bar only with a non-negative percent. A
                // percent of -1, for example, changes nothing, and end events take the end code
                // instead.
                if (!event.isEnd() && event.percent() >= 0)
                    rowProgress(event.row, event.percent());
                else if (event.isEnd())
                    rowEndReported(event.row, event.code());
            },
            Qt::QueuedConnection);
    connect(m_engine, &LogoUpgradeEngine::deviceEnded, this, &UpgradeLogoWidget::deviceEnded, Qt::QueuedConnection);
    // This one is a direct connection: as soon as the base tab reports the batch finished, the
    // programs folder is named in the summary.
    connect(this, &DeviceTab::batchFinished, this, &UpgradeLogoWidget::nameProgramsFolder);
    // The links in the summary are the file URL written by `nameProgramsFolder`; the desktop's
    // handler opens them.
    connect(batchSummary(), &QLabel::linkActivated, this,
            [](const QString &link) { QDesktopServices::openUrl(QUrl(link)); });

    m_batchThread = new CBatchDealThread(this);
    m_batchThread->setWaitTime(kBatchOprWaitMs);
    connect(m_batchThread, &CBatchDealThread::message, this, &UpgradeLogoWidget::onDealBathMsg);
}

// Both pointers are nulled. Every other method here dereferences them unchecked, so none of them
// may run after this.
void UpgradeLogoWidget::teardownBatch()
{
    // Both still write to the table's rows until they are gone.
    delete m_engine;
    m_engine = nullptr;
    delete m_batchThread;
    m_batchThread = nullptr;
}

// The caller passes an untranslated literal; the title, the text and the button are all translated
// here in `kContext`.
void UpgradeLogoWidget::prompt(const char *text)
{
    CMessageBox::showWarning(QApplication::activeWindow(), tabText("Prompt"), tabText(text), tabText("OK"));
}

// True while either the engine's worker or the reset/reboot thread is running.
bool UpgradeLogoWidget::batchWorkerRunning() const
{
    // Reset and reboot write to the same status cells as the logo batch.
    return m_engine->isWorkerRunning() || m_batchThread->isRunning();
}

void UpgradeLogoWidget::promptStillRunning()
{
    prompt("The previous operation is still running, please wait");
}

// The password is read first, so a login made by this click uses what the field holds now. A click
// that only toggled a check box does nothing more. Otherwise the click logs in when needed and
// reports, in the row, what app links the device takes.
void UpgradeLogoWidget::on_tableView_clicked(QModelIndex index)
{
    m_strPassword = ui->lineEditPassword->text();
    if (table()->clickToggledCheck(index))
        return;
    const int row = table()->recordRow(index);
    DeviceStore *store = table()->store();
    DEV_INFO dev;
    // A row whose record cannot be read is ignored.
    if (!store->getDevInfo(row, 0, &dev))
        return;

    // A login ID below 1 means the device has no session yet.
    if (dev.loginId < 1) {
        const QByteArray password = m_strPassword.toLocal8Bit();
        // The typed password goes into the local copy used for `SdkLogin`. The store update also
        // writes it into the stored record, even when the login fails.
        copyField(dev.password, password.constData());
        int32_t error = 0;
        dev.loginId = SdkLogin(dev.ip, uint16_t(dev.port), dev.userName, dev.password, &dev.deviceInfo, 1, &error);
        // The login ID and device info are stored only when the login succeeded, so a failed
        // attempt leaves the record's login state as it was.
        store->updateRecord(row, [&](DEV_INFO &d) {
            copyField(d.password, password.constData());
            if (dev.loginId >= 1) {
                d.loginId = dev.loginId;
                d.deviceInfo = dev.deviceInfo;
            }
        });
        if (dev.loginId < 1) {
            // The SDK error code becomes the row's text, and the app-link query is skipped.
            store->setCellText(row, kStatusColumn, loginErrorText(error, kContext));
            return;
        }
        store->setCellText(row, kStatusColumn, tabText("Login Success"));
    }

    // The link fields hold what the operator typed for every ticked device; the click only
    // tells, in the device's row, what this one takes of it.
    const AppLinkSupport support = queryAppLinkSupport(dev.loginId, dev.deviceInfo);
    QString text;
    // There are three outcomes. A build too old to take links gets the first text. A device that
    // is supported but gave no answer shows the error code, for example error 5 shows "Get applink
    // information failed,ErrorCode:5". An answered device gets one of two texts, chosen by whether
    // an iOS link is offered.
    if (!support.supported)
        text = tabText("App link not taken: built before 20200113");
    else if (!support.answered)
        text = QStringLiteral("%1,ErrorCode:%2").arg(tabText("Get applink information failed")).arg(support.error);
    else
        text = tabText(support.iosOffered ? "Takes app links for iOS and Android" : "Takes one app link, none for iOS");
    store->setCellText(row, kStatusColumn, text);
}

void UpgradeLogoWidget::on_btnModify_clicked()
{
    // Build and burn.
    startBuild(true);
}

void UpgradeLogoWidget::on_btnGeneral_clicked()
{
    // Build only; the programs are left on disk, and `nameProgramsFolder` names their folder.
    startBuild(false);
}

void UpgradeLogoWidget::startBuild(bool burn)
{
    // The staging tree is shared by every build of a batch: a new batch waits for the last.
    if (refuseNewBatch())
        return;
    // The mode is read again later by `onUpgradeDeviceLogo` (for the wait cursor) and by
    // `nameProgramsFolder`.
    m_bBurnMode = burn;
    if (!checkBootLogo(1))
        return;
    const LogoPaths pictures{ui->lineEditBoot->text(), ui->lineEditLoss->text(), ui->lineEditClose->text(), ui->lineEditBlind->text()};
    // The typed links are saved to the settings before any ticked device is checked, so they are
    // kept even when the batch does not start.
    Settings::setValue(Setting::AppLinkIos, ui->lineEditIOS->text());
    Settings::setValue(Setting::AppLinkAndroid, ui->lineEditAndroid->text());
    // Each ticked device takes of the typed links what it can: its build date and its own
    // answer decide, never the row clicked or ticked last.
    const LogoLinks typed{ui->lineEditAndroid->text(), ui->lineEditIOS->text(), true, ui->labelIosLink->text()};
    // The engine and the builder are given the same typed links; the per-device choice is the
    // engine's.
    m_engine->setPerDeviceAppLinks(typed);

    LogoPackageBuilder &builder = m_engine->builder();
    builder.setPictures(pictures);
    builder.setLinks(typed);
    builder.setBurnMode(m_bBurnMode);
    // This checks `refuseNewBatch` a second time before collecting devices.
    onUpgradeDeviceLogo();
}

// Collects the ticked rows whose records can be read. `rows` and `records` stay index-aligned, so
// `beginBatch` marks only the rows actually handed to the engine.
void UpgradeLogoWidget::onUpgradeDeviceLogo()
{
    if (refuseNewBatch())
        return;
    // Any non-zero value of the ModifyIP setting enables the IP change.
    m_bModifyIP = Settings::integer(Setting::ModifyIP) != 0;
    m_strPassword = ui->lineEditPassword->text();

    std::vector<DEV_INFO> records;
    std::vector<int> rows;
    for (int row : table()->checkedRows()) {
        DEV_INFO copy;
        if (table()->store()->getDevInfo(row, 0, &copy)) {
            records.push_back(copy);
            rows.push_back(row);
        }
    }
    if (records.empty()) {
        prompt("Please Select a Device");
        return;
    }
    // The logo package is prepared before the batch starts. If `startLogoBatch` refuses,
    // `beginBatch` is never called and the rows stay as they were.
    m_engine->builder().dealWithLogo();
    if (!m_engine->startLogoBatch(records, m_strPassword, m_bModifyIP))
        return;
    beginBatch(rows);
    // Only a burn batch shows the wait cursor.
    if (m_bBurnMode)
        setCursor(Qt::WaitCursor);
}

void UpgradeLogoWidget::nameProgramsFolder()
{
    if (m_bBurnMode)
        return;
    const QString folder = QDir::toNativeSeparators(m_engine->builder().programsDir());
    const QString link = QStringLiteral("<a href=\"%1\">%2</a>")
                             .arg(QUrl::fromLocalFile(m_engine->builder().programsDir()).toString().toHtmlEscaped(),
                                  folder.toHtmlEscaped());
    QLabel *summary = batchSummary();
    summary->setTextFormat(Qt::RichText);
    summary->setText(summary->text().toHtmlEscaped() + QLatin1String(" &mdash; ")
                     + tabText("Programs are in %1").arg(link));
}

void UpgradeLogoWidget::showInFileManager(const QString &path)
{
    // The path is always logged, so a headless run still reports where the program is.
    qDebug().noquote() << "logo program:" << path;
    if (!haveDesktop())
        return;
    const QString url = QUrl::fromLocalFile(path).toString();
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    // The file manager is asked through the session bus only when the FileManager1 service is
    // registered there.
    if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(service)) {
        QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                                           service, QStringLiteral("ShowItems"));
        // The arguments are the URLs to show, then an empty startup ID.
        call << QStringList{url} << QString();
        // `send` does not wait for a reply; true only means the call was queued on the bus.
        if (bus.send(call))
            return;
    }
    // The fallback opens the folder that holds the file rather than the file itself.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath())))
        qDebug() << "no file manager to show" << path;
}

// Hands every readable ticked device to the reset/reboot thread with the command `nCmd`, then
// starts it.
void UpgradeLogoWidget::BatchOpr(int nCmd)
{
    // The thread's device list belongs to the run until it ends.
    if (refuseNewBatch())
        return;
    int added = 0;
    for (int row : table()->checkedRows()) {
        DEV_INFO copy;
        if (table()->store()->getDevInfo(row, 0, &copy)) {
            m_batchThread->addDevice(&copy);
            ++added;
        }
    }
    // No readable ticked device: the thread is not started.
    if (added == 0) {
        prompt("Please Select a Device");
        return;
    }
    m_batchThread->setCmd(nCmd);
    m_batchThread->setWaitTime(kBatchOprWaitMs);
    m_batchThread->start();
}

// `nIndex` is used as the store row of the device the message is about. Its status cell gets the
// result text.
void UpgradeLogoWidget::onDealBathMsg(int ret, int nError, int nIndex, int nCmd)
{
    bool success = false;
    const QString text = batchResultText(ret, nError, nCmd, kContext, &success);
    showRowEnd(nIndex, text, success);
    if (!success)
        return;
    DeviceStore *store = table()->store();
    DEV_INFO dev;
    // After a success, the session is logged out and its ID is cleared. The next click on that row
    // therefore logs in anew.
    if (store->getDevInfo(nIndex, 0, &dev) && dev.loginId > 0) {
        SdkLogout(dev.loginId);
        store->clearLoginId(nIndex);
    }
}
