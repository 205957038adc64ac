// One simulated device: its settings, its sessions and what it has been through.
#pragma once

#include "config.h"

#include "sdk/netio.h"

#include <json/json.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace devsim {

int64_t nowMs();

class Device {
public:
    Device(DeviceConfig config, std::string stateDir);
    Device(const Device &) = delete;
    Device &operator=(const Device &) = delete;

    const DeviceConfig &config() const { return m_cfg; }
    bool silent(const std::string &request) const { return m_cfg.faults.silent.count(request) > 0; }

    // Address and listening sockets. Only the simulator's reactor thread binds and accepts.
    uint32_t ip() const;
    // Whether a search sent to this destination address reaches the device: a loopback or
    // the limited broadcast, its own address, or the directed broadcast of its subnet.
    bool reachedBy(uint32_t destination) const;
    std::string ipText() const;
    bool bindListeners(std::string &why);
    void closeListeners();
    int commandListener() const { return m_command.get(); }
    int progressListener() const { return m_progress.get(); }
    // Applies a new address from a network block; cuts every connection.
    void readdress(uint32_t ip, uint32_t mask, uint32_t gateway, int mode, const std::string &answer);
    void recordAddressRequest(int mode, uint32_t ip, const std::string &answer);

    // Connections accepted for this device, cut on reboot and readdress.
    void attach(int fd);
    void detach(int fd);
    void cutConnections();
    bool rebooting() const;

    // Plugged out: no search answer, no listener, every connection cut, a burn stops.
    // Only the reactor thread plugs; anyone may ask.
    bool plugged() const;
    void unplug();
    bool plugIn(std::string &why);

    // Progress port clients: the device only writes to them.
    void addProgressClient(brevik::sdk::Fd fd);
    std::vector<int> progressClients() const;
    void dropProgressClient(int fd);
    void broadcastProgress(int ret);

    // Requests. A null result means the device stays silent.
    Json::Value searchAnswer() const;
    Json::Value login(const Json::Value &request, uint32_t &session);
    void logout(uint32_t session);
    void sessionLost(uint32_t session);
    bool hasSession(uint32_t session) const;
    Json::Value getConfig(int command, std::string &binary) const;
    Json::Value setConfig(int command, std::string_view bytes);
    Json::Value getJson(const std::string &name) const;
    Json::Value setJson(const std::string &name, std::string_view text);
    void reboot();

    // Upgrades: one at a time; each received file is kept under <state>/<name>/.
    int beginUpgrade(int64_t size, const std::string &fileName, std::string &path, std::size_t &entry);
    void endUpgrade(std::size_t entry, int64_t received, int result, const std::string &status);

    // Final state on shutdown; every change is written as it happens.
    void saveState();

private:
    void saveStateLocked();
    Json::Value stateLocked() const;

    const DeviceConfig m_cfg;
    const std::string m_stateDir;
    mutable std::mutex m_mutex;

    uint32_t m_ip = 0, m_mask = 0, m_gateway = 0;
    brevik::sdk::Fd m_command, m_progress;
    bool m_bound = false;
    std::set<int> m_connections;
    std::map<int, brevik::sdk::Fd> m_progressClients;
    int64_t m_rebootUntil = 0;
    bool m_plugged;
    int m_plugIns = 0, m_unplugs = 0;
    Json::Value m_plugTimes{Json::arrayValue};  // ms since the epoch of each plug-in

    std::set<uint32_t> m_sessions;
    uint32_t m_nextSession;
    int m_loginsTotal = 0, m_loginsRefused = 0, m_logouts = 0, m_reboots = 0, m_resets = 0;
    std::optional<std::string> m_oemId;
    std::string m_oemEnvelope;
    Json::Value m_oemWrites{Json::arrayValue};
    bool m_producerReadsSilenced = false;
    Json::Value m_h265xWrites{Json::arrayValue};
    bool m_showH265X;
    bool m_upgrading = false;
    Json::Value m_upgrades{Json::arrayValue};
    Json::Value m_imports{Json::arrayValue};
    Json::Value m_addressRequests{Json::arrayValue};
    int m_fileCounter = 0;
};

} // namespace devsim
