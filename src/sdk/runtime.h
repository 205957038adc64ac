// Library-wide state: the init count, the connect wait and the calling thread's last error.
#pragma once

#include <cstdint>

namespace brevik::sdk {

bool initialized();
int connectWaitMs();
int connectTries();
// Records `code` for SdkGetLastError() of this thread and passes it through.
int32_t fail(int32_t code);
// A caller's wait of 0 or less means this.
constexpr int kDefaultWaitMs = 5000;
inline int effectiveWait(int32_t waitMs) { return waitMs > 0 ? waitMs : kDefaultWaitMs; }

} // namespace brevik::sdk
