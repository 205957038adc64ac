/*
 * Connects the tab's buttons to an OnvifEngine and turns its signals back into table cells. A
 * search clears m_xaddrs, and each listed camera gets the next row together with the next address,
 * so a camera index from the search equals its row. A batch sends the ticked rows' addresses in
 * order and keeps those rows in m_batchRows, so each index in a batch event maps back to its row.
 * Status texts come from the phase and end helpers below. The busy refusal, the row marks and the
 * progress bars come from the DeviceTab base.
 */
#include "onvif/onviftab.h"

#include "core/regularfile.h"
#include "device/devicestore.h"
#include "widgets/filechooser.h"
#include "widgets/messagebox.h"

#include "ui_onviftab.h"

#include <QDebug>
#include <QHeaderView>

#include <cerrno>
#include <cstring>

#include <unistd.h>

using namespace brevik::onvif;

namespace {

const char *const kContext = "OnvifTab";

// Cameras read or driven at once.
constexpr int kSearchParallel = 8;
constexpr int kBatchParallel = 4;

enum Column { NoColumn, NameColumn, IpColumn, ManufacturerColumn, ModelColumn, FirmwareColumn, MacColumn };

// A camera's own text on one line of its cell.
QString cellText(const QString &fromCamera)
{
    // simplified() trims and collapses every run of whitespace, newlines included, into one space,
    // so "IPC\n  2.1 " becomes "IPC 2.1".
    return fromCamera.simplified();
}

QString phaseText(const OnvifCameraEvent &e)
{
    switch (e.phase) {
    case OnvifCameraEvent::Phase::Connecting: return OnvifTab::tr("connecting");
    case OnvifCameraEvent::Phase::Connected: return OnvifTab::tr("connected, firmware %1").arg(cellText(e.firmware));
    case OnvifCameraEvent::Phase::Uploading: return OnvifTab::tr("uploading %1%").arg(e.percent);
    case OnvifCameraEvent::Phase::Waiting: return OnvifTab::tr("waiting for the camera");
    }
    return QString();
}

QString endText(const OnvifCameraEnd &e)
{
    // An error takes precedence over the action, so a failed reboot shows the error's text and
    // never "rebooting".
    if (e.error)
        return cellText(onvifErrorText(e.error));
    switch (e.action) {
    case OnvifAction::Upgrade:
        return OnvifTab::tr("upgraded %1 → %2").arg(cellText(e.firmwareBefore), cellText(e.firmwareAfter));
    case OnvifAction::Reboot: return OnvifTab::tr("rebooting");
    case OnvifAction::SoftFactoryDefault: return OnvifTab::tr("soft factory default, restarting");
    case OnvifAction::HardFactoryDefault: return OnvifTab::tr("hard factory default, restarting");
    }
    return QString();
}

// For the log, which is not translated.
const char *actionName(OnvifAction action)
{
    switch (action) {
    case OnvifAction::Upgrade: return "upgrade";
    case OnvifAction::Reboot: return "reboot";
    case OnvifAction::SoftFactoryDefault: return "soft factory default";
    case OnvifAction::HardFactoryDefault: return "hard factory default";
    }
    return "";
}

DeviceRow cameraRow(const ProbeMatch &camera, int rowIndex)
{
    DeviceRow row;
    // The No. column counts from 1, while rowIndex counts from 0.
    row.cells[NoColumn] = QString::number(rowIndex + 1);
    row.cells[NameColumn] = cellText(camera.name);
    row.cells[IpColumn] = camera.ip;
    row.cells[statusColumn(TabKind::Onvif)] = OnvifTab::tr("reading its information");
    row.record = makeEmptyDevInfo();
    row.record.rowIndex = rowIndex;
    // The record keeps the address as Latin-1 bytes in its own field, apart from the displayed
    // cell.
    copyField(row.record.ip, camera.ip.toLatin1().constData());
    return row;
}

} // namespace

OnvifTab::OnvifTab(QWidget *parent)
    : DeviceTab(parent)
    , ui(std::make_unique<Ui::OnvifTab>())
    , m_engine(std::make_unique<OnvifEngine>())
{
    ui->setupUi(this);
    setUpDeviceTable(TabKind::Onvif, kContext, {this, ui->tableView, ui->SearchButton, ui->selectBtn});
    connect(ui->selectBtn, &QPushButton::clicked, table(), &DeviceTableController::toggleSelectAll);
    // The status, last, takes the width the other columns leave; the rows' numbers are
    // the No. column's.
    ui->tableView->horizontalHeader()->setStretchLastSection(true);
    ui->tableView->verticalHeader()->hide();

    // The engine emits from worker threads, so these automatic connections are queued and the
    // slots run on this tab's thread, one signal after another in arrival order.
    OnvifEngine *engine = m_engine.get();
    connect(engine, &OnvifEngine::camerasFound, this, &OnvifTab::listCameras);
    connect(engine, &OnvifEngine::cameraRead, this, &OnvifTab::showDetails);
    connect(engine, &OnvifEngine::searchFinished, this, &OnvifTab::searchFinished);
    connect(engine, &OnvifEngine::cameraEvent, this, &OnvifTab::showCameraEvent);
    connect(engine, &OnvifEngine::cameraEnded, this, &OnvifTab::showCameraEnd);
}

// The engine stops and joins its worker first; the base then releases the table.
OnvifTab::~OnvifTab() = default;

void OnvifTab::setFirmwareFile(const QString &path)
{
    ui->lineEditFileName->setText(path);
}

void OnvifTab::prompt(const QString &text)
{
    CMessageBox::showWarning(window(), OnvifTab::tr("Prompt"), text, OnvifTab::tr("OK"));
}

// The base consults this to refuse a new batch or search while the engine's job runs.
bool OnvifTab::batchWorkerRunning() const
{
    return m_engine->isBusy();
}

void OnvifTab::promptStillRunning()
{
    prompt(OnvifTab::tr("The previous operation is still running, please wait"));
}

OnvifLogin OnvifTab::login() const
{
    // The password goes out as UTF-8 bytes, the form OnvifLogin holds.
    return {ui->lineEditUser->text(), ui->lineEditPassword->text().toUtf8()};
}

std::vector<int> OnvifTab::tickedRows()
{
    const std::vector<int> rows = table()->checkedRows();
    if (rows.empty())
        prompt(OnvifTab::tr("Tick the cameras first"));
    return rows;
}

void OnvifTab::setStatus(int row, const QString &text)
{
    table()->store()->setCellText(row, statusColumn(TabKind::Onvif), text);
}

void OnvifTab::on_SearchButton_clicked()
{
    if (refuseNewBatch())
        return;
    // Search disables itself; its focus would pass to the next button, which a key then presses.
    if (ui->SearchButton->hasFocus())
        ui->tableView->setFocus();
    // m_xaddrs is emptied along with the listing, so it grows again in step with the rows. The
    // table's row limit also caps how many cameras the engine reports.
    table()->startListing();
    rowsReplaced();
    m_xaddrs.clear();
    // The engine's false return is not checked here, because refuseNewBatch has already turned
    // away a busy engine.
    m_engine->startSearch(m_searchWaitMs, table()->store()->rowLimit(), login(), kSearchParallel);
}

void OnvifTab::listCameras(const QList<ProbeMatch> &cameras)
{
    for (const ProbeMatch &camera : cameras) {
        // The address is added only after its row was accepted, so m_xaddrs and the rows stay the
        // same length. The first refused row ends the listing.
        if (!table()->appendRow(cameraRow(camera, int(m_xaddrs.size()))))
            break;
        m_xaddrs << camera.xaddr;
    }
}

void OnvifTab::showDetails(int camera, const OnvifCameraDetails &details)
{
    // Cameras whose rows were refused have no entry in m_xaddrs and are ignored here.
    if (camera < 0 || camera >= m_xaddrs.size())
        return;
    DeviceStore *store = table()->store();
    const DeviceInformation &info = details.info;
    // The information cells are written whether or not details.error is set.
    store->setCellText(camera, ManufacturerColumn, cellText(info.manufacturer));
    store->setCellText(camera, ModelColumn, cellText(info.model));
    store->setCellText(camera, FirmwareColumn, cellText(info.firmware));
    store->setCellText(camera, MacColumn, cellText(details.mac));
    if (details.error) {
        // The base marks the row as failed with the error's text.
        showRowEnd(camera, cellText(onvifErrorText(details.error)), false);
    } else {
        setStatus(camera, OnvifTab::tr("ready"));
    }
}

void OnvifTab::searchFinished(const QString &error)
{
    table()->searchStopped();
    // An empty error means the search ran, even if no camera answered.
    if (!error.isEmpty())
        prompt(OnvifTab::tr("The search could not run: %1").arg(error));
}

void OnvifTab::on_browseBtn_clicked()
{
    const QString file = chooseFileToOpen(this, OnvifTab::tr("Choose a file to open"), Setting::FolderOnvifFirmware,
                                          OnvifTab::tr("Files(*)"));
    if (!file.isEmpty())
        ui->lineEditFileName->setText(file);
}

void OnvifTab::on_upgradeBtn_clicked()
{
    if (refuseNewBatch())
        return;
    OnvifBatchJob job;
    job.action = OnvifAction::Upgrade;
    job.upgrade.file = ui->lineEditFileName->text();
    job.upgrade.rebootWaitSecs = m_rebootWaitSecs;
    if (job.upgrade.file.isEmpty())
        return prompt(OnvifTab::tr("Choose the firmware file first"));
    // Every camera would fail the same way: say it once, before any is touched.
    const int fd = openRegularFile(job.upgrade.file);
    // errno is read right after the failed open, before another call can change it. The file is
    // only probed here; upgradeCamera opens it again.
    if (fd < 0)
        return prompt(onvifErrorText(OnvifError::of(OnvifError::Kind::FileUnreadable,
                                                    QString::fromLocal8Bit(std::strerror(errno)))));
    ::close(fd);
    // tickedRows has already told the operator when nothing is ticked.
    const std::vector<int> rows = tickedRows();
    if (!rows.empty())
        startBatch(rows, job);
}

void OnvifTab::on_rebootBtn_clicked()
{
    if (refuseNewBatch())
        return;
    OnvifBatchJob job;
    job.action = OnvifAction::Reboot;
    const std::vector<int> rows = tickedRows();
    if (!rows.empty())
        startBatch(rows, job);
}

void OnvifTab::on_resetBtn_clicked()
{
    if (refuseNewBatch())
        return;
    const std::vector<int> rows = tickedRows();
    if (rows.empty())
        return;
    // Index 1 of the reset choice means hard; every other index means soft.
    const bool hard = ui->resetKind->currentIndex() == 1;
    const QString question =
        hard ? OnvifTab::tr("Restore the hard factory default of %1 camera(s)? Every setting is erased, the network "
                       "settings too, so they may no longer be reachable at their addresses.")
             : OnvifTab::tr("Restore the soft factory default of %1 camera(s)? Their settings are erased; the network "
                       "settings are kept.");
    // Cancel first: the box gives the first button the focus, so a hurried Enter erases nothing.
    const int answer = CMessageBox::showWarning(window(), OnvifTab::tr("Factory default"),
                                                question.arg(rows.size()), OnvifTab::tr("Cancel"),
                                                OnvifTab::tr("Factory default"));
    // 1 is the second button, "Factory default"; any other answer, Cancel included, leaves the
    // cameras untouched.
    if (answer != 1)
        return;
    // The box ran its own loop: a batch may have started meanwhile.
    if (refuseNewBatch())
        return;
    OnvifBatchJob job;
    job.action = hard ? OnvifAction::HardFactoryDefault : OnvifAction::SoftFactoryDefault;
    startBatch(rows, job);
}

void OnvifTab::startBatch(const std::vector<int> &rows, const OnvifBatchJob &given)
{
    // The login and the parallel count are set here, so every action gets them the same way.
    OnvifBatchJob job = given;
    job.login = login();
    job.parallel = kBatchParallel;
    QStringList xaddrs;
    for (int row : rows)
        xaddrs << m_xaddrs.value(row);
    if (!m_engine->startBatch(xaddrs, job))
        return promptStillRunning();
    // The log names only the action and the count; the login is never written.
    qInfo("ONVIF %s of %d camera(s) started", actionName(job.action), int(rows.size()));
    // Setting m_batchRows after the worker starts is enough, because the engine's signals are
    // queued and are delivered only after this slot returns.
    m_batchRows = rows;
    beginBatch(rows);
    for (int row : rows)
        setStatus(row, OnvifTab::tr("queued"));
}

void OnvifTab::showCameraEvent(const OnvifCameraEvent &event)
{
    // Events whose index lies outside the current batch are dropped.
    if (event.camera < 0 || std::size_t(event.camera) >= m_batchRows.size())
        return;
    const int row = m_batchRows[std::size_t(event.camera)];
    setStatus(row, phaseText(event));
    switch (event.phase) {
    case OnvifCameraEvent::Phase::Connected:
        table()->store()->setCellText(row, FirmwareColumn, cellText(event.firmware));
        break;
    case OnvifCameraEvent::Phase::Uploading:
        rowProgress(row, event.percent);
        break;
    case OnvifCameraEvent::Phase::Waiting:
        // The file is in: no bar behind the wait.
        table()->clearRowState(row);
        break;
    case OnvifCameraEvent::Phase::Connecting:
        break;
    }
}

void OnvifTab::showCameraEnd(const OnvifCameraEnd &end)
{
    if (end.camera < 0 || std::size_t(end.camera) >= m_batchRows.size())
        return;
    const int row = m_batchRows[std::size_t(end.camera)];
    const QString text = endText(end);
    // The log is written in English, with the camera's address and its measured duration.
    qInfo().noquote() << "ONVIF" << actionName(end.action) << "of" << m_xaddrs.value(row) << "ended after"
                      << end.seconds << "s:" << text;
    setStatus(row, text);
    // The firmware cell changes only after a successful upgrade; a failure leaves what Connected
    // showed.
    if (!end.error && end.action == OnvifAction::Upgrade)
        table()->store()->setCellText(row, FirmwareColumn, cellText(end.firmwareAfter));
    // Queued behind the end's text, so its mark goes with it.
    QMetaObject::invokeMethod(
        this, [this, row, ok = !end.error] { deviceEnded(row, ok); }, Qt::QueuedConnection);
}
