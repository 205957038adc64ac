// Simulated ONVIF cameras: a WS-Discovery responder shared by all of them (on the port of
// BREVIK_WSD_ADDRESS, else 3702, also joined to the multicast group) and, per camera, the
// device service over HTTP on its own address with WS-Security or HTTP Digest, the HTTP
// firmware upgrade and per-camera faults. The HTTP side is deliberately small: it serves
// one request per connection, which is all the client needs.
#pragma once

#include "config.h"

#include "sdk/netio.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace devsim {

class OnvifCamera;

class OnvifCameras {
public:
    OnvifCameras(std::vector<OnvifCameraConfig> cameras, std::string stateDir);
    ~OnvifCameras();
    // wakeFd: the simulator's wake pipe; every thread here ends once it is readable.
    bool start(int wakeFd, std::string &error);
    // Joins the threads: the wake pipe must have been written first.
    void stop();

private:
    void discoveryLoop();

    std::vector<std::unique_ptr<OnvifCamera>> m_cameras;
    brevik::sdk::Fd m_discovery;
    int m_wakeFd = -1;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
};

} // namespace devsim
