/*
 * Runs one job at a time on a single worker thread kept in m_worker, either a search or a batch.
 * begin() gates both entry points on m_busy and joins the previous worker before a new one starts.
 * A search lists the discovery matches, then reads each camera's details through runSideBySide. A
 * batch hands each address to runCamera, which either delegates to upgradeCamera or drives an
 * OnvifDevice itself. m_stop is raised by the destructor and checked before each camera and during
 * an upload. Every signal is emitted from the worker or pool threads, not from the thread that
 * called start.
 */
#include "onvif/onvifengine.h"

#include "onvif/wsdsearch.h"

#include <QElapsedTimer>

namespace brevik::onvif {

OnvifEngine::OnvifEngine(QObject *parent)
    : QObject(parent)
{
}

OnvifEngine::~OnvifEngine()
{
    // Raising m_stop before the join lets the search's stop predicate, the per-camera checks and a
    // running upload end early, so the join does not wait out the whole job.
    m_stop = true;
    if (m_worker.joinable())
        m_worker.join();
}

bool OnvifEngine::begin()
{
    if (m_busy)
        return false;
    // The last job's worker has sent its last signal and is on its way out.
    if (m_worker.joinable())
        m_worker.join();
    // Reset before the thread exists, so a raised flag cannot skip the new job's cameras.
    m_stop = false;
    m_busy = true;
    return true;
}

bool OnvifEngine::startSearch(int waitMs, int maxCameras, const OnvifLogin &login, int parallel)
{
    if (!begin())
        return false;
    // The lambda copies login and the other arguments, so the worker does not depend on the
    // caller's objects outliving the call.
    m_worker = std::thread([this, waitMs, maxCameras, login, parallel] {
        runSearch(waitMs, maxCameras, login, parallel);
    });
    return true;
}

bool OnvifEngine::startBatch(const QStringList &xaddrs, const OnvifBatchJob &job)
{
    if (!begin())
        return false;
    m_worker = std::thread([this, xaddrs, job] { runBatch(xaddrs, job); });
    return true;
}

void OnvifEngine::runSearch(int waitMs, int maxCameras, const OnvifLogin &login, int parallel)
{
    // The predicate lets the discovery wait end early once the engine is being destroyed.
    OnvifSearchResult found = searchOnvif(waitMs, [this] { return m_stop.load(); });
    if (found.error.isEmpty()) {
        // A negative maxCameras counts as 0 and empties the list; with maxCameras 2 and 5 answers,
        // only the first 2 are kept.
        if (found.cameras.size() > std::size_t(std::max(maxCameras, 0)))
            found.cameras.resize(std::size_t(std::max(maxCameras, 0)));
        const QList<ProbeMatch> cameras(found.cameras.begin(), found.cameras.end());
        emit camerasFound(cameras);
        // The index i is the camera's position in the list camerasFound carried, so the receiver
        // can match each cameraRead to the camera it listed.
        runSideBySide(int(cameras.size()), parallel, [&](int i) {
            OnvifCameraDetails details;
            if (m_stop)
                details.error = OnvifError::of(OnvifError::Kind::Stopped);
            else
                details = readCameraDetails(cameras[i].xaddr, login);
            emit cameraRead(i, details);
        });
    }
    // m_busy is cleared before the last signal, so a receiver of searchFinished already sees
    // isBusy() false; begin() then only has to join a thread that is returning.
    m_busy = false;
    emit searchFinished(found.error);
}

void OnvifEngine::runBatch(const QStringList &xaddrs, const OnvifBatchJob &job)
{
    runSideBySide(int(xaddrs.size()), job.parallel,
                  [&](int i) { emit cameraEnded(runCamera(i, xaddrs[i], job)); });
    m_busy = false;
    emit batchFinished();
}

OnvifCameraEnd OnvifEngine::runCamera(int camera, const QString &xaddr, const OnvifBatchJob &job)
{
    OnvifCameraEnd end;
    end.camera = camera;
    end.action = job.action;
    if (m_stop) {
        end.error = OnvifError::of(OnvifError::Kind::Stopped);
        return end;
    }
    emit cameraEvent({camera, OnvifCameraEvent::Phase::Connecting, -1, QString()});
    if (job.action == OnvifAction::Upgrade) {
        const OnvifUpgradeResult r = upgradeCamera(
            xaddr, job.login, job.upgrade,
            [&](const OnvifUpgradeEvent &e) {
                OnvifCameraEvent event{camera, OnvifCameraEvent::Phase::Connected, e.percent, e.firmware};
                switch (e.kind) {
                case OnvifUpgradeEvent::Kind::Connected: event.phase = OnvifCameraEvent::Phase::Connected; break;
                case OnvifUpgradeEvent::Kind::Uploading: event.phase = OnvifCameraEvent::Phase::Uploading; break;
                case OnvifUpgradeEvent::Kind::Waiting: event.phase = OnvifCameraEvent::Phase::Waiting; break;
                }
                emit cameraEvent(event);
            },
            m_stop);
        end.error = r.error;
        end.firmwareBefore = r.firmwareBefore;
        end.firmwareAfter = r.firmwareAfter;
        end.seconds = r.seconds;
        return end;
    }
    QElapsedTimer clock;
    clock.start();
    OnvifDevice device(xaddr, job.login, job.upgrade.limits);
    // The clock is synchronised first; if that fails, its error ends the camera and no command is
    // sent. Only HardFactoryDefault passes true, so SoftFactoryDefault asks for the soft reset.
    if (!(end.error = device.syncClock()))
        end.error = job.action == OnvifAction::Reboot
            ? device.reboot()
            : device.factoryDefault(job.action == OnvifAction::HardFactoryDefault);
    // The seconds include the clock synchronisation, since the timer started before it.
    end.seconds = clock.elapsed() / 1000.0;
    return end;
}

} // namespace brevik::onvif
