// Sensor use count: one start for the first user, one stop after the last, across threads.
#include "rtsp/SensorUsers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Each call to start() or stop() returns a new callback bound to this object's counters, so every
// acquire and release counts on the same sensor. The counters are atomic because the concurrent
// test runs these callbacks from eight threads at once.
struct FakeSensor {
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    // Read by each start callback when it runs, so setting it before an acquire decides whether
    // that start reports success.
    bool startWorks = true;
    std::function<bool()> start() {
        return [this] {
            ++starts;
            return startWorks;
        };
    }
    std::function<void()> stop() {
        return [this] { ++stops; };
    }
};

}  // namespace

// The trace runs as follows. The first acquire starts the sensor (starts 1, users 1). The second
// asks for the same configuration and only joins (users 2). The first release goes from 2 to 1
// without calling stop, and the second goes from 1 to 0 and stops. A third release at 0 leaves
// both the count and stops unchanged.
TEST(SensorUsers, FirstUserStartsAndOnlyTheLastStops) {
    SensorUsers users;
    FakeSensor s;
    ASSERT_TRUE(users.acquire(&s, "640x400@30/y16", s.start()));
    ASSERT_TRUE(users.acquire(&s, "640x400@30/y16", s.start()));
    EXPECT_EQ(s.starts, 1);
    EXPECT_EQ(users.users(&s), 2);
    users.release(&s, s.stop());
    EXPECT_EQ(s.stops, 0) << "a media that ends must not stop the sensor another media streams";
    users.release(&s, s.stop());
    EXPECT_EQ(s.stops, 1);
    EXPECT_EQ(users.users(&s), 0);
    users.release(&s, s.stop());  // one release too many changes nothing
    EXPECT_EQ(s.stops, 1);
    // A different configuration is accepted here only because no user is left to share the old
    // one.
    ASSERT_TRUE(users.acquire(&s, "1280x800@15/y16", s.start()));
    EXPECT_EQ(s.starts, 2) << "a stopped sensor starts again, with the new configuration";
}

TEST(SensorUsers, RefusesWhatItCannotShare) {
    struct Case {
        const char* name;
        bool startWorks;
        const char* second;
        bool firstGranted;
        bool secondGranted;
        int starts;
    };
    // In the third row both starts fail, so each acquire calls start again: starts is 2 and users
    // is 0.
    const Case cases[] = {
        {"same configuration shares", true, "640x400@30/y16", true, true, 1},
        {"another configuration is refused", true, "640x400@30/y8", true, false, 1},
        {"a failed start makes no user; the next one tries again", false, "640x400@30/y16", false, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SensorUsers users;
        FakeSensor s;
        s.startWorks = c.startWorks;
        EXPECT_EQ(users.acquire(&s, "640x400@30/y16", s.start()), c.firstGranted);
        EXPECT_EQ(users.acquire(&s, c.second, s.start()), c.secondGranted);
        EXPECT_EQ(s.starts, c.starts);
        // The expected user count is the number of granted acquires, so a refused or failed
        // acquire must never add a user.
        EXPECT_EQ(users.users(&s), (c.firstGranted ? 1 : 0) + (c.secondGranted ? 1 : 0));
    }
}

TEST(SensorUsers, ConcurrentUsersStartAndStopOnce) {
    SensorUsers users;
    FakeSensor s;
    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    std::vector<std::thread> threads;
    std::atomic<int> refused{0};
    std::atomic<int> streaming{0};  // threads between a granted acquire and their release
    std::atomic<int> stoppedInUse{0};
    // This stop is passed to every release and checks, at the moment it runs, whether any thread
    // sits between its ++streaming and --streaming. Such a thread still holds a granted acquire,
    // so a stop there would mean the count reached zero too early.
    auto stop = [&] {
        stoppedInUse += streaming.load() > 0 ? 1 : 0;
        ++s.stops;
    };
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                if (!users.acquire(&s, "cfg", s.start())) {
                    ++refused;
                    continue;
                }
                ++streaming;
                --streaming;
                users.release(&s, stop);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    // Every thread asks for "cfg", so a refusal could only come from the use count going wrong,
    // not from a configuration clash.
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(stoppedInUse, 0);
    EXPECT_EQ(users.users(&s), 0);
    // Start and stop counts must match after all 1600 acquire/release pairs. Several start/stop
    // cycles may happen, depending on how the threads overlap.
    EXPECT_EQ(s.starts.load(), s.stops.load()) << "every start has its stop, and no stop runs while in use";
    EXPECT_GE(s.starts, 1);
}
