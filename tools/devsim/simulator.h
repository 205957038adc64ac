// Plays every configured device: one reactor thread accepts connections and answers
// broadcasts; each accepted command connection gets a thread of its own.
#pragma once

#include "config.h"
#include "device.h"
#include "onvifcamera.h"

#include <netinet/in.h>

#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace devsim {

class Simulator {
public:
    Simulator(SimConfig config, std::string stateDir);
    ~Simulator();

    // Binds every device that can bind and starts serving; false only when discovery cannot.
    bool start(std::string &error);
    // Cuts every connection, joins every thread and writes the final state.
    void stop();
    // A wait that ends early when the simulator stops; false then.
    bool sleepFor(int ms);
    bool stopping() const { return m_stopping; }
    // Lines appended to this file while the simulator runs plug devices in and out:
    // "plug NAME" or "unplug NAME", one per line, each carried out once and in order.
    // Before start().
    void setControlFile(std::string path) { m_controlPath = std::move(path); }

private:
    void reactorLoop();
    void handleDatagram();
    void answerSearch(const sockaddr_in &from, uint32_t destination, uint32_t sequence);
    void answerAddressChange(const sockaddr_in &from, const brevik::sdk::Frame &frame);
    void bindDevice(Device &device);
    void acceptCommand(Device &device);
    void acceptProgress(Device &device);
    void reapWorkers(bool all);
    void readControl();
    void applyControl(const std::string &line);
    void rejectControl(const std::string &what);
    void saveControlState() const;

    std::vector<std::unique_ptr<Device>> m_devices;
    std::string m_controlPath;
    uint64_t m_controlOffset = 0;  // bytes of the control file carried out so far
    int m_controlApplied = 0;
    int m_controlRejectedCount = 0;
    std::vector<std::string> m_controlRejected;
    const std::string m_stateDir;
    OnvifCameras m_cameras;
    brevik::sdk::Fd m_discovery;
    brevik::sdk::Fd m_wakeRead, m_wakeWrite;
    std::thread m_reactor;
    std::atomic<bool> m_stopping{false};
    std::mutex m_sleepMutex;
    std::condition_variable m_sleepCv;

    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex m_workersMutex;
    std::list<Worker> m_workers;
};

// Serves one accepted command connection until it closes or the simulator stops.
void serveConnection(Simulator &sim, Device &device, brevik::sdk::Fd fd);

} // namespace devsim
