// The devices a simulator run plays, read from its JSON configuration file.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace devsim {

struct UserConfig {
    std::string name;
    std::string password;
    bool locked = false;
    bool blacklisted = false;
};

// Misbehaviour on demand, per device.
struct FaultConfig {
    int loginError = 0;              // non-zero: every login is refused with this code
    // Requests that get no answer at all: "login", "logout", "keepalive", "getconfig.<n>",
    // "setconfig.<n>", "getjson.<Name>", "setjson.<Name>", "reboot", "upgrade", "search", "netset".
    std::set<std::string> silent;
    int64_t dropUploadAfter = -1;    // close the upload connection after this many file bytes
    int upgradeResult = 0;           // 0: burn succeeds; 514 or a result code: it fails halfway
    int startUpgradeError = 0;       // non-zero: refuse the start of an upgrade with this code
    bool noProgressPort = false;     // nobody listens on the progress port
    bool noBurnPercent = false;      // the burn names its end only, without any percentage
    int replyDelayMs = 0;            // before every answer
    std::string configImport = "ok"; // ok | needReboot | refuse | none
    std::string ipChange = "ok";     // ok | needReboot | refuse (Ret 103) | silent (apply, no answer) | ignore
    int producerInfoRet = 0;         // non-zero: "ProducerInfo" reads answer with this "Ret"
    // set: "ProducerInfo" reads answer with this text as their "ProducerInfo" member, not
    // an object holding the OEM ID
    std::optional<std::string> producerInfoText;
    // ok | keepOld (accept the write, keep answering the old OEM ID) | noReread (store it,
    // then leave every later "ProducerInfo" read unanswered)
    std::string oemWrite = "ok";
};

struct DeviceConfig {
    std::string name;
    std::string ip;
    std::string mask = "255.0.0.0";
    std::string gateway = "127.0.0.1";
    std::string mac;
    std::string serial;              // cloud serial, may be empty
    int deviceType = 1;
    std::string version;             // may be empty
    std::string buildDate;           // "YYYY-MM-DD"
    std::string hardware;
    std::string vendor;
    uint32_t logoStart = 0;
    uint32_t logoEnd = 0;
    std::string logoFs = "cramfs";
    bool appLinkIos = false;
    std::optional<std::string> oemId;
    bool showH265X = true;
    std::vector<UserConfig> users;
    uint16_t port = 34567;
    uint16_t httpPort = 80;
    int burnMs = 1000;               // device-side burn from 0 to 100 %
    int burnStep = 10;               // percent per progress report
    int rebootMs = 0;                // unreachable for this long after a reboot
    // false: uploads are received and counted but not stored, and accepted unchecked; for
    // benchmarks that measure the transport rather than the simulator's disk.
    bool keepUploads = true;
    // false: the device starts unplugged and appears when the control file plugs it in.
    bool plugged = true;
    FaultConfig faults;
};

// A simulated ONVIF camera (device service on ip:port, discovery on the shared port).
struct OnvifCameraConfig {
    std::string name;
    std::string ip;
    uint16_t port = 8000;
    std::string endpoint;            // default urn:devsim:camera:<name>
    std::string manufacturer = "Simulated";
    std::string model = "ONVIF-CAM";
    std::string firmware = "1.0";
    std::string firmwareAfter;       // after an upgrade; default firmware + ".1"
    std::string serial;
    std::string hardwareId = "HW-1";
    std::string mac;
    std::string scopeName;           // onvif://www.onvif.org/name/<percent-encoded>
    std::string scopeHardware;
    std::string user = "admin";
    std::string password;
    std::string auth = "wsse";       // wsse | digest
    std::string digestAlgorithm = "MD5"; // MD5 | SHA-256
    int64_t clockOffset = 0;         // seconds the camera's clock is ahead
    int uploadDelay = 0;             // seconds, as StartFirmwareUpgrade says
    int expectedDownTime = 2;        // seconds, as StartFirmwareUpgrade says
    int oldAnswerMs = 300;           // still answering with the old firmware after the upload
    int downMs = 1000;               // unreachable while "flashing"
    int rebootMs = 500;              // unreachable after SystemReboot
    // Faults
    int refuseUpload = 0;            // non-zero: the upload is refused with this HTTP status
    bool neverBack = false;          // gone for good after the upload
    bool noHttpUpgrade = false;      // offers no HTTP firmware upgrade
    bool slowFlash = false;          // down for ExpectedDownTime and 3 s more
};

struct SimConfig {
    std::vector<DeviceConfig> devices;
    std::vector<OnvifCameraConfig> onvif;
};

// false with a readable reason when the file is missing, not JSON or describes an impossible LAN.
bool loadConfig(const std::string &path, SimConfig &out, std::string &error);

} // namespace devsim
