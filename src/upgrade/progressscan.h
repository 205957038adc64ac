// Progress frames a device sends on its progress port: the body parser and the scan of
// one receive. Untrusted bytes; no Qt, so the fuzzer builds it on its own.
#pragma once

#include <cstdint>
#include <vector>

constexpr int kProgressReceiveSize = 2048;

// "Ret" of a body {"Name":"OPSystemUpgrade","Type":"UpgradeProcess","Ret":n}; -1 for any
// other text, including one that is not JSON or has values of other types.
int parseUpgradeProcess(const char *text);

struct ProgressScan {
    std::vector<int> percents;  // 0..100 reports, in order
    int result = 0;             // 1 the device reported success (515), -1 failure (514)
};

// Scans one receive: `buffer` holds kProgressReceiveSize + 1 bytes pre-filled with 0xFE,
// of which the first `received` came from the device. Each receive is scanned on its own.
ProgressScan scanProgressBuffer(const uint8_t *buffer, int received);
