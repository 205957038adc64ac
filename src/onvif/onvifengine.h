// The ONVIF tab's work, without widgets: one job at a time on a worker thread of its own,
// either a search (WS-Discovery, then each camera's information read side by side) or a
// batch (upgrade, reboot or factory default of the given cameras, side by side, bounded).
// Jobs report events with phases, queued to the thread the engine lives on; texts are made
// by whoever shows them. The login is held only for the job's run and never logged.
#pragma once

#include "onvif/onvifupgrade.h"
#include "onvif/wsdiscovery.h"

#include <QList>
#include <QObject>

#include <atomic>
#include <thread>

namespace brevik::onvif {

enum class OnvifAction { Upgrade, Reboot, SoftFactoryDefault, HardFactoryDefault };

struct OnvifBatchJob {
    OnvifAction action = OnvifAction::Reboot;
    OnvifLogin login;
    OnvifUpgradeOptions upgrade; // Upgrade only: the file and the waits
    int parallel = 4;            // cameras at once
};

// A camera of a batch on its way; the end comes as OnvifCameraEnd.
struct OnvifCameraEvent {
    enum class Phase {
        Connecting, // the camera is being reached
        Connected,  // upgrade: it answered with firmware
        Uploading,  // upgrade: percent of the file sent
        Waiting,    // upgrade: the file is in; waiting for the camera to restart and answer
    };
    int camera = -1; // index into the batch's cameras
    Phase phase = Phase::Connecting;
    int percent = -1;
    QString firmware;
};

struct OnvifCameraEnd {
    int camera = -1;
    OnvifAction action = OnvifAction::Reboot;
    OnvifError error; // none: it succeeded
    QString firmwareBefore, firmwareAfter; // upgrade
    double seconds = 0;
};

class OnvifEngine : public QObject
{
    Q_OBJECT
public:
    explicit OnvifEngine(QObject *parent = nullptr);
    // Stops the running job (an upload stops, a camera not yet started is skipped) and
    // waits for its worker.
    ~OnvifEngine() override;

    // True from a job's start until its worker has sent its last signal.
    bool isBusy() const { return m_busy; }

    // Searches for waitMs, lists at most maxCameras of those that answered
    // (camerasFound), then reads each one's information with the login (cameraRead) and
    // ends with searchFinished. False, doing nothing, while a job runs.
    bool startSearch(int waitMs, int maxCameras, const OnvifLogin &login, int parallel);
    // Runs the job on the cameras' device services (xaddrs); events name the cameras by
    // their index in xaddrs. False, doing nothing, while a job runs.
    bool startBatch(const QStringList &xaddrs, const OnvifBatchJob &job);

signals:
    void camerasFound(const QList<brevik::onvif::ProbeMatch> &cameras);
    void cameraRead(int camera, const brevik::onvif::OnvifCameraDetails &details);
    // error: why the search could not run; empty when it ran.
    void searchFinished(const QString &error);
    void cameraEvent(const brevik::onvif::OnvifCameraEvent &event);
    void cameraEnded(const brevik::onvif::OnvifCameraEnd &end);
    void batchFinished();

private:
    bool begin();
    void runSearch(int waitMs, int maxCameras, const OnvifLogin &login, int parallel);
    void runBatch(const QStringList &xaddrs, const OnvifBatchJob &job);
    OnvifCameraEnd runCamera(int camera, const QString &xaddr, const OnvifBatchJob &job);

    std::thread m_worker;
    std::atomic<bool> m_busy{false};
    std::atomic<bool> m_stop{false};
};

} // namespace brevik::onvif

Q_DECLARE_METATYPE(brevik::onvif::OnvifCameraDetails)
Q_DECLARE_METATYPE(brevik::onvif::OnvifCameraEvent)
Q_DECLARE_METATYPE(brevik::onvif::OnvifCameraEnd)
