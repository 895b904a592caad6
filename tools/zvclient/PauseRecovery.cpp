// Gets a box talking again after a camera event paused it, as a scanning app does.
#include "zvclient/PauseRecovery.h"

#include <cstdio>
#include <thread>

namespace zvclient {

namespace {

// A heartbeat is answered by the box itself at once; this is long enough for a loaded box and
// short enough that a paused one is recognised quickly.
constexpr std::chrono::milliseconds kShortWait{800};
// The discovery library may take a moment to lift the pause after the probe.
constexpr std::chrono::milliseconds kAfterProbe{100};

// Restores the client's reply time-out when the recovery ends.
class ShortReplies {
public:
    explicit ShortReplies(ControlClient& client) : mClient(client), mSaved(client.replyTimeout()) {
        mClient.setReplyTimeout(std::min(mSaved, kShortWait));
    }
    ~ShortReplies() { mClient.setReplyTimeout(mSaved); }
    ShortReplies(const ShortReplies&) = delete;
    ShortReplies& operator=(const ShortReplies&) = delete;

private:
    ControlClient& mClient;
    std::chrono::milliseconds mSaved;
};

}  // namespace

PauseRecovery::PauseRecovery(ControlClient& client, std::function<void()> probe,
                             std::chrono::milliseconds budget)
    : mClient(client), mProbe(std::move(probe)), mBudget(budget) {}

void PauseRecovery::drain() {
    // A reply that came after its time-out must not pass for the answer to the next request.
    for (int i = 0; i < 16 && !mClient.receiveAny(std::chrono::milliseconds(0)).empty(); ++i) {
    }
}

bool PauseRecovery::recover(Clock::time_point deadline) {
    mWaited = true;
    ShortReplies shortReplies(mClient);
    while (Clock::now() < deadline && mClient.connected()) {
        drain();
        if (auto links = mClient.linkStates()) {
            mLinks = links;
            mLinkAnswered = true;
        }
        if (mClient.lastOutcome() == CallOutcome::Closed) return false;
        mProbe();
        ++mProbes;
        std::this_thread::sleep_for(kAfterProbe);
        if (mClient.heartbeat()) {
            ++mHeartbeats;
            return true;
        }
        if (mClient.lastOutcome() == CallOutcome::Closed) return false;
    }
    return false;
}

std::string PauseRecovery::linkName(int32_t state) {
    switch (state) {
        case 0: return "down";
        case 1: return "up";
        case 255: return "no event yet";
        default: return std::to_string(state);
    }
}

std::string PauseRecovery::problem(const std::string& what) const {
    const std::string seconds = std::to_string((mBudget.count() + 500) / 1000) + " s";
    switch (mClient.lastOutcome()) {
        case CallOutcome::Answered: {
            if (mClient.lastStatus() == 0) return "the box's answer to " + what + " was not of the expected form";
            char status[8];
            std::snprintf(status, sizeof(status), "0x%04X", mClient.lastStatus());
            return "the box answered " + what + " with status " + status;
        }
        case CallOutcome::Closed:
            return "the box closed the connection at " + what;
        case CallOutcome::Silent:
            break;
    }
    if (!mWaited) {
        return "the box did not answer " + what + " within " +
               std::to_string((mClient.replyTimeout().count() + 500) / 1000) + " s";
    }
    if (mHeartbeats > 0) {
        return "the box did not answer " + what + " within " + seconds + ", though it answered heartbeats";
    }
    if (mLinkAnswered && mLinks) {
        return "the box answered only property 1067 (camera link " + linkName(mLinks->first) + " -> " +
               linkName(mLinks->second) + "), not " + what + ", for " + seconds + " of discovery probes";
    }
    return "the box did not answer " + what + ", property 1067 or a heartbeat for " + seconds +
           " of discovery probes";
}

}  // namespace zvclient
