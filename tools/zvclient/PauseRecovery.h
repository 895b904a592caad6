// Gets a box talking again after a camera event paused it, as a scanning app does: while paused
// the box answers only property 1067 until a discovery probe reaches it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "zvclient/ControlClient.h"

namespace zvclient {

class PauseRecovery {
public:
    using Clock = std::chrono::steady_clock;
    // probe: sends one discovery probe to the box. budget: how long one request may be kept
    // waiting for the box to answer again.
    PauseRecovery(ControlClient& client, std::function<void()> probe, std::chrono::milliseconds budget);

    // Runs op (a request returning an optional) and, while it goes unanswered on an open
    // connection, probes the box and runs it again, within the budget. Requests the box carries
    // out unanswered are repeated, so op must be one that may run twice.
    template <class Op>
    auto ask(Op&& op) -> decltype(op(std::declval<ControlClient&>())) {
        const Clock::time_point deadline = Clock::now() + mBudget;
        mWaited = false;
        mLinkAnswered = false;
        mHeartbeats = 0;
        auto result = op(mClient);
        while (!result && mClient.lastOutcome() == CallOutcome::Silent && recover(deadline)) {
            result = op(mClient);
        }
        return result;
    }

    // Until a heartbeat is answered or the deadline passes: reads 1067, probes, tries a
    // heartbeat. True when the box answers again.
    bool recover(Clock::time_point deadline);

    // One line on what the box did with the last request, named `what` ("reading property
    // 2004"): refused with 0xFFFF, closed the connection, or stayed silent (with 1067's link
    // states when the box answered that).
    std::string problem(const std::string& what) const;

    // The link states last read from 1067 during a recovery.
    const std::optional<std::pair<int32_t, int32_t>>& links() const { return mLinks; }
    // How many discovery probes were sent, over every recovery.
    int probes() const { return mProbes; }

    static std::string linkName(int32_t state);

private:
    void drain();

    ControlClient& mClient;
    std::function<void()> mProbe;
    std::chrono::milliseconds mBudget;
    std::optional<std::pair<int32_t, int32_t>> mLinks;
    // What the last ask saw: whether it went through a recovery, whether the box answered 1067
    // meanwhile, and how many heartbeats it answered.
    bool mWaited = false;
    bool mLinkAnswered = false;
    int mHeartbeats = 0;
    int mProbes = 0;
};

}  // namespace zvclient
