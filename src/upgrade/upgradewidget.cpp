/*
 * Builds the firmware upgrade tab on the shared selectable device table. It holds the form, an
 * UpgradeEngine that upgrades the ticked rows in one batch worker, a package folder choice, and
 * line mode, where an EngineLine keeps searching and feeds new devices to the same engine. The
 * upgrade button and the line switch both go through refuseNewBatch and makeJob, which read the
 * file fields, inspect the package or folder, and tell the operator why a job cannot start. Engine
 * signals arrive queued and drive each row's progress bar and end state. The upgrade button stays
 * disabled until workerFinished.
 */
#include "upgrade/upgradewidget.h"

#include "core/settings.h"
#include "device/devicestore.h"
#include "device/ui/linecontrols.h"
#include "upgrade/engineline.h"
#include "upgrade/folderchoice.h"
#include "upgrade/packageinspection.h"
#include "upgrade/upgradeengine.h"
#include "widgets/filechooser.h"
#include "widgets/messagebox.h"

#include "ui_upgradewidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QCoreApplication>

namespace {
// The context for every tabText call; it must match the QT_TRANSLATE_NOOP context strings below,
// or translate finds nothing.
const char *const kContext = "UpgradeWidget";

// Only marks the literal texts passed to prompt and tabText for translation extraction; nothing
// reads the array.
[[maybe_unused]] const char *const kForTranslation[] = {
    QT_TRANSLATE_NOOP("UpgradeWidget", "Prompt"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "OK"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Please Select a Program"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Please Select a Device"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Choose a file to open"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Upgrade File(*.bin);;Files(*.*)"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Config File(*.cfg)"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "The previous operation is still running, please wait"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Line mode"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Search again every few seconds and upgrade each new device once"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "today: %1 succeeded, %2 failed"),
};

// The settings where line mode keeps its day and that day's succeeded and failed counts.
const LineDayKeys kLineKeys{Setting::UpgradeLineDay, Setting::UpgradeLineSucceeded, Setting::UpgradeLineFailed};

QString tabText(const char *text)
{
    return QCoreApplication::translate(kContext, text);
}
} // namespace

UpgradeWidget::UpgradeWidget(QWidget *parent)
    : SelectableDeviceTab(parent, upgradeTabIpRepair())
    , ui(std::make_unique<Ui::Search>())
{
    ui->setupUi(this);
    setUpDeviceTable(TabKind::Upgrade, kContext, {this, ui->tableView, ui->SearchButton, ui->selectBtn});
    // table() is read here, so the engine must be created after setUpDeviceTable.
    m_engine = std::make_unique<UpgradeEngine>(*table()->store(), kContext, upgradeTabIpRepair());
    m_folderChoice = new PackageFolderChoice(ui->verticalLayout, ui->horizontalLayout_2, ui->browseBtn,
                                             ui->lineEditFileName, kContext, this);

    // One batch worker at a time: the button comes back once every device was started.
    connect(m_engine.get(), &UpgradeEngine::workerFinished, this, [this] { ui->upgradeBtn->setEnabled(true); },
            Qt::QueuedConnection);
    // The status cell's bar and colour follow the engine's events, not its texts.
    connect(m_engine.get(), &UpgradeEngine::rowEvent, this,
            [this](const RowEvent &event) {
                // A non-end event with a negative percent matches neither branch and leaves the
                // row unchanged.
                if (!event.isEnd() && event.percent() >= 0)
                    rowProgress(event.row, event.percent());
                else if (event.isEnd())
                    rowEndReported(event.row, event.code());
            },
            Qt::QueuedConnection);
    connect(m_engine.get(), &UpgradeEngine::deviceEnded, this, &DeviceTab::deviceEnded, Qt::QueuedConnection);

    const LineControls controls =
        addLineControls(this, ui->horizontalLayout, kContext,
                        "Search again every few seconds and upgrade each new device once");
    m_lineSwitch = controls.lineSwitch;
    m_lineCount = controls.count;
    // The line appends each device its search finds to the table through this callback and gets
    // back whatever appendSearchRecord returns.
    m_line = new EngineLine(*m_engine, *table()->store(), kLineKeys,
                            [this](const SDK_SEARCH_RECORD &record) { return table()->appendSearchRecord(record); },
                            this);
    // Rows the line takes join the running batch on the base, just as the upgrade button's rows
    // begin one.
    connect(m_line, &EngineLine::rowsTaken, this, [this](const std::vector<int> &rows) { joinBatch(rows); });
    connect(m_line, &EngineLine::countChanged, this, &UpgradeWidget::showLineCount);
    connect(m_lineSwitch, &QCheckBox::toggled, this, &UpgradeWidget::switchLine);
    // Shows the stored day count right away, before any countChanged arrives.
    showLineCount();
}

// The line's search goes first, before the base releases the device library; the engine
// goes with the tab's members; the base then logs out the rows.
UpgradeWidget::~UpgradeWidget()
{
    // m_line holds a reference to *m_engine. As a Qt child it would otherwise be deleted by
    // QWidget's destructor, after the m_engine member is already destroyed. Deleting it removes it
    // from the children, so it is not deleted twice.
    delete m_line;
    m_line = nullptr;
}

void UpgradeWidget::prompt(const char *text)
{
    promptText(tabText(text));
}

void UpgradeWidget::promptText(const QString &text)
{
    CMessageBox::showWarning(QApplication::activeWindow(), tabText("Prompt"), text, tabText("OK"));
}

bool UpgradeWidget::batchWorkerRunning() const
{
    // The button batch and the line share one engine, so either one running counts as a batch in
    // progress for the base.
    return m_engine->isWorkerRunning() || m_line->isRunning();
}

bool UpgradeWidget::lineRunning() const
{
    return m_line->isRunning();
}

void UpgradeWidget::switchLine(bool on)
{
    if (!on) {
        m_line->stop();
        return;
    }
    UpgradeBatchJob job;
    if (refuseNewBatch() || !makeJob(&job)) {
        // A refused start unticks the switch again, so the box never shows line mode on while no
        // line runs.
        switchBackOff(m_lineSwitch);
        return;
    }
    // The line starts from an empty table; it fills the table itself through appendSearchRecord.
    table()->clearRows();
    m_line->start(job);
}

void UpgradeWidget::showLineCount()
{
    showLineDayCount(m_lineCount, kContext, m_line->dayCount());
}

void UpgradeWidget::promptStillRunning()
{
    prompt("The previous operation is still running, please wait");
}

void UpgradeWidget::on_tableView_clicked(QModelIndex index)
{
    DEV_INFO info;
    // Sends the clicked row's record only when the store can give it.
    if (table()->store()->getDevInfo(table()->recordRow(index), 0, &info))
        emit sendDevInfoSignal(info);
}

void UpgradeWidget::on_getLogoBinFile(QString strFilePath)
{
    // A logo package path replaces any folder choice, so makeJob takes the single-file path.
    m_folderChoice->clear();
    ui->lineEditFileName->setText(strFilePath);
}

int UpgradeWidget::ImportDevConfig(long lLoginID, int nIndex)
{
    return m_engine->ImportDevConfig(int32_t(lLoginID), nIndex);
}

void UpgradeWidget::on_browseBtn_clicked()
{
    const QString file = chooseFileToOpen(this, tabText("Choose a file to open"), Setting::FolderUpgradeFile,
                                          tabText("Upgrade File(*.bin);;Files(*.*)"));
    // A cancelled dialog keeps the previous file.
    if (file.isEmpty())
        return;
    m_folderChoice->clear();
    ui->lineEditFileName->setText(file);
}

void UpgradeWidget::on_browseCfgBtn_clicked()
{
    const QString file = chooseFileToOpen(this, tabText("Choose a file to open"), Setting::FolderConfigFile,
                                          tabText("Config File(*.cfg)"));
    if (!file.isEmpty())
        ui->lineEditCfg->setText(file);
}

bool UpgradeWidget::makeJob(UpgradeBatchJob *job)
{
    // Any nonzero setting turns IP modification on.
    job->modifyIp = Settings::integer(Setting::ModifyIP) != 0;
    job->file = ui->lineEditFileName->text();
    if (job->file.isEmpty()) {
        prompt("Please Select a Program");
        return false;
    }
    job->cfgFile = ui->lineEditCfg->text();

    // With a folder chosen, a null inspection result comes with an already translated refusal,
    // shown as is. A single file is inspected instead, and its prompt is an untranslated key that
    // prompt translates.
    if (m_folderChoice->active()) {
        QString refusal;
        job->folder = m_folderChoice->inspect(&refusal);
        if (!job->folder) {
            promptText(refusal);
            return false;
        }
    } else {
        const PackageInspection inspection = inspectPackage(job->file, scratchDirectory());
        if (const char *text = inspection.prompt()) {
            prompt(text);
            return false;
        }
        // Only the hardware of the inspection goes into the job.
        job->hardware = inspection.hardware;
    }
    job->password = ui->lineEditPassword->text();
    return true;
}

void UpgradeWidget::on_upgradeBtn_clicked()
{
    UpgradeBatchJob job;
    if (refuseNewBatch() || !makeJob(&job))
        return;

    std::vector<DEV_INFO> records;
    std::vector<int> rows;
    // Rows whose record cannot be read are skipped in both vectors, which keeps records[i] and
    // rows[i] for the same device.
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
    // The button is disabled only when the engine accepted the batch; workerFinished enables it
    // again.
    if (m_engine->startBatch(records, job)) {
        ui->upgradeBtn->setEnabled(false);
        beginBatch(rows);
    }
}
