// The ONVIF tab: any maker's cameras found by WS-Discovery, their information, and the
// batch upgrade, reboot and factory default of the ticked ones. The work runs in an
// OnvifEngine; the tab turns its events into row texts and marks, and keeps the shared
// table, batch summary and busy refusal of the tab base.
#pragma once

#include "device/ui/devicetab.h"
#include "onvif/onvifengine.h"

#include <memory>
#include <vector>

namespace Ui {
class OnvifTab;
}

class OnvifTab : public DeviceTab
{
    Q_OBJECT
public:
    explicit OnvifTab(QWidget *parent = nullptr);
    ~OnvifTab() override;

    brevik::onvif::OnvifEngine *engine() const { return m_engine.get(); }
    // How long a search listens for answers (5 s; tests shorten it).
    void setSearchWaitMs(int ms) { m_searchWaitMs = ms; }
    // Beyond the down time each camera announces (120 s; tests shorten it).
    void setRebootWaitSecs(int secs) { m_rebootWaitSecs = secs; }
    void setFirmwareFile(const QString &path);

public slots:
    void on_SearchButton_clicked();
    void on_browseBtn_clicked();
    void on_upgradeBtn_clicked();
    void on_rebootBtn_clicked();
    void on_resetBtn_clicked();

protected:
    bool batchWorkerRunning() const override;
    void promptStillRunning() override;

private:
    void prompt(const QString &text);
    brevik::onvif::OnvifLogin login() const;
    // The ticked rows; none, after telling the operator, when no row is ticked.
    std::vector<int> tickedRows();
    void startBatch(const std::vector<int> &rows, const brevik::onvif::OnvifBatchJob &job);
    void setStatus(int row, const QString &text);

    void listCameras(const QList<brevik::onvif::ProbeMatch> &cameras);
    void showDetails(int camera, const brevik::onvif::OnvifCameraDetails &details);
    void searchFinished(const QString &error);
    void showCameraEvent(const brevik::onvif::OnvifCameraEvent &event);
    void showCameraEnd(const brevik::onvif::OnvifCameraEnd &end);

    std::unique_ptr<Ui::OnvifTab> ui;
    std::unique_ptr<brevik::onvif::OnvifEngine> m_engine;
    // The cameras' device services, by table row.
    QStringList m_xaddrs;
    // The rows of the running batch, by the engine's camera index.
    std::vector<int> m_batchRows;
    int m_searchWaitMs = 5000;
    int m_rebootWaitSecs = 120;
};
