// Access policy: owner host, one claiming connection per stream kind, release rules.
#include "rtsp/ZVRTSPClientManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Id = ZVRTSPClientManager::ConnectionId;

// One call on the manager and its expected result.
struct Step {
    // Chooses which manager method run() calls; suffix and host are ignored by ops that take no
    // such argument.
    enum Op { Claim, Close, Teardown } op;
    Id connection;
    const char* suffix;  // Claim and Teardown
    const char* host;    // Claim
    int expected;
};

// Each scenario runs its steps on a fresh manager, so claims never leak between scenarios.
struct Scenario {
    const char* name;
    std::vector<Step> steps;
    bool idleAtEnd;
};

void run(const Scenario& s) {
    SCOPED_TRACE(s.name);
    ZVRTSPClientManager m;
    for (size_t i = 0; i < s.steps.size(); ++i) {
        const Step& st = s.steps[i];
        int got = 0;
        switch (st.op) {
            case Step::Claim: got = m.checkAccess(st.connection, st.suffix, st.host); break;
            case Step::Close: got = m.releaseClient(st.connection); break;
            case Step::Teardown: got = m.releaseStream(st.connection, st.suffix); break;
        }
        EXPECT_EQ(got, st.expected) << "step " << i;
    }
    // checkIdle returns 0 exactly when nothing is claimed.
    EXPECT_EQ(m.checkIdle() == 0, s.idleAtEnd);
    EXPECT_EQ(m.ownerAddress().empty(), s.idleAtEnd) << "the owner stands exactly while something is claimed";
}

constexpr const char* kA = "10.0.0.1";
constexpr const char* kB = "10.0.0.2";

}  // namespace

// Only an exact kind before the first slash maps to 0 to 4 (color, ir_l, ir_r, ir, depth), and a
// bare "depth" also counts. Near names ("ir_left", "dep"), a third path part such as "/track1",
// and the empty string all give 5.
TEST(ZVRTSPClientManager, StreamTypeByExactKind) {
    ZVRTSPClientManager m;
    const std::pair<const char*, int> cases[] = {
        {"color/1280_720_30_h264", 0}, {"ir_l/1280_800_30_rle", 1}, {"ir_r/1280_800_30_y8", 2},
        {"ir/640_400_30_mjpg", 3},     {"depth/640_400_30_y16", 4}, {"depth", 4},
        {"ir_left/1_2_3_y8", 5},       {"dep/1_2_3_y16", 5},        {"depth/640_400_30_y16/track1", 5},
        {"", 5},
    };
    for (const auto& [suffix, type] : cases) {
        EXPECT_EQ(m.getStreamType(suffix), type) << suffix;
    }
}

// Each refusal returns -1 and stores nothing, so the manager stays idle and owns no host
// afterwards.
TEST(ZVRTSPClientManager, RefusesBadArguments) {
    ZVRTSPClientManager m;
    EXPECT_EQ(m.checkAccess(ZVRTSPClientManager::kNoConnection, "depth/x", kA), -1);
    EXPECT_EQ(m.checkAccess(3, nullptr, kA), -1);
    EXPECT_EQ(m.checkAccess(3, "depth/x", nullptr), -1);
    EXPECT_EQ(m.releaseClient(ZVRTSPClientManager::kNoConnection), -1);
    EXPECT_EQ(m.releaseStream(ZVRTSPClientManager::kNoConnection, "depth/x"), -1);
    EXPECT_EQ(m.checkIdle(), 0);
    EXPECT_EQ(m.checkAccess(3, "depth/x", kB), 0) << "nothing stored: any host is welcome";
}

// The steps show the return codes: 0 when granted or when the request claims nothing, -2 when a
// host other than the owner asks, and -3 when another connection holds the kind.
TEST(ZVRTSPClientManager, Scenarios) {
    using S = Step;
    // In the first scenario, connection 7 from A claims color, which makes A the owner. B is then
    // refused with -2, and connection 8 on A is refused color with -3. The "/track1" suffix maps
    // to type 5, so it is granted without claiming. The third scenario shows that closing a
    // connection that holds nothing returns 0 and frees no claim of another's. The last one shows
    // that a teardown by a non-holder frees nothing.
    const std::vector<Scenario> scenarios = {
        {"one host, one claiming connection per kind",
         {{S::Claim, 7, "color/1280_720_30_h264", kA, 0},
          {S::Claim, 8, "depth/640_400_30_y16", kB, -2},
          {S::Claim, 8, "color/1280_720_30_mjpg", kA, -3},
          {S::Claim, 7, "color/1280_720_30_mjpg", kA, 0},  // the holder may ask again (DESCRIBE, then SETUP)
          {S::Claim, 8, "color/1280_720_30_h264/track1", kA, 0},
          {S::Claim, 8, "ir/640_400_30_y8", kA, 0},
          {S::Claim, 9, "ir_l/640_400_30_y8", kA, 0}},  // ir and ir_l are different kinds
         false},
        {"two kinds on one connection, close, another host gets in",
         {{S::Claim, 7, "ir/640_400_30_y8", kA, 0},
          {S::Claim, 7, "ir_l/1280_800_30_rle", kA, 0},
          {S::Close, 7, nullptr, nullptr, 0},
          {S::Claim, 8, "ir_l/1280_800_30_rle", kB, 0}},
         false},
        {"a later connection (same socket number once) releases nothing of another's",
         {{S::Claim, 7, "depth/a", kA, 0},
          {S::Claim, 7, "color/a", kA, 0},
          {S::Close, 8, nullptr, nullptr, 0},
          {S::Claim, 9, "depth/a", kB, -2},
          {S::Close, 7, nullptr, nullptr, 0},
          {S::Claim, 9, "depth/a", kB, 0},
          {S::Close, 9, nullptr, nullptr, 0}},
         true},
        {"a request that claims nothing makes no owner",
         {{S::Claim, 7, "depth/a/track1", kA, 0},  // claims nothing
          {S::Claim, 8, "depth/a", kB, 0},
          {S::Close, 8, nullptr, nullptr, 0},
          {S::Claim, 7, "depth/a", kA, 0}},
         false},
        {"teardown frees only its kind; the owner goes with the last claim",
         {{S::Claim, 7, "ir/a", kA, 0},
          {S::Claim, 7, "ir_l/a", kA, 0},
          {S::Teardown, 7, "ir/a", nullptr, 0},
          {S::Claim, 8, "ir/a", kA, 0},
          {S::Claim, 9, "ir_l/a", kA, -3},
          {S::Teardown, 9, "ir_l/a", nullptr, 0},  // not its claim
          {S::Claim, 9, "ir_l/a", kA, -3},
          {S::Teardown, 7, "ir_l/a", nullptr, 0},
          {S::Close, 8, nullptr, nullptr, 0},
          {S::Claim, 10, "depth/a", kB, 0},
          {S::Teardown, 10, "depth/a", nullptr, 0}},
         true},
    };
    // Each scenario is traced by its name, so a failing step shows which scenario and step index
    // it belongs to.
    for (const Scenario& s : scenarios) {
        run(s);
    }
}
