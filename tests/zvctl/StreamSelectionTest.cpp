// Which streams the monitor plays: one per kind, what a kind or a name asks for, and the requests
// it must refuse before any stream is claimed.
#include "zvctl/StreamSelection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

using zvctl::StreamEntry;
using zvctl::StreamSelection;

StreamEntry entry(const std::string& kind, uint32_t w, uint32_t h, const std::string& codec, int port) {
    return StreamEntry{kind, w, h, 30, codec, port, true};
}

// The catalog order of a box whose depth y14 stream is listed but not served.
const std::vector<StreamEntry> kCandidates{
    entry("depth", 640, 400, "y14", 8554),   entry("depth", 640, 400, "y16", 8554),
    entry("ir", 640, 400, "y8", 8556),       entry("ir_l", 1280, 800, "y8", 8556),
    entry("color", 1280, 720, "mjpg", 9888), entry("color", 1280, 720, "h264", 9888),
};

const std::set<std::string> kServed{"depth/640_400_30_y16", "ir/640_400_30_y8", "ir_l/1280_800_30_y8",
                                    "color/1280_720_30_mjpg", "color/1280_720_30_h264"};

}  // namespace

TEST(StreamSelection, ChoosesByKindNameOrDefault) {
    struct Case {
        std::string requests;
        std::vector<std::string> chosen;  // name:port
    };
    const std::vector<Case> cases{
        // Default: per kind in catalog order, the first served; a kind without one is left out.
        {"", {"depth/640_400_30_y16:8554", "ir/640_400_30_y8:8556", "ir_l/1280_800_30_y8:8556",
              "color/1280_720_30_mjpg:9888"}},
        {"color", {"color/1280_720_30_mjpg:9888"}},
        {",depth,,", {"depth/640_400_30_y16:8554"}},
        // A name is taken as given, on the port the tables give its kind, else the usual one.
        {"color/1280_720_30_h264,depth", {"color/1280_720_30_h264:9888", "depth/640_400_30_y16:8554"}},
        {"ir_r/1280_800_15_y8", {"ir_r/1280_800_15_y8:8557"}},
    };
    std::vector<std::string> described;
    const auto describe = [&](const StreamEntry& s) {
        described.push_back(s.name());
        return kServed.count(s.name()) != 0 ? 200 : 404;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.requests + "'");
        std::vector<StreamEntry> chosen;
        std::string error;
        ASSERT_TRUE(StreamSelection::choose(kCandidates, c.requests, describe, chosen, error)) << error;
        std::vector<std::string> got;
        for (const StreamEntry& s : chosen) got.push_back(s.name() + ":" + std::to_string(s.port));
        EXPECT_EQ(got, c.chosen);
    }
    EXPECT_EQ(std::count(described.begin(), described.end(), "color/1280_720_30_h264"), 0)
        << "a kind stops at its first served stream; names are not described";
}

TEST(StreamSelection, RefusesWhatTheBoxWouldNotLetOneClientPlay) {
    struct Case {
        std::string requests;
        std::string says;
    };
    const std::vector<Case> cases{
        {"depth,depth/640_400_30_y16", "two depth streams"},
        {"color/1280_720_30_mjpg,color/1280_720_30_h264", "two color streams"},
        {"ir_r", "the box serves no ir_r stream"},
        {"lidar", "unknown stream kind 'lidar'"},
        {"depth/640_400_y16", "not a stream name"},
        {"depth/640_x_30_y16", "not a stream name"},
        {"depth/0_400_30_y16", "not a stream name"},
        {"depth/640_400_30_", "not a stream name"},
        {"sonar/640_400_30_y16", "not a stream name"},
    };
    const auto describe = [](const StreamEntry& s) { return kServed.count(s.name()) != 0 ? 200 : 404; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requests);
        std::vector<StreamEntry> chosen;
        std::string error;
        EXPECT_FALSE(StreamSelection::choose(kCandidates, c.requests, describe, chosen, error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

TEST(StreamSelection, ABoxWithoutTablesPlaysOnlyNamedStreams) {
    std::vector<StreamEntry> chosen;
    std::string error;
    const auto describe = [](const StreamEntry&) { return 200; };
    ASSERT_TRUE(StreamSelection::choose({}, "", describe, chosen, error));
    EXPECT_TRUE(chosen.empty());
    ASSERT_TRUE(StreamSelection::choose({}, "depth/640_400_30_y16", describe, chosen, error)) << error;
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].url("10.0.0.2"), "rtsp://10.0.0.2:8554/depth/640_400_30_y16");
}
