// Device-access library: every operation the program uses to reach a recorder or camera.
//
// Conventions
// - Handles and codes are signed 32-bit integers; a login or upgrade handle > 0 is success.
// - Every call blocks for at most its wait (connect wait from SdkSetConnectTimeout included),
//   may be called from any thread without a common lock, and records its failure code
//   for SdkGetLastError() of the calling thread.
// - Texts are NUL-terminated 8-bit strings; records are the fixed layouts of sdk_types.h.
#pragma once

#include "sdk_types.h"
#include "sdkerrors.h"

#include <cstdint>

// Result and error codes: SdkErrorCode, generated from the table in sdkerrors.h.

// Configuration commands.
enum SdkConfigCommand : int32_t {
    SDK_CFG_NET = 20,            // SDK_NET_SETTINGS, 144 bytes (read); SDK_NET_CONFIG_BLOCK, 400 bytes (no-login write)
    SDK_CFG_RESET = 33,          // restore defaults, 11-byte block
    SDK_CFG_IMPORT = 52,         // configuration file
    SDK_CFG_LOGO_UPGRADE = 61,   // LogoUpgradeInfo, 264 bytes
    SDK_CFG_APP_LINK = 186,      // AppLinkInfo, 516 bytes
    SDK_CFG_JSON_GET = 2162,     // named JSON configuration read
    SDK_CFG_JSON_SET = 2160,     // named JSON configuration write
    SDK_CFG_JSON_SET_EX = 1040,  // named JSON configuration write with reply
};

constexpr int32_t SDK_CONTROL_REBOOT = 0;
constexpr int32_t SDK_DEFAULT_PORT = 34567;
constexpr int32_t SDK_SEARCH_BUFFER_SIZE = 143360;  // 256 records

// Upgrade progress callback. Reports, per upgrade:
// - file transfer: nTotal = file size (> 0), nSendSize = bytes sent so far;
// - device-side burn: nTotal = -1, nSendSize = percent 0..100;
// - end: nSendSize = -1 success, -2 failure, or a result code below -2 (SDK_ERR_UPGRADE_*).
// Runs on a library thread; after the end report nothing more is reported for that handle.
using SdkUpgradeCallback = void (*)(int32_t lLoginID, int32_t lUpgradeHandle, int32_t nTotal,
                                    int32_t nSendSize, void *pUser);

bool SdkInit(int32_t reserved1, int32_t reserved2);
void SdkCleanup();
void SdkSetConnectTimeout(int32_t nWaitMs, int32_t nTryTimes);
int32_t SdkGetLastError();

int32_t SdkLogin(const char *ip, uint16_t port, const char *user, const char *password,
                 SDK_DEVICE_INFO *deviceInfo, int32_t connType, int32_t *error);
bool SdkLogout(int32_t lLoginID);

int32_t SdkGetConfig(int32_t lLoginID, int32_t command, int32_t channel, void *buffer,
                     uint32_t bufferSize, uint32_t *returnedLength, int32_t waitMs);
int32_t SdkSetConfig(int32_t lLoginID, int32_t command, int32_t channel, const void *data,
                     uint32_t length, int32_t waitMs);
// Writes the network block of the device whose MAC the block carries, without login.
// mode 1 or 254. 0 or 1 success; SDK_ERR_TIMEOUT when no device answered.
int32_t SdkSetConfigWithoutLogin(int32_t command, int32_t mode, const void *data, uint32_t length,
                                 int32_t waitMs);

int32_t SdkStartUpgrade(int32_t lLoginID, const char *filePath, int32_t type,
                        SdkUpgradeCallback callback, void *pUser);
bool SdkReleaseUpgrade(int32_t lUpgradeHandle);

bool SdkControlDevice(int32_t lLoginID, int32_t type, int32_t waitMs);

// Fills buffer with consecutive SDK_SEARCH_RECORDs, as many as it holds; *returnedLength
// is the byte count. The search ends early once the buffer is full.
bool SdkSearchDevices(char *buffer, int32_t bufferSize, int32_t *returnedLength, int32_t waitMs);

int32_t SdkGetConfigJson(int32_t lLoginID, const char *name, int32_t command, int32_t channel,
                         char *buffer, int32_t bufferSize, int32_t *returnedLength, int32_t waitMs);
int32_t SdkSetConfigJson(int32_t lLoginID, const char *name, int32_t command, int32_t channel,
                         const char *json, int32_t length, int32_t waitMs);
int32_t SdkSetConfigJsonEx(int32_t lLoginID, const char *name, int32_t command, int32_t channel,
                           const char *json, int32_t length, char *reply, int32_t replySize,
                           int32_t waitMs);
