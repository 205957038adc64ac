/*
 * Holds one simulated device's changing state behind one mutex and answers the requests its
 * command connections pass to it. That state covers its address, plug and listener status,
 * sessions, OEM ID, ShowH265X flag, and its upgrade, import and address-request records. Most
 * methods that change counters or records call saveStateLocked while still holding the lock. That
 * rewrites <stateDir>/<name>.json, so a tool watching the file sees every change. Uploads and
 * imported configurations are written as numbered files under <stateDir>/<name>/. Listeners,
 * command sockets and progress clients are tracked so that unplug, readdress and reboot can cut
 * them all at once.
 */
#include "device.h"
#include "oem.h"

#include "sdk/frame.h"
#include "sdk/protocol.h"
#include "sdk/records.h"
#include "sdk/sdk.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace devsim {

using namespace brevik::sdk;
namespace fs = std::filesystem;

// Wall-clock milliseconds, used for state timestamps and the reboot window.
int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

static uint32_t addr(const std::string &text)
{
    uint32_t a = 0;
    parseIpv4(text.c_str(), a);
    return a;
}

// Session ids start at 0x100 plus the low 16 bits of the MAC's hash, moved into the upper half.
// Example: low hash bits 0x0002 give a first session of 0x20100. Failure to create the per-device
// folder is ignored here.
Device::Device(DeviceConfig config, std::string stateDir)
    : m_cfg(std::move(config)), m_stateDir(std::move(stateDir)),
      m_ip(addr(m_cfg.ip)), m_mask(addr(m_cfg.mask)), m_gateway(addr(m_cfg.gateway)), m_plugged(m_cfg.plugged),
      m_nextSession(0x100 + uint32_t(std::hash<std::string>{}(m_cfg.mac) & 0xFFFF) * 0x10000),
      m_oemId(m_cfg.oemId), m_showH265X(m_cfg.showH265X)
{
    std::error_code ec;
    fs::create_directories(fs::path(m_stateDir) / m_cfg.name, ec);
}

uint32_t Device::ip() const
{
    std::lock_guard g(m_mutex);
    return m_ip;
}

bool Device::reachedBy(uint32_t destination) const
{
    // Addresses in network byte order, as the sockets hold them.
    const uint32_t host = ntohl(destination);
    if (host == INADDR_BROADCAST || (host >> 24) == 127 || host == INADDR_ANY)
        return true;
    std::lock_guard g(m_mutex);
    return destination == m_ip || destination == ((m_ip & m_mask) | ~m_mask);
}

std::string Device::ipText() const
{
    return ipv4Text(ip());
}

// On failure, why names the address, the port and the errno text, and an invalid Fd is returned.
static Fd listenOn(uint32_t ip, uint16_t port, std::string &why)
{
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    int one = 1;
    setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = ip;
    if (::bind(fd.get(), reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0
        || ::listen(fd.get(), 64) != 0) {
        why = ipv4Text(ip) + ":" + std::to_string(port) + ": " + std::strerror(errno);
        return Fd();
    }
    return fd;
}

// The command port must bind, and so must the shared progress port unless noProgressPort is set.
// If the progress port fails, the command listener is dropped as well, so the device ends up
// listening on both or on neither. The resulting bound flag is saved either way.
bool Device::bindListeners(std::string &why)
{
    std::lock_guard g(m_mutex);
    m_command = listenOn(m_ip, m_cfg.port, why);
    if (m_command.valid() && !m_cfg.faults.noProgressPort) {
        m_progress = listenOn(m_ip, kProgressPort, why);
        if (!m_progress.valid())
            m_command.reset();
    }
    m_bound = m_command.valid();
    saveStateLocked();
    return m_bound;
}

void Device::closeListeners()
{
    std::lock_guard g(m_mutex);
    m_command.reset();
    m_progress.reset();
    m_bound = false;
}

// Listeners are closed and connections cut before the address changes, and all sessions are
// forgotten, so clients must reconnect and log in again. This method does not bind new listeners.
void Device::readdress(uint32_t ip, uint32_t mask, uint32_t gateway, int mode, const std::string &answer)
{
    closeListeners();
    cutConnections();
    {
        std::lock_guard g(m_mutex);
        m_ip = ip;
        m_mask = mask;
        m_gateway = gateway;
        m_sessions.clear();
    }
    recordAddressRequest(mode, ip, answer);
}

// Every address request is logged with a timestamp and its answer text, whatever the outcome.
void Device::recordAddressRequest(int mode, uint32_t ip, const std::string &answer)
{
    std::lock_guard g(m_mutex);
    Json::Value r(Json::objectValue);
    r["time"] = Json::Int64(nowMs());
    r["mode"] = mode;
    r["ip"] = ipv4Text(ip);
    r["answer"] = answer;
    m_addressRequests.append(r);
    saveStateLocked();
}

// Command sockets are tracked by descriptor only, so cutConnections can reach them; the
// connections themselves own them.
void Device::attach(int fd)
{
    std::lock_guard g(m_mutex);
    m_connections.insert(fd);
}

void Device::detach(int fd)
{
    std::lock_guard g(m_mutex);
    m_connections.erase(fd);
}

// shutdown is used rather than close because the owners still hold these descriptors; their
// pending reads end with the hang-up.
void Device::cutConnections()
{
    std::lock_guard g(m_mutex);
    for (int fd : m_connections)
        ::shutdown(fd, SHUT_RDWR);
    // The reactor polls these descriptors and closes them when it sees the hang-up.
    for (const auto &[fd, owner] : m_progressClients)
        ::shutdown(fd, SHUT_RDWR);
}

// True until m_rebootUntil, which reboot sets to now plus rebootMs. With rebootMs 0 this is
// already false when reboot returns.
bool Device::rebooting() const
{
    std::lock_guard g(m_mutex);
    return nowMs() < m_rebootUntil;
}

bool Device::plugged() const
{
    std::lock_guard g(m_mutex);
    return m_plugged;
}

// Calling it again while unplugged returns early without counting anything. Sessions are cleared
// under the lock; listeners and connections are cut after it is released, and then the state is
// saved.
void Device::unplug()
{
    {
        std::lock_guard g(m_mutex);
        if (!m_plugged)
            return;
        m_plugged = false;
        ++m_unplugs;
        m_sessions.clear();
    }
    closeListeners();
    cutConnections();
    saveState();
}

// Like unplug, a repeat call does nothing. A plug-in is counted and timestamped even if binding
// then fails, which leaves the device plugged but unbound.
bool Device::plugIn(std::string &why)
{
    {
        std::lock_guard g(m_mutex);
        if (m_plugged)
            return true;
        m_plugged = true;
        ++m_plugIns;
        m_plugTimes.append(Json::Int64(nowMs()));
    }
    return bindListeners(why);
}

// The device takes ownership of each progress client's descriptor, keyed by its number.
void Device::addProgressClient(Fd fd)
{
    std::lock_guard g(m_mutex);
    int key = fd.get();
    m_progressClients[key] = std::move(fd);
}

// Returns a copy of the descriptors, so a caller can poll them without holding the lock.
std::vector<int> Device::progressClients() const
{
    std::lock_guard g(m_mutex);
    std::vector<int> out;
    for (const auto &[fd, owner] : m_progressClients)
        out.push_back(fd);
    return out;
}

void Device::dropProgressClient(int fd)
{
    std::lock_guard g(m_mutex);
    m_progressClients.erase(fd);
}

// The frame is encoded before the lock is taken. A client whose send is short or refused is shut
// down.
void Device::broadcastProgress(int ret)
{
    std::string frame = encodeFrame(kMsgUpgradeProgress, 0, 0, progressBody(ret));
    std::lock_guard g(m_mutex);
    for (const auto &[fd, owner] : m_progressClients) {
        // A client that does not keep up loses its connection, never the device its pace.
        ssize_t n = ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n != ssize_t(frame.size()))
            ::shutdown(fd, SHUT_RDWR);
    }
}

// The discovery reply, built from the current address and the configuration.
Json::Value Device::searchAnswer() const
{
    std::lock_guard g(m_mutex);
    Json::Value a(Json::objectValue);
    a["Ret"] = kRetOk;
    a["HostName"] = m_cfg.name;
    a["HostIP"] = ipv4Text(m_ip);
    a["Submask"] = ipv4Text(m_mask);
    a["GateWay"] = ipv4Text(m_gateway);
    a["TCPPort"] = m_cfg.port;
    a["HttpPort"] = m_cfg.httpPort;
    a["MAC"] = m_cfg.mac;
    a["SN"] = m_cfg.serial;
    a["DeviceType"] = m_cfg.deviceType;
    a["SoftWareVersion"] = m_cfg.version;
    a["BuildDate"] = m_cfg.buildDate;
    return a;
}

static Json::Value ret(int code)
{
    Json::Value v(Json::objectValue);
    v["Ret"] = code;
    return v;
}

// Checks run in this order, and the first one that fails decides the code: loginError fault,
// unknown user, blacklisted, locked, wrong password. If several users share a name, the last one
// listed is used. Refused logins are counted and saved as well.
Json::Value Device::login(const Json::Value &request, uint32_t &session)
{
    const std::string user = jsonString(request, "UserName");
    const std::string password = jsonString(request, "PassWord");
    int code = kRetOk;
    const UserConfig *match = nullptr;
    for (const auto &u : m_cfg.users)
        if (u.name == user)
            match = &u;
    if (m_cfg.faults.loginError != 0)
        code = m_cfg.faults.loginError;
    else if (!match)
        code = SDK_ERR_USER_NOT_EXIST;
    else if (match->blacklisted)
        code = SDK_ERR_USER_BLACKLIST;
    else if (match->locked)
        code = SDK_ERR_USER_LOCKED;
    else if (match->password != password)
        code = SDK_ERR_PASSWORD;

    std::lock_guard g(m_mutex);
    if (code != kRetOk) {
        ++m_loginsRefused;
        saveStateLocked();
        return ret(code);
    }
    // Ids go up by one per successful login and are not reused during a run.
    session = m_nextSession++;
    m_sessions.insert(session);
    ++m_loginsTotal;
    saveStateLocked();
    Json::Value a = ret(kRetOk);
    a["SessionID"] = Json::UInt(session);
    a["SoftWareVersion"] = m_cfg.version;
    a["BuildDate"] = m_cfg.buildDate;
    a["SerialNo"] = m_cfg.serial;
    a["DeviceType"] = m_cfg.deviceType;
    a["HardWare"] = m_cfg.hardware;
    return a;
}

// A logout is counted only if the session was still live; the state is saved either way.
void Device::logout(uint32_t session)
{
    std::lock_guard g(m_mutex);
    if (m_sessions.erase(session))
        ++m_logouts;
    saveStateLocked();
}

void Device::sessionLost(uint32_t session)
{
    std::lock_guard g(m_mutex);
    if (m_sessions.erase(session))
        saveStateLocked();
}

bool Device::hasSession(uint32_t session) const
{
    std::lock_guard g(m_mutex);
    return m_sessions.count(session) > 0;
}

// Binary answers are fixed-size structs, zero-filled first, so unused text and padding go out as
// zeros. Addresses are copied byte for byte as stored. Unknown commands answer not supported and
// leave binary empty.
Json::Value Device::getConfig(int command, std::string &binary) const
{
    std::lock_guard g(m_mutex);
    switch (command) {
    case SDK_CFG_NET: {
        SDK_NET_SETTINGS n;
        std::memset(&n, 0, sizeof n);
        copyText(n.hostName, sizeof n.hostName, m_cfg.name);
        std::memcpy(n.hostIp, &m_ip, 4);
        std::memcpy(n.subnetMask, &m_mask, 4);
        std::memcpy(n.gateway, &m_gateway, 4);
        n.ports[0] = m_cfg.httpPort;
        n.ports[1] = m_cfg.port;
        copyText(n.mac, sizeof n.mac, m_cfg.mac);
        binary.assign(reinterpret_cast<const char *>(&n), sizeof n);
        return ret(kRetOk);
    }
    case SDK_CFG_LOGO_UPGRADE: {
        LogoUpgradeInfo l;
        std::memset(&l, 0, sizeof l);
        copyText(l.hardwareName, sizeof l.hardwareName, m_cfg.hardware);
        copyText(l.vendorName, sizeof l.vendorName, m_cfg.vendor);
        l.logoAreaStart = m_cfg.logoStart;
        l.logoAreaEnd = m_cfg.logoEnd;
        copyText(l.logoFsType, sizeof l.logoFsType, m_cfg.logoFs);
        binary.assign(reinterpret_cast<const char *>(&l), sizeof l);
        return ret(kRetOk);
    }
    case SDK_CFG_APP_LINK: {
        AppLinkInfo a;
        std::memset(&a, 0, sizeof a);
        a.supportIos = m_cfg.appLinkIos ? 1 : 0;
        a.supportAndroid = 1;
        binary.assign(reinterpret_cast<const char *>(&a), sizeof a);
        return ret(kRetOk);
    }
    default:
        return ret(SDK_ERR_NOT_SUPPORTED);
    }
}

Json::Value Device::setConfig(int command, std::string_view bytes)
{
    std::lock_guard g(m_mutex);
    // A reset needs a non-empty body but does not read it. It restores ShowH265X from the
    // configuration and leaves the OEM ID as it is.
    if (command == SDK_CFG_RESET) {
        if (bytes.empty())
            return ret(SDK_ERR_INVALID_PARAM);
        ++m_resets;
        m_showH265X = m_cfg.showH265X;
        saveStateLocked();
        return ret(kRetOk);
    }
    if (command == SDK_CFG_IMPORT) {
        // The configImport fault decides the outcome. "none" gives a null answer, so no reply goes
        // out; "refuse" refuses before anything is stored. Any other value stores the bytes and
        // answers need-reboot for "needReboot" and Ok otherwise.
        const std::string &mode = m_cfg.faults.configImport;
        if (mode == "none")
            return Json::Value();
        if (mode == "refuse")
            return ret(SDK_ERR_REFUSED);
        // Imports and uploads share m_fileCounter, so their numbered files never collide.
        fs::path file = fs::path(m_stateDir) / m_cfg.name / ("config-" + std::to_string(++m_fileCounter) + ".bin");
        std::ofstream out(file, std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        if (!out)
            return ret(SDK_ERR_REFUSED);
        Json::Value rec(Json::objectValue);
        rec["path"] = file.string();
        rec["size"] = Json::UInt64(bytes.size());
        m_imports.append(rec);
        saveStateLocked();
        return ret(mode == "needReboot" ? SDK_ERR_NEED_REBOOT : kRetOk);
    }
    return ret(SDK_ERR_NOT_SUPPORTED);
}

Json::Value Device::getJson(const std::string &name) const
{
    std::lock_guard g(m_mutex);
    if (name == "ProducerInfo") {
        if (m_producerReadsSilenced)
            return Json::Value();
        // A producerInfoRet fault overrides the code. Otherwise the code is Ok when an OEM ID is
        // set and kRetNoProducerInfo when not; in the latter case OEMID goes out as an empty
        // string.
        const int code = m_cfg.faults.producerInfoRet ? m_cfg.faults.producerInfoRet
                                                      : m_oemId ? kRetOk : kRetNoProducerInfo;
        Json::Value a = ret(code);
        if (m_cfg.faults.producerInfoText)
            a["ProducerInfo"] = *m_cfg.faults.producerInfoText;
        else
            a["ProducerInfo"]["OEMID"] = m_oemId.value_or("");
        return a;
    }
    if (name == "Custom.ShowH265X") {
        Json::Value a = ret(kRetOk);
        a[name]["ShowH265X"] = m_showH265X;
        return a;
    }
    return ret(SDK_ERR_NOT_SUPPORTED);
}

Json::Value Device::setJson(const std::string &name, std::string_view text)
{
    auto doc = parseJsonObject(text);
    std::lock_guard g(m_mutex);
    Json::Value a = ret(kRetOk);
    a["Name"] = name;
    if (name == "ProducerInfo") {
        if (!doc || !(*doc)["Data"].isString())
            return ret(SDK_ERR_INVALID_PARAM);
        // The raw envelope is kept even if it does not decode. The ID is replaced only when it
        // decodes and oemWrite is not "keepOld". Each write is logged together with whether it was
        // stored.
        m_oemEnvelope.assign(text);
        const OemWrite w = readOemEnvelope(m_cfg, text);
        const bool store = w.decoded && m_cfg.faults.oemWrite != "keepOld";
        if (store)
            m_oemId = w.oemId;
        m_producerReadsSilenced = m_cfg.faults.oemWrite == "noReread";
        m_oemWrites.append(oemWriteRecord(w, text, store));
    } else if (name == "Custom.ShowH265X") {
        if (!doc || !(*doc)["ShowH265X"].isBool())
            return ret(SDK_ERR_INVALID_PARAM);
        m_showH265X = (*doc)["ShowH265X"].asBool();
        Json::Value rec(Json::objectValue);
        rec["time"] = Json::Int64(nowMs());
        rec["ShowH265X"] = m_showH265X;
        m_h265xWrites.append(rec);
    } else {
        return ret(SDK_ERR_NOT_SUPPORTED);
    }
    saveStateLocked();
    return a;
}

void Device::reboot()
{
    // cutConnections is called before this method takes the lock, because cutConnections takes the
    // same lock itself.
    cutConnections();
    std::lock_guard g(m_mutex);
    ++m_reboots;
    m_sessions.clear();
    m_rebootUntil = nowMs() + m_cfg.rebootMs;
    saveStateLocked();
}

int Device::beginUpgrade(int64_t size, const std::string &fileName, std::string &path, std::size_t &entry)
{
    std::lock_guard g(m_mutex);
    // Only one upload runs per device at a time. endUpgrade clears this flag, and the returned
    // entry is the record's index that must be passed to it.
    if (m_upgrading)
        return SDK_ERR_REFUSED;
    m_upgrading = true;
    fs::path file = fs::path(m_stateDir) / m_cfg.name / ("upgrade-" + std::to_string(++m_fileCounter) + ".bin");
    path = file.string();
    Json::Value rec(Json::objectValue);
    rec["start"] = Json::Int64(nowMs());
    rec["end"] = Json::Value();
    rec["fileName"] = fileName;
    rec["path"] = path;
    rec["size"] = Json::Int64(size);
    rec["received"] = 0;
    rec["status"] = "receiving";
    entry = m_upgrades.size();
    m_upgrades.append(rec);
    saveStateLocked();
    return kRetOk;
}

void Device::endUpgrade(std::size_t entry, int64_t received, int result, const std::string &status)
{
    std::lock_guard g(m_mutex);
    m_upgrading = false;
    // entry stays valid because m_upgrades is only ever appended to.
    Json::Value &rec = m_upgrades[Json::ArrayIndex(entry)];
    rec["end"] = Json::Int64(nowMs());
    rec["received"] = Json::Int64(received);
    rec["result"] = result;
    rec["status"] = status;
    saveStateLocked();
}

void Device::saveState()
{
    std::lock_guard g(m_mutex);
    saveStateLocked();
}

// Builds the document that saveStateLocked writes out; the caller holds the lock.
Json::Value Device::stateLocked() const
{
    Json::Value s(Json::objectValue);
    s["name"] = m_cfg.name;
    s["mac"] = m_cfg.mac;
    s["ip"] = ipv4Text(m_ip);
    s["mask"] = ipv4Text(m_mask);
    s["gateway"] = ipv4Text(m_gateway);
    s["port"] = m_cfg.port;
    s["bound"] = m_bound;
    s["plugged"] = m_plugged;
    s["plugIns"] = m_plugIns;
    s["unplugs"] = m_unplugs;
    s["plugTimes"] = m_plugTimes;
    s["logins"]["current"] = Json::UInt(m_sessions.size());
    s["logins"]["total"] = m_loginsTotal;
    s["logins"]["refused"] = m_loginsRefused;
    s["logouts"] = m_logouts;
    s["reboots"] = m_reboots;
    s["resets"] = m_resets;
    s["upgrades"] = m_upgrades;
    s["imports"] = m_imports;
    s["oemId"] = m_oemId ? Json::Value(*m_oemId) : Json::Value();
    s["oemEnvelope"] = m_oemEnvelope;
    s["oemWrites"] = m_oemWrites;
    s["showH265X"] = m_showH265X;
    s["h265xWrites"] = m_h265xWrites;
    s["addressRequests"] = m_addressRequests;
    return s;
}

void Device::saveStateLocked()
{
    // Write then rename, so a reader never sees half a file.
    fs::path final = fs::path(m_stateDir) / (m_cfg.name + ".json");
    fs::path tmp = fs::path(m_stateDir) / ("." + m_cfg.name + ".json.tmp");
    Json::StreamWriterBuilder b;
    b["indentation"] = "  ";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << Json::writeString(b, stateLocked()) << '\n';
        // If the temporary file cannot be written or the rename fails, the error is ignored and
        // the previous state file stays in place.
        if (!out)
            return;
    }
    std::error_code ec;
    fs::rename(tmp, final, ec);
}

} // namespace devsim
