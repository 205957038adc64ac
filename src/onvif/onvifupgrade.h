// Firmware upgrade of one ONVIF camera over HTTP: StartFirmwareUpgrade, its UploadDelay,
// the streamed POST to UploadUri, then the wait for the camera to come back. The engine
// reports phases as events; texts are made at the edge.
#pragma once

#include "onvif/onvifdevice.h"

#include <atomic>
#include <functional>

namespace brevik::onvif {

struct OnvifUpgradeOptions {
    QString file;
    int rebootWaitSecs = 120;    // beyond the camera's ExpectedDownTime
    int pollIntervalMs = 1000;   // between checks while waiting for the camera
    int uploadStallMs = 120000;  // an upload that moves nothing this long ends
    HttpLimits limits;
};

struct OnvifUpgradeEvent {
    enum class Kind {
        Connected, // the camera answered with its firmware
        Uploading, // percent of the file sent
        Waiting,   // the file is in; waiting for the camera to restart and answer
    };
    Kind kind = Kind::Connected;
    int percent = -1;
    QString firmware; // Connected: the version it runs
};

struct OnvifUpgradeResult {
    OnvifError error; // none when it succeeded
    QString firmwareBefore, firmwareAfter;
    double seconds = 0;
};

// Blocks until the camera is upgraded, failed or stop turned true. onEvent runs on this
// thread.
OnvifUpgradeResult upgradeCamera(const QString &xaddr, const OnvifLogin &login,
                                 const OnvifUpgradeOptions &options,
                                 const std::function<void(const OnvifUpgradeEvent &)> &onEvent,
                                 const std::atomic<bool> &stop);

// Runs job(0 .. count-1) on at most `parallel` threads at once and returns when all have
// ended.
void runSideBySide(int count, int parallel, const std::function<void(int)> &job);

} // namespace brevik::onvif
