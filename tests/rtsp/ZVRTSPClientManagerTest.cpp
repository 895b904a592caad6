// Access policy: owner host, one claim per stream kind, release rules.
#include "rtsp/ZVRTSPClientManager.h"

#include <gtest/gtest.h>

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

TEST(ZVRTSPClientManager, RefusesBadArguments) {
    ZVRTSPClientManager m;
    EXPECT_EQ(m.checkAccess(-1, "depth/x", "10.0.0.1"), -1);
    EXPECT_EQ(m.checkAccess(3, nullptr, "10.0.0.1"), -1);
    EXPECT_EQ(m.checkAccess(3, "depth/x", nullptr), -1);
    EXPECT_EQ(m.checkIdle(), 0);
    // Nothing stored: another host is still welcome.
    EXPECT_EQ(m.checkAccess(3, "depth/x", "10.0.0.2"), 0);
}

TEST(ZVRTSPClientManager, OneHostOneClaimPerKind) {
    ZVRTSPClientManager m;
    EXPECT_EQ(m.checkAccess(7, "color/1280_720_30_h264", "10.0.0.1"), 0);
    EXPECT_EQ(m.checkIdle(), -1);
    EXPECT_EQ(m.checkAccess(8, "depth/640_400_30_y16", "10.0.0.2"), -2);
    EXPECT_EQ(m.checkAccess(8, "color/1280_720_30_mjpg", "10.0.0.1"), -3);
    EXPECT_EQ(m.checkAccess(7, "color/1280_720_30_h264", "10.0.0.1"), -3);  // same socket too
    EXPECT_EQ(m.checkAccess(8, "color/1280_720_30_h264/track1", "10.0.0.1"), 0);
    EXPECT_EQ(m.checkAccess(8, "ir/640_400_30_y8", "10.0.0.1"), 0);
    EXPECT_EQ(m.checkAccess(9, "ir_l/640_400_30_y8", "10.0.0.1"), 0);  // ir and ir_l are different kinds
}

TEST(ZVRTSPClientManager, ReleaseFreesSlotAndOwnerWhenIdle) {
    ZVRTSPClientManager m;
    ASSERT_EQ(m.checkAccess(7, "color/a", "10.0.0.1"), 0);
    ASSERT_EQ(m.checkAccess(8, "depth/a", "10.0.0.1"), 0);
    EXPECT_EQ(m.releaseClient(-1), -1);
    EXPECT_EQ(m.releaseClient(7), 0);
    EXPECT_EQ(m.checkAccess(9, "depth/b", "10.0.0.2"), -2);  // depth still claimed by host A
    EXPECT_EQ(m.releaseClient(8), 0);
    EXPECT_EQ(m.checkIdle(), 0);
    EXPECT_EQ(m.checkAccess(9, "depth/b", "10.0.0.2"), 0);  // owner cleared
}

TEST(ZVRTSPClientManager, OwnerStoredEvenWhenClaimRefusedAndClearedByAnyRelease) {
    ZVRTSPClientManager m;
    ASSERT_EQ(m.checkAccess(7, "depth/a/track1", "10.0.0.1"), 0);  // nothing claimed, owner set
    EXPECT_EQ(m.checkAccess(8, "depth/a", "10.0.0.2"), -2);
    EXPECT_EQ(m.releaseClient(42), 0);  // holds no slot; nothing claimed, so the owner goes
    EXPECT_EQ(m.checkAccess(8, "depth/a", "10.0.0.2"), 0);
}

TEST(ZVRTSPClientManager, ReleaseFreesOnlyTheFirstSlotOfTheSocket) {
    ZVRTSPClientManager m;
    ASSERT_EQ(m.checkAccess(7, "color/a", "10.0.0.1"), 0);
    ASSERT_EQ(m.checkAccess(7, "depth/a", "10.0.0.1"), 0);
    m.releaseClient(7);
    EXPECT_EQ(m.checkAccess(8, "color/a", "10.0.0.1"), 0);
    EXPECT_EQ(m.checkAccess(8, "depth/a", "10.0.0.1"), -3);
    EXPECT_EQ(m.checkIdle(), -1);
}
