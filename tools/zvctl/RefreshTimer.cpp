// When a refreshing command shows its next screen and when it must speak to the box in between
// so that the box keeps its control connection.
#include "RefreshTimer.h"

#include <algorithm>

namespace zvctl {

RefreshTimer::RefreshTimer(Clock::time_point start, Clock::duration interval, Clock::duration keepAlive)
    : mInterval(interval), mKeepAlive(keepAlive), mNextScreen(start + interval), mLastContact(start) {}

RefreshTimer::Clock::time_point RefreshTimer::wakeUp() const {
    return std::min(mNextScreen, mLastContact + mKeepAlive);
}

void RefreshTimer::screenShown(Clock::time_point now) {
    mLastContact = now;
    mNextScreen += mInterval;
    if (mNextScreen <= now) mNextScreen = now + mInterval;
}

}  // namespace zvctl
