// Records exchanged with the device-access library. Every layout is fixed byte for byte:
// devices, the simulator and the tabs copy these structures with memcpy.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

// One answer to a LAN search (560 bytes).
struct SDK_SEARCH_RECORD {
    char hostName[64];
    uint8_t hostIp[4];       // first octet first
    uint8_t subnetMask[4];
    uint8_t gateway[4];
    uint8_t reserved1[160];
    int32_t ports[8];        // ports[1] is the command port
    uint8_t flag;
    char mac[32];            // "00:11:22:33:44:55"
    char cloudSerial[39];
    int32_t deviceType;
    char version[128];
    int32_t buildYear;
    int32_t buildMonth;
    int32_t buildDay;
    uint8_t reserved2[76];
};

// Network settings as read with configuration command 20 (144 bytes).
struct SDK_NET_SETTINGS {
    char hostName[64];
    uint8_t hostIp[4];
    uint8_t subnetMask[4];
    uint8_t gateway[4];
    int32_t ports[8];        // ports[1] (offset 80) is the command port
    uint8_t flag;
    char mac[32];
    uint8_t reserved[3];
};

// The 400-byte block written without login by IP conflict repair.
struct SDK_NET_CONFIG_BLOCK {
    SDK_NET_SETTINGS net;    // 0..143
    uint8_t reserved1[125];  // 144..268
    char pcMac[32];          // 269..300
    uint8_t reserved2[3];    // 301..303
    int32_t netConfigFlag;   // 304..307
    uint8_t reserved3[92];   // 308..399
};

// Login output area (832 bytes).
struct SDK_DEVICE_INFO {
    char softwareVersion[128];
    uint8_t reserved1[64];
    int32_t buildYear;       // 192
    int32_t buildMonth;      // 196
    int32_t buildDay;        // 200
    uint8_t reserved2[20];
    char loginCloudId[64];   // 224
    uint8_t reserved3[44];
    int32_t deviceType;      // 332
    char hardware[64];       // 336
    uint8_t reserved4[432];
};

// Logo flash area description, configuration command 61 (264 bytes).
struct LogoUpgradeInfo {
    uint8_t reserved[64];
    char hardwareName[64];
    char vendorName[64];
    uint32_t logoAreaStart;
    uint32_t logoAreaEnd;
    char logoFsType[64];
};

// App download link support, configuration command 186 (516 bytes).
struct AppLinkInfo {
    uint8_t supportIos;      // byte 0: non-zero when the device offers an iOS link
    uint8_t supportAndroid;
    uint8_t reserved[2];
    char iosLink[256];
    char androidLink[256];
};

#pragma pack(pop)

static_assert(sizeof(SDK_SEARCH_RECORD) == 560);
static_assert(offsetof(SDK_SEARCH_RECORD, hostIp) == 64);
static_assert(offsetof(SDK_SEARCH_RECORD, ports) == 236);
static_assert(offsetof(SDK_SEARCH_RECORD, flag) == 268);
static_assert(offsetof(SDK_SEARCH_RECORD, mac) == 269);
static_assert(offsetof(SDK_SEARCH_RECORD, cloudSerial) == 301);
static_assert(offsetof(SDK_SEARCH_RECORD, deviceType) == 340);
static_assert(offsetof(SDK_SEARCH_RECORD, version) == 344);
static_assert(offsetof(SDK_SEARCH_RECORD, buildYear) == 472);
static_assert(offsetof(SDK_SEARCH_RECORD, buildDay) == 480);

static_assert(sizeof(SDK_NET_SETTINGS) == 144);
static_assert(offsetof(SDK_NET_SETTINGS, ports) == 76);
static_assert(offsetof(SDK_NET_SETTINGS, flag) == 108);
static_assert(offsetof(SDK_NET_SETTINGS, mac) == 109);

static_assert(sizeof(SDK_NET_CONFIG_BLOCK) == 400);
static_assert(offsetof(SDK_NET_CONFIG_BLOCK, pcMac) == 269);
static_assert(offsetof(SDK_NET_CONFIG_BLOCK, netConfigFlag) == 304);

static_assert(sizeof(SDK_DEVICE_INFO) == 832);
static_assert(offsetof(SDK_DEVICE_INFO, buildYear) == 192);
static_assert(offsetof(SDK_DEVICE_INFO, loginCloudId) == 224);
static_assert(offsetof(SDK_DEVICE_INFO, deviceType) == 332);
static_assert(offsetof(SDK_DEVICE_INFO, hardware) == 336);

static_assert(sizeof(LogoUpgradeInfo) == 264);
static_assert(offsetof(LogoUpgradeInfo, hardwareName) == 64);
static_assert(offsetof(LogoUpgradeInfo, logoAreaStart) == 192);
static_assert(offsetof(LogoUpgradeInfo, logoFsType) == 200);

static_assert(sizeof(AppLinkInfo) == 516);
