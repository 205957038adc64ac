/*
 * Loads the device simulator's JSON configuration into a SimConfig and checks it. loadConfig reads
 * the file, then hands each entry of "devices" and "onvif" to readDevice or readCamera, which use
 * a Reader to pull typed fields. A single error string is shared by reference: Reader keeps only
 * the first message, so reading goes on after a bad field and the first problem is the one
 * reported. After the field reads, each entry gets checks that span fields, and loadConfig then
 * enforces unique names across devices and cameras and unique MACs across devices.
 */
#include "config.h"

#include "sdk/netio.h"
#include "sdk/protocol.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

namespace devsim {

using brevik::sdk::parseIpv4;

// Simulated devices never take an address of a real network: loopback, or the documentation
// ranges (192.0.2.0/24, 198.51.100.0/24, 203.0.113.0/24) that tests give the interfaces of
// a network namespace of their own.
static bool simulatedAddress(uint32_t networkOrder)
{
    const uint32_t a = ntohl(networkOrder);
    return (a >> 24) == 127 || (a >> 8) == 0xC00002 || (a >> 8) == 0xC63364 || (a >> 8) == 0xCB0071;
}

namespace {

struct Reader {
    const Json::Value &obj;
    std::string where;
    // Shared with the caller and with other Readers, so every reader in one load writes to the
    // same message.
    std::string &error;

    bool fail(const std::string &key, const char *what)
    {
        // Only the first failure is recorded; later calls leave the message as it is but still
        // return false.
        if (error.empty())
            error = where + ": \"" + key + "\" " + what;
        return false;
    }
    void text(const char *key, std::string &dst)
    {
        const Json::Value &v = obj[key];
        // A missing or null key leaves dst at its default, which is how every field stays
        // optional.
        if (v.isNull())
            return;
        if (!v.isString())
            fail(key, "must be a string");
        else
            dst = v.asString();
    }
    template <typename T>
    void integer(const char *key, T &dst, int64_t lo, int64_t hi)
    {
        const Json::Value &v = obj[key];
        if (v.isNull())
            return;
        int64_t n = 0;
        if (v.isInt64()) {
            n = v.asInt64();
        } else if (v.isString()) { // addresses read better in hex: "0x349E0000"
            char *end = nullptr;
            std::string s = v.asString();
            // Base 0 accepts decimal, 0x hex and leading-zero octal: "0x10" gives 16. Text left
            // over after the number, or an empty string, fails.
            n = std::strtoll(s.c_str(), &end, 0);
            if (s.empty() || *end)
                return void(fail(key, "must be a number"));
        } else {
            return void(fail(key, "must be a number"));
        }
        if (n < lo || n > hi)
            return void(fail(key, "is out of range"));
        // The narrowing cast is done only after the range check, so T receives values inside [lo,
        // hi].
        dst = T(n);
    }
    void flag(const char *key, bool &dst)
    {
        const Json::Value &v = obj[key];
        if (v.isNull())
            return;
        if (!v.isBool())
            fail(key, "must be true or false");
        else
            dst = v.asBool();
    }
};

void readFaults(const Json::Value &obj, const std::string &where, FaultConfig &f, std::string &error)
{
    // An absent "faults" key leaves the defaults in place and is not an error.
    if (obj.isNull())
        return;
    if (!obj.isObject()) {
        error = where + ": \"faults\" must be an object";
        return;
    }
    Reader r{obj, where + " faults", error};
    r.integer("loginError", f.loginError, INT32_MIN, INT32_MAX);
    r.integer("dropUploadAfter", f.dropUploadAfter, 0, INT64_MAX);
    r.integer("upgradeResult", f.upgradeResult, INT32_MIN, INT32_MAX);
    r.integer("startUpgradeError", f.startUpgradeError, INT32_MIN, INT32_MAX);
    r.flag("noProgressPort", f.noProgressPort);
    r.flag("noBurnPercent", f.noBurnPercent);
    r.integer("replyDelayMs", f.replyDelayMs, 0, 600000);
    r.text("configImport", f.configImport);
    r.text("ipChange", f.ipChange);
    r.integer("producerInfoRet", f.producerInfoRet, INT32_MIN, INT32_MAX);
    if (obj.isMember("producerInfoText")) {
        std::string text;
        r.text("producerInfoText", text);
        // When the key is present the field is always assigned: a null value gives an empty
        // string, and a non-string also records an error.
        f.producerInfoText = text;
    }
    r.text("oemWrite", f.oemWrite);
    static const std::set<std::string> oemWrites{"ok", "keepOld", "noReread"};
    // These set checks run whether or not the key was given, so the values left over from
    // FaultConfig also have to be in the sets.
    if (!oemWrites.count(f.oemWrite))
        r.fail("oemWrite", "must be ok, keepOld or noReread");
    static const std::set<std::string> imports{"ok", "needReboot", "refuse", "none"};
    static const std::set<std::string> changes{"ok", "needReboot", "refuse", "silent", "ignore"};
    if (!imports.count(f.configImport))
        r.fail("configImport", "must be ok, needReboot, refuse or none");
    if (!changes.count(f.ipChange))
        r.fail("ipChange", "must be ok, needReboot, refuse, silent or ignore");
    // 0, 514 and anything from -3 down pass; -1, -2 and positive values other than 514 fail.
    if (f.upgradeResult != 0 && f.upgradeResult != 514 && f.upgradeResult > -3)
        r.fail("upgradeResult", "must be 514 or a result code below -2");
    const Json::Value &silent = obj["silent"];
    if (!silent.isNull()) {
        if (!silent.isArray())
            return void(r.fail("silent", "must be a list of request names"));
        for (const auto &s : silent) {
            if (!s.isString())
                return void(r.fail("silent", "must be a list of request names"));
            f.silent.insert(s.asString());
        }
    }
}

// Returns false with error set on the first problem; d may be partly filled.
bool readDevice(const Json::Value &obj, std::size_t index, DeviceConfig &d, std::string &error)
{
    std::string where = "device " + std::to_string(index + 1);
    if (!obj.isObject()) {
        error = where + ": must be an object";
        return false;
    }
    Reader r{obj, where, error};
    r.text("name", d.name);
    if (!d.name.empty())
        r.where = where = "device \"" + d.name + "\"";
    r.text("ip", d.ip);
    r.text("mask", d.mask);
    r.text("gateway", d.gateway);
    r.text("mac", d.mac);
    r.text("serial", d.serial);
    r.integer("deviceType", d.deviceType, INT32_MIN, INT32_MAX);
    r.text("version", d.version);
    r.text("buildDate", d.buildDate);
    r.text("hardware", d.hardware);
    r.text("vendor", d.vendor);
    r.integer("logoStart", d.logoStart, 0, UINT32_MAX);
    r.integer("logoEnd", d.logoEnd, 0, UINT32_MAX);
    r.text("logoFs", d.logoFs);
    r.flag("appLinkIos", d.appLinkIos);
    if (obj.isMember("oemId")) {
        std::string oem;
        r.text("oemId", oem);
        if (!obj["oemId"].isNull())
            d.oemId = oem;
    }
    r.flag("showH265X", d.showH265X);
    r.integer("port", d.port, 1, 65535);
    r.integer("httpPort", d.httpPort, 0, 65535);
    r.integer("burnMs", d.burnMs, 0, 3600000);
    r.integer("burnStep", d.burnStep, 1, 100);
    r.integer("rebootMs", d.rebootMs, 0, 3600000);
    r.flag("keepUploads", d.keepUploads);
    r.flag("plugged", d.plugged);
    const Json::Value &users = obj["users"];
    if (users.isNull()) {
        // No "users" key gives one default admin with an empty password.
        d.users.push_back(UserConfig{"admin", "", false, false});
    } else if (!users.isArray()) {
        r.fail("users", "must be a list");
    } else {
        for (const auto &u : users) {
            if (!u.isObject())
                return r.fail("users", "must hold objects");
            UserConfig uc;
            Reader ur{u, where + " user", error};
            ur.text("name", uc.name);
            ur.text("password", uc.password);
            ur.flag("locked", uc.locked);
            ur.flag("blacklisted", uc.blacklisted);
            d.users.push_back(uc);
        }
    }
    readFaults(obj["faults"], where, d.faults, error);
    // Checks of types and ranges come first; the rules that span fields below run only when those
    // reads succeeded.
    if (!error.empty())
        return false;
    uint32_t a = 0;
    // The name is used as a file name: empty names, names with a slash and names starting with a
    // dot are rejected, and the empty check comes first so reading d.name[0] is valid.
    if (d.name.empty() || d.name.find('/') != std::string::npos || d.name[0] == '.')
        return r.fail("name", "must be a plain, non-empty file name");
    if (!parseIpv4(d.ip.c_str(), a) || !simulatedAddress(a))
        return r.fail("ip", "must be a loopback address 127.x.y.z or a documentation address "
                            "(192.0.2.x, 198.51.100.x, 203.0.113.x)");
    // The parsed mask and gateway values are discarded; only whether they parse counts.
    if (!parseIpv4(d.mask.c_str(), a) || !parseIpv4(d.gateway.c_str(), a))
        return r.fail("mask", "and \"gateway\" must be IPv4 addresses");
    // Only the length is checked, 17 characters as in 00:11:22:33:44:55.
    if (d.mac.size() != 17)
        return r.fail("mac", "must look like 00:11:22:33:44:55");
    return true;
}

bool readCamera(const Json::Value &obj, std::size_t index, OnvifCameraConfig &c, std::string &error)
{
    std::string where = "onvif camera " + std::to_string(index + 1);
    if (!obj.isObject()) {
        error = where + ": must be an object";
        return false;
    }
    Reader r{obj, where, error};
    r.text("name", c.name);
    if (!c.name.empty())
        r.where = where = "onvif camera \"" + c.name + "\"";
    r.text("ip", c.ip);
    r.integer("port", c.port, 1, 65535);
    for (auto [key, dst] : {std::pair{"endpoint", &c.endpoint}, {"manufacturer", &c.manufacturer},
                            {"model", &c.model}, {"firmware", &c.firmware}, {"firmwareAfter", &c.firmwareAfter},
                            {"serial", &c.serial}, {"hardwareId", &c.hardwareId}, {"mac", &c.mac},
                            {"scopeName", &c.scopeName}, {"scopeHardware", &c.scopeHardware},
                            {"user", &c.user}, {"password", &c.password}, {"auth", &c.auth},
                            {"digestAlgorithm", &c.digestAlgorithm}})
        r.text(key, *dst);
    // Allows a clock offset of up to about 100 years either side, in seconds.
    r.integer("clockOffset", c.clockOffset, -100LL * 365 * 86400, 100LL * 365 * 86400);
    r.integer("uploadDelay", c.uploadDelay, 0, 3600);
    r.integer("expectedDownTime", c.expectedDownTime, 0, 3600);
    r.integer("oldAnswerMs", c.oldAnswerMs, 0, 3600000);
    r.integer("downMs", c.downMs, 0, 3600000);
    r.integer("rebootMs", c.rebootMs, 0, 3600000);
    const Json::Value &faults = obj["faults"];
    if (!faults.isNull()) {
        Reader f{faults, where + " faults", error};
        f.integer("refuseUpload", c.refuseUpload, 0, 599);
        f.flag("neverBack", c.neverBack);
        f.flag("noHttpUpgrade", c.noHttpUpgrade);
        f.flag("slowFlash", c.slowFlash);
    }
    if (!error.empty())
        return false;
    uint32_t a = 0;
    if (c.name.empty() || c.name.find('/') != std::string::npos || c.name[0] == '.')
        return r.fail("name", "must be a plain, non-empty file name");
    if (!parseIpv4(c.ip.c_str(), a) || !simulatedAddress(a))
        return r.fail("ip", "must be a loopback or documentation address");
    if (c.auth != "wsse" && c.auth != "digest")
        return r.fail("auth", "must be wsse or digest");
    if (c.digestAlgorithm != "MD5" && c.digestAlgorithm != "SHA-256")
        return r.fail("digestAlgorithm", "must be MD5 or SHA-256");
    if (c.endpoint.empty())
        c.endpoint = "urn:devsim:camera:" + c.name;
    if (c.firmwareAfter.empty())
        c.firmwareAfter = c.firmware + ".1";
    return true;
}

} // namespace

// Appends to out without clearing it; on failure, entries read before the failing one are already
// in out.
bool loadConfig(const std::string &path, SimConfig &out, std::string &error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    auto root = brevik::sdk::parseJsonObject(text.str());
    // The root has to be a JSON object holding a "devices" array; anything else fails before any
    // entry is read.
    if (!root || !(*root)["devices"].isArray()) {
        error = path + ": expected a JSON object with a \"devices\" list";
        return false;
    }
    const Json::Value &devices = (*root)["devices"];
    // names is shared by devices and cameras, so a camera cannot reuse a device's name; MACs are
    // tracked for devices only.
    std::set<std::string> names, macs;
    for (Json::ArrayIndex i = 0; i < devices.size(); ++i) {
        DeviceConfig d;
        if (!readDevice(devices[i], i, d, error))
            return false;
        if (!names.insert(d.name).second || !macs.insert(d.mac).second) {
            error = "device \"" + d.name + "\": name and MAC must be unique";
            return false;
        }
        out.devices.push_back(std::move(d));
    }
    const Json::Value &cameras = (*root)["onvif"];
    // A missing "onvif" is null, whose size is 0, so the camera loop is skipped.
    if (!cameras.isNull() && !cameras.isArray()) {
        error = path + ": \"onvif\" must be a list of cameras";
        return false;
    }
    for (Json::ArrayIndex i = 0; i < cameras.size(); ++i) {
        OnvifCameraConfig c;
        if (!readCamera(cameras[i], i, c, error))
            return false;
        if (!names.insert(c.name).second) {
            error = "onvif camera \"" + c.name + "\": name must be unique";
            return false;
        }
        out.onvif.push_back(std::move(c));
    }
    return true;
}

} // namespace devsim
