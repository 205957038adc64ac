// The OEM ID tab's line mode: while the switch is on, each device that appears is listed
// and provisioned once with the options and the product chosen when it was switched on.
#include "oem/setoemid.h"

#include "device/ui/linecontrols.h"
#include "oem/oemline.h"
#include "ui_setoemid.h"

#include <QCheckBox>

namespace {
const char *const kContext = "SetOEMID";

[[maybe_unused]] const char *const kForTranslation[] = {
    QT_TRANSLATE_NOOP("SetOEMID", "Line mode"),
    QT_TRANSLATE_NOOP("SetOEMID", "Search again every few seconds and provision each new device once"),
    QT_TRANSLATE_NOOP("SetOEMID", "today: %1 succeeded, %2 failed"),
};

const LineDayKeys kLineKeys{Setting::OemLineDay, Setting::OemLineSucceeded, Setting::OemLineFailed};
} // namespace

void SetOEMID::initLine()
{
    const LineControls controls = addLineControls(
        this, ui->horizontalLayout, kContext, "Search again every few seconds and provision each new device once");
    m_lineSwitch = controls.lineSwitch;
    m_lineCount = controls.count;
    m_line = new OemLine(*m_provisioner, *table()->store(), kLineKeys,
                         [this](const SDK_SEARCH_RECORD &record) { return table()->appendSearchRecord(record); },
                         this);
    connect(m_line, &OemLine::rowsTaken, this, [this](const std::vector<int> &rows) { joinBatch(rows); });
    connect(m_line, &OemLine::countChanged, this, &SetOEMID::showLineCount);
    connect(m_lineSwitch, &QCheckBox::toggled, this, &SetOEMID::switchLine);
    showLineCount();
}

bool SetOEMID::lineRunning() const
{
    return m_line->isRunning();
}

void SetOEMID::switchLine(bool on)
{
    if (!on) {
        m_line->stop();
        return;
    }
    // The same choices and refusals as SearchAndSet, asked once for the whole line.
    ProvisionOptions options;
    if (refuseNewBatch() || refuseWithoutOption() || !prepareRun(&options)) {
        switchBackOff(m_lineSwitch);
        return;
    }
    table()->clearRows();
    m_line->start(options);
}

void SetOEMID::showLineCount()
{
    showLineDayCount(m_lineCount, kContext, m_line->dayCount());
}
