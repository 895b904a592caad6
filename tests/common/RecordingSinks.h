// Test support: LED and upgrade-status sinks that record what they are told.
#pragma once

#include <mutex>
#include <utility>
#include <vector>

#include "common/LedSink.h"
#include "common/UpgradeStatusSink.h"

// Records the code of each LED state in call order. A mutex guards the list so the sink can be
// called from several threads. setLedState always returns 0.
class RecordingLedSink : public LedSink {
public:
    int setLedState(LedState state) override {
        std::lock_guard<std::mutex> lock(mMutex);
        mStates.push_back(ledCode(state));
        return 0;
    }
    // Returns a copy taken under the lock, so a test can inspect it while other threads keep
    // recording.
    std::vector<int> states() const {
        std::lock_guard<std::mutex> lock(mMutex);
        return mStates;
    }

private:
    mutable std::mutex mMutex;  // guards mStates
    std::vector<int> mStates;
};

// Records each upgrade phase code paired with its progress, in call order, under the same locking
// scheme as the LED sink.
class RecordingUpgradeStatus : public UpgradeStatusSink {
public:
    void setUpgradeStatus(UpgradePhase phase, int progress) override {
        std::lock_guard<std::mutex> lock(mMutex);
        mStatuses.emplace_back(upgradeCode(phase), progress);
    }
    std::vector<std::pair<int, int>> statuses() const {
        std::lock_guard<std::mutex> lock(mMutex);
        return mStatuses;
    }

private:
    mutable std::mutex mMutex;  // guards mStatuses
    std::vector<std::pair<int, int>> mStatuses;
};
