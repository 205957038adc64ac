// Placeholder until the network operations land.
#include "sdk/sdk.h"

#include <atomic>

namespace {
std::atomic<int> g_initCount{0};
std::atomic<int> g_connectWaitMs{3000};
std::atomic<int> g_connectTries{1};
thread_local int32_t t_lastError = 0;
} // namespace

// The arguments are ignored; each call raises the count, and SdkCleanup lowers it, never below 0.
bool SdkInit(int32_t, int32_t) { ++g_initCount; return true; }
void SdkCleanup() { if (g_initCount > 0) --g_initCount; }
void SdkSetConnectTimeout(int32_t nWaitMs, int32_t nTryTimes) { g_connectWaitMs = nWaitMs; g_connectTries = nTryTimes; }
// The value is per thread, so failures on other threads never change it.
int32_t SdkGetLastError() { return t_lastError; }
