// The program's record of one device-table row. Plain data: copied byte for byte.
#pragma once

#include "sdk/sdk_types.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#pragma pack(push, 1)
struct DEV_INFO {
    int32_t rowIndex;
    int32_t loginId;             // > 0 while logged in
    int32_t port;
    char ip[16];
    char userName[12];
    char password[12];
    SDK_NET_CONFIG_BLOCK netConfig;
    char cloudId[64];
    SDK_DEVICE_INFO deviceInfo;
    int32_t savedLastOctet;
};
#pragma pack(pop)

static_assert(sizeof(DEV_INFO) == 1352);
static_assert(offsetof(DEV_INFO, ip) == 12);
static_assert(offsetof(DEV_INFO, netConfig) == 52);
static_assert(offsetof(DEV_INFO, deviceInfo) == 516);

inline DEV_INFO makeEmptyDevInfo()
{
    DEV_INFO d;
    std::memset(&d, 0, sizeof d);
    return d;
}

// Copies a text into a fixed field, always leaving a terminator.
template <std::size_t N>
inline void copyField(char (&dst)[N], const char *src)
{
    std::memset(dst, 0, N);
    if (src)
        std::strncpy(dst, src, N - 1);
}

constexpr int kMaxDeviceRows = 256;
