#include "device/ui/devicetab.h"

#include "device/csearchdevicethread.h"
#include "sdk/sdk.h"

#include <QPushButton>

DeviceTab::DeviceTab(QWidget *parent)
    : QDialog(parent)
{
    SdkInit(0, 0);
    SdkSetConnectTimeout(2000, 1);
}

DeviceTab::~DeviceTab()
{
    // A tab's engine (a member of the tab) is gone by now; the rows' logouts come next.
    delete m_table;
    m_table = nullptr;
    SdkCleanup();
}

void DeviceTab::setUpDeviceTable(TabKind kind, const char *context, const DeviceTableController::Widgets &widgets,
                                 const char *headerContext)
{
    m_table = new DeviceTableController(kind, context, widgets, this, headerContext);
    CSearchDeviceThread *search = m_table->searchThread();
    connect(search, &CSearchDeviceThread::deviceSearch, this, &DeviceTab::fillDeviceTable);
    connect(search, &CSearchDeviceThread::stop, this, &DeviceTab::stopSearch);
}

void DeviceTab::fillDeviceTable(SDK_SEARCH_RECORD record)
{
    m_table->appendSearchRecord(record);
}

void DeviceTab::stopSearch()
{
    m_table->searchStopped();
}

SelectableDeviceTab::SelectableDeviceTab(QWidget *parent, const IpRepairVariant &ipRepair)
    : DeviceTab(parent)
    , m_ipRepair(ipRepair)
{
}

void SelectableDeviceTab::setUpDeviceTable(TabKind kind, const char *context,
                                           const DeviceTableController::Widgets &widgets)
{
    DeviceTab::setUpDeviceTable(kind, context, widgets);
    connect(widgets.selectButton, &QPushButton::clicked, this, &SelectableDeviceTab::SelectDevice);
}

void SelectableDeviceTab::on_SearchButton_clicked()
{
    if (refuseTableChange())
        return;
    table()->startSearch();
}

void SelectableDeviceTab::SelectDevice()
{
    table()->toggleSelectAll();
}

void SelectableDeviceTab::on_btnReverse_clicked()
{
    table()->reverseSelection();
}

void SelectableDeviceTab::on_addBtn_clicked()
{
    if (refuseTableChange())
        return;
    DEV_INFO added;
    if (table()->addDeviceByAddress(&added))
        emit sendDevInfoSignal(added);
}

void SelectableDeviceTab::on_tableView_doubleClicked(QModelIndex nIndex)
{
    table()->reloginRow(nIndex);
}

int SelectableDeviceTab::ModifyIP(int nIndex, int nType)
{
    return modifyIp(*table()->store(), nIndex, nType, m_ipRepair);
}
