// Init, clean-up, connect wait and last error.
#include "sdk/runtime.h"
#include "sdk/sdk.h"
#include "sdk/session.h"
#include "sdk/upgrade.h"

#include <atomic>
#include <mutex>

namespace brevik::sdk {
namespace {
std::mutex g_initMutex;
// Counts SdkInit calls not yet matched by SdkCleanup; guarded by g_initMutex.
int g_initCount = 0;
std::atomic<bool> g_initialized{false};
std::atomic<int> g_connectWaitMs{3000};
std::atomic<int> g_connectTries{1};
// Per thread, so SdkGetLastError reports the last failure on the caller's own thread.
thread_local int32_t t_lastError = 0;
} // namespace

bool initialized() { return g_initialized.load(); }
int connectWaitMs() { return g_connectWaitMs.load(); }
int connectTries() { return g_connectTries.load(); }

// Records the code as this thread's last error and hands it back, so callers can write return
// fail(code).
int32_t fail(int32_t code)
{
    t_lastError = code;
    return code;
}

} // namespace brevik::sdk

using namespace brevik::sdk;

// Both arguments are ignored; each call needs one matching SdkCleanup.
bool SdkInit(int32_t, int32_t)
{
    std::lock_guard g(g_initMutex);
    ++g_initCount;
    g_initialized = true;
    return true;
}

void SdkCleanup()
{
    std::lock_guard g(g_initMutex);
    // A cleanup with no init left is ignored; only the last one tears down.
    if (g_initCount == 0 || --g_initCount > 0)
        return;
    g_initialized = false;
    // Last user gone: drop every login and stop every upload before returning.
    SessionRegistry::instance().abortAll();
    UpgradeRegistry::instance().cancelAllAndWait();
}

void SdkSetConnectTimeout(int32_t nWaitMs, int32_t nTryTimes)
{
    // Zero or negative values restore 3000 ms and one try.
    g_connectWaitMs = nWaitMs > 0 ? nWaitMs : 3000;
    g_connectTries = nTryTimes > 0 ? nTryTimes : 1;
}

int32_t SdkGetLastError()
{
    return t_lastError;
}
