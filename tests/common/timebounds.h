// Upper bounds for tests that check a call ends by its own wait. On a loaded machine (ctest
// -j, builds beside the suite) a thread can be held back for a second or more, so a tight
// slack fails by luck. The bound below allows that much yet, for waits above the least slack,
// stays short of a second wait, so a call that waits twice, or hangs, still fails.
#pragma once

#include <QtGlobal>

#include <algorithm>

namespace timebounds {

inline constexpr qint64 kLoadSlackMs = 1500;
inline constexpr qint64 kLeastSlackMs = 400;  // what short waits always had

// The longest a call bounded by `waitMs` may take in a test.
constexpr qint64 endsBy(qint64 waitMs)
{
    return waitMs + std::max(kLeastSlackMs, std::min(kLoadSlackMs, waitMs - 1));
}

} // namespace timebounds
