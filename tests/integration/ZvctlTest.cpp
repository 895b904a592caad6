// The zvctl binary against the real camera-server on a simulated board: every command, its JSON,
// its exit codes and its one-line errors.
#include <cjson/cJSON.h>
#include <fcntl.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ServerProcess.h"

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One zvctl run with its output in files; killed if it outlives its time.
class Zvctl {
public:
    struct Options {
        // Standard error into a pipe the test reads, so a run that writes much of it waits for
        // the test (a full pipe holds it mid-work).
        bool errPipe = false;
        // A program and arguments that run zvctl (as their last argument before zvctl's own).
        std::vector<std::string> wrapper;
    };

    explicit Zvctl(const std::vector<std::string>& args) : Zvctl(args, Options{}) {}
    Zvctl(const std::vector<std::string>& args, const Options& options) {
        char pattern[] = "/tmp/zvctl-it-XXXXXX";
        mDir = mkdtemp(pattern);
        int pipeFds[2] = {-1, -1};
        if (options.errPipe && pipe2(pipeFds, O_CLOEXEC) != 0) {
            mCode = -1;
            return;
        }
        std::vector<std::string> words = options.wrapper;
        words.push_back(ZVCTL_PATH);
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
        argv.push_back(nullptr);
        const std::string outPath = mDir + "/out", errPath = mDir + "/err";
        mPid = fork();
        if (mPid == 0) {
            const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = options.errPipe ? pipeFds[1] : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        if (options.errPipe) {
            close(pipeFds[1]);
            mErrPipe = pipeFds[0];
            fcntl(mErrPipe, F_SETFL, O_NONBLOCK);
        }
    }
    ~Zvctl() {
        if (mPid > 0 && mCode == kRunning) {
            kill(mPid, SIGKILL);
            waitpid(mPid, nullptr, 0);
        }
        if (mErrPipe >= 0) close(mErrPipe);
        std::error_code ec;
        std::filesystem::remove_all(mDir, ec);
    }
    Zvctl(const Zvctl&) = delete;
    Zvctl& operator=(const Zvctl&) = delete;

    // The exit code, or -1 when it had to be killed after limit.
    int wait(std::chrono::milliseconds limit = 30s) {
        const auto end = Clock::now() + limit;
        while (mCode == kRunning) {
            readErr();
            int status = 0;
            if (waitpid(mPid, &status, WNOHANG) == mPid) {
                mCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            } else if (Clock::now() > end) {
                kill(mPid, SIGKILL);
                waitpid(mPid, nullptr, 0);
                mCode = -1;
            } else {
                std::this_thread::sleep_for(20ms);
            }
        }
        while (readErr() > 0) {
        }
        return mCode;
    }
    void signal(int signo) const { kill(mPid, signo); }
    std::string out() const { return slurp(mDir + "/out"); }
    std::string err() const { return mErrPipe >= 0 ? mErr : slurp(mDir + "/err"); }
    bool waitOutput(const std::string& text, std::chrono::milliseconds limit) const {
        const auto end = Clock::now() + limit;
        while (out().find(text) == std::string::npos) {
            if (Clock::now() > end) return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }
    // Reads the error pipe a little at a time until text shows, then leaves the rest in the pipe.
    bool waitErrPipe(const std::string& text, std::chrono::milliseconds limit) {
        const auto end = Clock::now() + limit;
        while (mErr.find(text) == std::string::npos) {
            if (Clock::now() > end) return false;
            if (readErr(256) <= 0) std::this_thread::sleep_for(1ms);
        }
        return true;
    }

private:
    // One read of what the error pipe holds, up to `most` bytes; the count read.
    ssize_t readErr(size_t most = 65536) {
        if (mErrPipe < 0) return 0;
        std::vector<char> buffer(most);
        const ssize_t n = read(mErrPipe, buffer.data(), buffer.size());
        if (n > 0) mErr.append(buffer.data(), static_cast<size_t>(n));
        return n;
    }

    static constexpr int kRunning = -2;
    std::string mDir;
    pid_t mPid = -1;
    int mCode = kRunning;
    int mErrPipe = -1;
    std::string mErr;
};

struct JsonDeleter {
    void operator()(cJSON* j) const { cJSON_Delete(j); }
};
using Json = std::unique_ptr<cJSON, JsonDeleter>;

double number(const cJSON* o, const char* key) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(o, key);
    return cJSON_IsNumber(item) ? item->valuedouble : -1;
}
std::string text(const cJSON* o, const char* key) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(o, key);
    return cJSON_IsString(item) ? item->valuestring : "";
}

struct DecodedPng {
    int width = 0;
    int height = 0;
    std::string format;
};

// Decodes a PNG file with GStreamer's pngdec; width 0 when it does not decode.
DecodedPng decodePng(const std::string& path) {
    gst_init(nullptr, nullptr);
    GstElement* pipeline = gst_parse_launch("filesrc name=src ! pngdec ! appsink name=sink", nullptr);
    DecodedPng png;
    if (pipeline == nullptr) return png;
    GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    g_object_set(src, "location", path.c_str(), nullptr);
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    if (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 5 * GST_SECOND)) {
        const GstStructure* caps = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
        gst_structure_get_int(caps, "width", &png.width);
        gst_structure_get_int(caps, "height", &png.height);
        png.format = gst_structure_get_string(caps, "format");
        gst_sample_unref(sample);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(src);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return png;
}

// An X server of the test's own (Xvfb), on a display number it picks itself.
class VirtualDisplay {
public:
    VirtualDisplay() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        mPid = fork();
        if (mPid == 0) {
            const int fd = dup(fds[1]);  // without close-on-exec, for Xvfb to write its number to
            const std::string fdText = std::to_string(fd);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDERR_FILENO);
            execlp("Xvfb", "Xvfb", "-displayfd", fdText.c_str(), "-screen", "0", "1600x1200x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        while (poll(&p, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) mName = ":" + number;
    }
    ~VirtualDisplay() {
        if (mPid > 0) {
            kill(mPid, SIGTERM);
            waitpid(mPid, nullptr, 0);
        }
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    // ":N", or "" when the server did not start.
    const std::string& name() const { return mName; }

private:
    pid_t mPid = -1;
    std::string mName;
};

struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // rows without padding
    const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

// The whole screen of a display through GStreamer's ximagesrc, also saved as a PNG.
Screenshot screenshot(const std::string& display, const std::string& png) {
    gst_init(nullptr, nullptr);
    GstElement* pipeline = gst_parse_launch("ximagesrc name=src num-buffers=1 use-damage=false show-pointer=false ! "
                                            "videoconvert ! video/x-raw,format=RGB ! tee name=t ! queue ! "
                                            "appsink name=sink t. ! queue ! pngenc ! filesink name=file",
                                            nullptr);
    Screenshot shot;
    if (pipeline == nullptr) return shot;
    GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    GstElement* file = gst_bin_get_by_name(GST_BIN(pipeline), "file");
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    g_object_set(src, "display-name", display.c_str(), nullptr);
    g_object_set(file, "location", png.c_str(), nullptr);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    if (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND)) {
        const GstStructure* caps = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
        gst_structure_get_int(caps, "width", &shot.width);
        gst_structure_get_int(caps, "height", &shot.height);
        GstMapInfo map;
        const size_t row = size_t(shot.width) * 3, stride = (row + 3) & ~size_t{3};
        if (gst_buffer_map(gst_sample_get_buffer(sample), &map, GST_MAP_READ)) {
            for (int y = 0; y < shot.height && stride * size_t(y) + row <= map.size; ++y) {
                shot.rgb.insert(shot.rgb.end(), map.data + stride * size_t(y), map.data + stride * size_t(y) + row);
            }
            gst_buffer_unmap(gst_sample_get_buffer(sample), &map);
        }
        gst_sample_unref(sample);
    }
    // The PNG branch ends with the one buffer.
    GstBus* bus = gst_element_get_bus(pipeline);
    if (GstMessage* m = gst_bus_timed_pop_filtered(bus, 5 * GST_SECOND,
                                                   static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR))) {
        gst_message_unref(m);
    }
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    for (GstElement* e : {src, file, sink, pipeline}) gst_object_unref(e);
    if (shot.rgb.size() != size_t(shot.width) * shot.height * 3) shot = Screenshot{};
    return shot;
}

// The depth legend's colour ramp: at least `length` pixels of one row that run from blue (near)
// through green to red (far), repeated on the rows below, with the legend's black band above.
bool hasDepthLegend(const Screenshot& s, int length) {
    // The map's ends are half-bright blue and red.
    const auto blue = [](const uint8_t* p) { return p[2] > 100 && p[0] < 60; };
    const auto red = [](const uint8_t* p) { return p[0] > 100 && p[2] < 60; };
    const auto black = [](const uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 0; };
    for (int y = 1; y + 8 < s.height; ++y) {
        for (int x = 0; x + length <= s.width; ++x) {
            if (!blue(s.at(x, y)) || !black(s.at(x, y - 1))) continue;
            int end = x;
            while (end + 1 < s.width && !black(s.at(end + 1, y)) && black(s.at(end + 1, y - 1))) ++end;
            if (end - x + 1 < length || !red(s.at(end, y))) continue;
            const uint8_t* middle = s.at((x + end) / 2, y);
            bool repeated = middle[1] > middle[0] && middle[1] > middle[2];
            for (int r = 1; r < 8 && repeated; ++r) {
                repeated = std::memcmp(s.at(x, y), s.at(x, y + r), size_t(end - x + 1) * 3) == 0;
            }
            if (repeated) return true;
        }
    }
    return false;
}

class ZvctlTool : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ServerProcess::waitForPort(8090, true, 20s)) << server.output();
        ASSERT_TRUE(server.waitFor(">>>>>>>>>>>>>>>>>>>>>>>>>>right ir url already", 1, 15s)) << server.output();
    }
    void TearDown() override {
        EXPECT_EQ(server.stop(), 0) << server.output();
        std::error_code ec;
        std::filesystem::remove_all(mDir, ec);
    }
    // A fresh directory for grabbed files.
    const std::string& dir() {
        if (mDir.empty()) {
            char pattern[] = "/tmp/zvctl-grab-XXXXXX";
            mDir = mkdtemp(pattern);
        }
        return mDir;
    }
    // The first served stream URL holding both parts, from 'zvctl streams --json'.
    std::string servedUrl(const std::string& kind, const std::string& codec) {
        Zvctl run({"streams", "127.0.0.1", "--json"});
        EXPECT_EQ(run.wait(), 0) << run.err();
        Json list(cJSON_Parse(run.out().c_str()));
        const cJSON* item = nullptr;
        cJSON_ArrayForEach(item, list.get()) {
            const std::string url = text(item, "url");
            if (url.find(kind) != std::string::npos && url.find(codec) != std::string::npos) return url;
        }
        return {};
    }

    ServerProcess server;
    std::string mDir;
};

}  // namespace

TEST_F(ZvctlTool, DiscoverListsTheBox) {
    Zvctl run({"discover", "-t", "1500"});
    ASSERT_EQ(run.wait(), 0) << run.err();
    EXPECT_EQ(run.out().rfind("127.0.0.1 serial=", 0), 0u) << run.out();
    EXPECT_NE(run.out().find(" firmware="), std::string::npos);
    EXPECT_NE(run.out().find(" kind="), std::string::npos);
}

TEST_F(ZvctlTool, InfoShowsTheDeviceAndItsStreams) {
    Zvctl plain({"info", "127.0.0.1"});
    ASSERT_EQ(plain.wait(), 0) << plain.err();
    EXPECT_NE(plain.out().find("box firmware:     1.0.8"), std::string::npos) << plain.out();
    EXPECT_NE(plain.out().find("rtsp://127.0.0.1:8554/depth/"), std::string::npos) << plain.out();
    EXPECT_NE(plain.out().find("high-freq port:   8900"), std::string::npos);
    Zvctl json({"info", "127.0.0.1", "--json"});
    ASSERT_EQ(json.wait(), 0) << json.err();
    Json doc(cJSON_Parse(json.out().c_str()));
    ASSERT_TRUE(doc) << json.out();
    const cJSON* ext = cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(doc.get(), "device"), "ExtensionInfo");
    EXPECT_EQ(text(ext, "SubDevicePid"), "3072");
    EXPECT_GT(cJSON_GetArraySize(cJSON_GetObjectItemCaseSensitive(doc.get(), "streams")), 0);
}

TEST_F(ZvctlTool, SetThenGetShowsValueAndRange) {
    Zvctl set({"set", "127.0.0.1", "2004", "1234"});
    ASSERT_EQ(set.wait(), 0) << set.err();
    Zvctl get({"get", "127.0.0.1", "2004", "--json"});
    ASSERT_EQ(get.wait(), 0) << get.err();
    Json value(cJSON_Parse(get.out().c_str()));
    EXPECT_EQ(number(value.get(), "value"), 1234);
    EXPECT_EQ(number(value.get(), "min"), 20);
    EXPECT_EQ(number(value.get(), "max"), 30000);
    Zvctl named({"get", "127.0.0.1", "capability"});
    ASSERT_EQ(named.wait(), 0) << named.err();
    EXPECT_EQ(named.out().rfind("capability (97) = 1", 0), 0u) << named.out();
}

TEST_F(ZvctlTool, StreamsAreCheckedWithDescribe) {
    Zvctl run({"streams", "127.0.0.1"});
    ASSERT_EQ(run.wait(), 0) << run.err();
    EXPECT_NE(run.out().find("rtsp://127.0.0.1:8554/depth/640_400_30_y16"), std::string::npos) << run.out();
    EXPECT_NE(run.out().find("_h264"), std::string::npos) << run.out();
    EXPECT_EQ(run.out().find("RTSP 404"), std::string::npos) << "only served streams without --all";
}

// Each stream kind's grab decodes to a PNG of the frame's size, in the form that kind is shown in.
TEST_F(ZvctlTool, GrabbedFramesDecodeAtTheFrameSize) {
    struct Case {
        std::string kind;
        std::string codec;
        std::string format;
    };
    const std::vector<Case> cases{{"/depth/", "_y16", "RGB"},  {"/ir/", "_y8", "GRAY8"},  {"/ir/", "_rle", "GRAY8"},
                                  {"/ir_l/", "_mjpg", "GRAY8"}, {"/color/", "_h264", "RGB"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind + c.codec);
        const std::string want = servedUrl(c.kind, c.codec);
        ASSERT_FALSE(want.empty());
        Zvctl grab({"grab", "127.0.0.1", want, "-n", "2", "-o", dir(), "--json"});
        ASSERT_EQ(grab.wait(60s), 0) << grab.err();
        std::istringstream lines(grab.out());
        std::string line;
        int frames = 0;
        while (std::getline(lines, line)) {
            Json frame(cJSON_Parse(line.c_str()));
            const DecodedPng png = decodePng(text(frame.get(), "file"));
            EXPECT_EQ(png.width, number(frame.get(), "width")) << line;
            EXPECT_EQ(png.height, number(frame.get(), "height")) << line;
            EXPECT_GT(png.width, 0) << line;
            EXPECT_EQ(png.format, c.format) << line;
            ++frames;
        }
        EXPECT_EQ(frames, 2) << grab.out();
    }
}

TEST_F(ZvctlTool, DepthGrabNamesItsRangeInMillimetres) {
    Zvctl grab({"grab", "127.0.0.1", "depth/640_400_30_y16", "-o", dir()});
    ASSERT_EQ(grab.wait(60s), 0) << grab.err();
    EXPECT_NE(grab.out().find(" 640x400 light=- "), std::string::npos) << grab.out();
    EXPECT_NE(grab.out().find(" mm\n"), std::string::npos) << grab.out();
    EXPECT_NE(grab.out().find("depth-640_400_30_y16-"), std::string::npos);
}

// Wrong ports, missing streams and bad words: the exit code and one line on standard error.
TEST_F(ZvctlTool, BadInputGivesExitCodeAndOneLine) {
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string says;
    };
    const std::vector<Case> cases{
        {{"info", "127.0.0.1", "-p", "9"}, 3, "cannot reach the control channel at 127.0.0.1:9"},
        {{"get", "127.0.0.1", "2004", "-p", "1"}, 3, "cannot reach"},
        {{"watch", "127.0.0.1", "-P", "9"}, 3, "cannot reach the high-frequency stream"},
        {{"grab", "127.0.0.1", "rtsp://127.0.0.1:9/depth/640_400_30_y16"}, 3, "cannot reach rtsp://127.0.0.1:9"},
        {{"grab", "127.0.0.1", "depth/1_1_1_y16"}, 1, "the box has no stream depth-1_1_1_y16"},
        {{"get", "127.0.0.1", "no-such-name"}, 2, "unknown property 'no-such-name'"},
        {{"set", "127.0.0.1", "2004", "many"}, 2, "is not a value for 2004"},
        {{"grab", "127.0.0.1"}, 2, "see 'zvctl grab --help'"},
        {{"frobnicate"}, 2, "unknown command 'frobnicate'"},
        {{"info", "--bogus"}, 2, "unknown option --bogus"},
        {{"upload", "127.0.0.1", "/nonexistent/image.bin"}, 2, "cannot read /nonexistent/image.bin"},
        {{"upload", "127.0.0.1", "/etc/hostname"}, 1, "has neither a camera image trailer"},
        {{"monitor", "127.0.0.1", "-s", "depth,depth/640_400_30_y16"}, 2, "two depth streams"},
        {{"monitor", "127.0.0.1", "-s", "sonar"}, 2, "unknown stream kind 'sonar'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args.back() : ""));
        Zvctl run(c.args);
        EXPECT_EQ(run.wait(), c.code);
        const std::string err = run.err();
        EXPECT_EQ(err.rfind("zvctl: ", 0), 0u) << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

// The flash restarts the camera, which pauses the box; the upload waits for the camera's return
// with the new version, and the next commands get through the pause by themselves.
TEST_F(ZvctlTool, UploadOfTheCamerasImageReachesDoneAndInfoShowsTheNewVersion) {
    ASSERT_EQ(server.zvsim("firmware " + dir()), 0);
    const std::string image = dir() + "/VI-Vuvi_Kestro_App_V1.3.3.bin";
    Zvctl upload({"upload", "127.0.0.1", image});
    // The flash, the camera's restart and the box's handling of it take a while.
    ASSERT_EQ(upload.wait(120s), 0) << upload.err() << upload.out() << server.output();
    EXPECT_TRUE(upload.out().find("upgrade status 5 (100%)") != std::string::npos ||
                upload.out().find("upgrade done, the camera restarted") != std::string::npos)
        << upload.out();
    EXPECT_NE(upload.out().find("camera back with firmware V1.3.3\n"), std::string::npos) << upload.out();
    EXPECT_NE(upload.err().find(" MB/s "), std::string::npos) << "progress is shown";
    Zvctl info({"info", "127.0.0.1"});
    EXPECT_EQ(info.wait(), 0) << info.err();
    EXPECT_NE(info.out().find("camera firmware:  V1.3.3"), std::string::npos) << info.out() << info.err();
    Zvctl again({"upload", "127.0.0.1", image});
    EXPECT_EQ(again.wait(120s), 0) << again.err() << again.out();
    EXPECT_NE(again.out().find("camera back with firmware V1.3.3\n"), std::string::npos) << again.out();
}

// After an unplug and a plug the box answers only property 1067 until a discovery probe comes:
// each command probes by itself and goes on. The box's log shows the requests it withheld.
TEST_F(ZvctlTool, AfterAnUnplugAndPlugInfoAndUploadGetThroughThePause) {
    ASSERT_EQ(server.zvsim("firmware " + dir()), 0);
    const std::string withheld = "Rejects any connection ,tcp pause";
    const auto replug = [&] {
        const std::string rebuiltLine = ">>>>>>>>>>>>>>>>>>>>>>>>>>right ir url already";
        const size_t rebuilt = server.count(rebuiltLine);
        const size_t gone = server.count("Finish handle: Disconnect event");
        ASSERT_EQ(server.zvsim("camera unplug"), 0);
        ASSERT_TRUE(server.waitFor("Finish handle: Disconnect event", gone + 1, 15s));
        ASSERT_EQ(server.zvsim("camera plug"), 0);
        // Servers rebuilt and nothing has probed since: the box is paused.
        ASSERT_TRUE(server.waitFor(rebuiltLine, rebuilt + 1, 30s)) << server.output();
    };
    ASSERT_NO_FATAL_FAILURE(replug());
    size_t before = server.count(withheld);
    Zvctl info({"info", "127.0.0.1", "--json"});
    ASSERT_EQ(info.wait(), 0) << info.err();
    Json doc(cJSON_Parse(info.out().c_str()));
    const cJSON* device = cJSON_GetObjectItemCaseSensitive(doc.get(), "device");
    EXPECT_EQ(text(cJSON_GetObjectItemCaseSensitive(device, "ExtensionInfo"), "SubDevicePid"), "3072") << info.out();
    EXPECT_GT(server.count(withheld), before) << "info met the pause";

    ASSERT_NO_FATAL_FAILURE(replug());
    before = server.count(withheld);
    Zvctl upload({"upload", "127.0.0.1", dir() + "/VI-Vuvi_Kestro_App_V1.3.3.bin"});
    ASSERT_EQ(upload.wait(120s), 0) << upload.err() << upload.out() << server.output();
    EXPECT_NE(upload.out().find("camera back with firmware V1.3.3\n"), std::string::npos) << upload.out();
    EXPECT_GT(server.count(withheld), before) << "upload met the pause";
}

// Each refused image is named by what its trailer says against what the box reports.
TEST_F(ZvctlTool, AnImageForAnotherCameraIsRefusedBeforeAnythingIsSent) {
    ASSERT_EQ(server.zvsim("firmware " + dir()), 0);
    Zvctl upload({"upload", "127.0.0.1", dir() + "/VI-Vuvi_Vondel_App_V1.1.8.bin"});
    EXPECT_EQ(upload.wait(), 1);
    EXPECT_NE(upload.err().find("trailer names camera product 0x06DA while the box's camera is 0x0C00; nothing was sent"),
              std::string::npos)
        << upload.err();
    EXPECT_EQ(server.count("Upgrade status: 4"), 0u) << "no upload was started";
}

// Without a camera the box takes only board images; a camera image is refused with what the box
// reported.
TEST(ZvctlNoCamera, ACameraImageIsRefusedNamingTheMissingCamera) {
    ServerProcess server("none");
    ASSERT_TRUE(ServerProcess::waitForPort(8090, true, 20s)) << server.output();
    char pattern[] = "/tmp/zvctl-fw-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    ASSERT_EQ(server.zvsim("firmware " + dir), 0);
    Zvctl upload({"upload", "127.0.0.1", dir + "/VI-Vuvi_Kestro_App_V1.3.3.bin"});
    EXPECT_EQ(upload.wait(30s), 1);
    EXPECT_NE(upload.err().find("trailer names camera product 0x06A8 while the box reports no camera (device "
                                "information: SubDevicePid \"0\"); nothing was sent"),
              std::string::npos)
        << upload.err();
    EXPECT_EQ(server.count("Upgrade status: 4"), 0u) << "no upload was started";
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

TEST_F(ZvctlTool, EveryCommandHasHelp) {
    for (const char* name : {"discover", "info", "get", "set", "streams", "grab", "watch", "monitor", "upload", "view"}) {
        Zvctl run({name, "--help"});
        EXPECT_EQ(run.wait(), 0) << name;
        EXPECT_EQ(run.out().rfind(std::string("usage: zvctl ") + name, 0), 0u) << run.out();
        EXPECT_NE(run.out().find("Exit codes:"), std::string::npos) << name;
    }
}

TEST_F(ZvctlTool, WatchShowsImuAndKeysAndStopsOnCtrlC) {
    Zvctl watch({"watch", "127.0.0.1"});
    ASSERT_TRUE(watch.waitOutput("imu ", 5s)) << watch.out() << watch.err();
    ASSERT_EQ(server.zvsim("key first click"), 0);
    EXPECT_TRUE(watch.waitOutput("key first key click", 5s)) << watch.out();
    watch.signal(SIGINT);
    EXPECT_EQ(watch.wait(3s), 0) << watch.err();
    const std::string out = watch.out();
    EXPECT_EQ(out.substr(out.size() - 8), "stopped\n");
    const double rate = std::atof(out.substr(out.find("imu ") + 4).c_str());
    EXPECT_GT(rate, 50.0) << out;
    EXPECT_LT(rate, 150.0) << out;
}

// Every screen: the round trip, the camera link, one played stream per kind with the frame rate
// received (whole frames: at most the camera's 30 per second), and LEDs that are never invented.
TEST_F(ZvctlTool, MonitorPlaysOneStreamPerKindAndShowsFrameRates) {
    Zvctl info({"info", "127.0.0.1"});
    ASSERT_EQ(info.wait(), 0) << "reading the device information marks the camera link up";
    Zvctl run({"monitor", "127.0.0.1", "-c", "2", "-i", "1", "--json"});
    ASSERT_EQ(run.wait(), 0) << run.err();
    std::istringstream lines(run.out());
    std::string line;
    int screens = 0;
    while (std::getline(lines, line)) {
        Json screen(cJSON_Parse(line.c_str()));
        ASSERT_TRUE(screen) << line;
        EXPECT_GT(number(screen.get(), "roundTripMs"), 0) << line;
        EXPECT_EQ(number(screen.get(), "linkNow"), 1) << line;
        std::set<std::string> kinds;
        double depthFps = -1;
        const cJSON* stream = nullptr;
        cJSON_ArrayForEach(stream, cJSON_GetObjectItemCaseSensitive(screen.get(), "streams")) {
            const std::string name = text(stream, "name");
            EXPECT_TRUE(kinds.insert(name.substr(0, name.find('/'))).second) << "one stream per kind: " << line;
            EXPECT_EQ(text(stream, "error"), "") << line;
            if (name.rfind("depth/", 0) == 0) depthFps = number(stream, "fps");
        }
        EXPECT_EQ(kinds, (std::set<std::string>{"color", "depth", "ir", "ir_l", "ir_r"})) << line;
        EXPECT_GT(depthFps, 0) << line;
        EXPECT_LT(depthFps, 40) << "frames, not packets: " << line;
        const cJSON* leds = cJSON_GetObjectItemCaseSensitive(screen.get(), "leds");
        EXPECT_TRUE(cJSON_IsFalse(cJSON_GetObjectItemCaseSensitive(leds, "reported"))) << line;
        EXPECT_EQ(text(leds, "documented"), "LED 2 steady") << line;
        ++screens;
    }
    EXPECT_EQ(screens, 2) << run.out();
    // The plain screen says where the LED line comes from.
    Zvctl plain({"monitor", "127.0.0.1", "-c", "1", "-i", "1", "-s", "depth"});
    ASSERT_EQ(plain.wait(), 0) << plain.err();
    EXPECT_NE(plain.out().find(" fps\n"), std::string::npos) << plain.out();
    EXPECT_NE(plain.out().find("leds       not reported by the box; documented: LED 2 steady"), std::string::npos)
        << plain.out();
}

// The battery record comes every 11 s, so the monitor runs until a screen carries it; Ctrl-C then
// ends it cleanly, each played stream torn down.
TEST_F(ZvctlTool, MonitorShowsTheBatteryAndStopsOnCtrlC) {
    ASSERT_EQ(server.zvsim("battery 55 3900"), 0);
    const size_t teardowns = server.count("handleCmd_TEARDOWN");
    Zvctl run({"monitor", "127.0.0.1", "-i", "1", "-s", "depth,color/1280_720_30_h264", "--json"});
    ASSERT_TRUE(run.waitOutput("\"percent\":55,", 30s)) << run.out() << run.err();
    run.signal(SIGINT);
    EXPECT_EQ(run.wait(5s), 0) << run.err();
    EXPECT_TRUE(server.waitFor("handleCmd_TEARDOWN", teardowns + 2, 5s)) << "both streams torn down";
    std::istringstream lines(run.out());
    std::string line;
    bool battery = false;
    double h264Fps = 0;
    for (int n = 0; std::getline(lines, line) && n < 100; ++n) {
        Json screen(cJSON_Parse(line.c_str()));
        ASSERT_TRUE(screen) << line;
        const cJSON* reading = cJSON_GetObjectItemCaseSensitive(screen.get(), "battery");
        if (cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(reading, "reported")) && number(reading, "percent") == 55) {
            EXPECT_EQ(number(reading, "millivolts"), 3900) << line;
            battery = true;
        }
        const cJSON* stream = nullptr;
        cJSON_ArrayForEach(stream, cJSON_GetObjectItemCaseSensitive(screen.get(), "streams")) {
            if (text(stream, "name") == "color/1280_720_30_h264") h264Fps = std::max(h264Fps, number(stream, "fps"));
        }
        EXPECT_GT(number(screen.get(), "imuHz"), 0) << line;
    }
    EXPECT_TRUE(battery) << run.out();
    EXPECT_GT(h264Fps, 0) << "H.264 counted as access units: " << run.out();
    EXPECT_LT(h264Fps, 40) << run.out();
}

// Ctrl-C in the middle of an upload: zvctl ends at once with one line, the box abandons the
// upload and removes the partial file, nothing is installed, and the box takes the next upload.
TEST_F(ZvctlTool, CtrlCDuringAnUploadEndsItAndTheBoxDiscardsIt) {
    // A board image whose progress lines (one per 8 KB packet) overfill the pipe the test holds:
    // zvctl then waits on its standard error mid-upload until the test reads again.
    const std::string prefix = "sysupgrade-mt7986a-ax6000-spim-nand-rfb/";
    const std::string path = dir() + "/board.bin";
    std::string image(32u << 20, '\0');
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 13);
    image.replace(0, prefix.size(), prefix);
    std::ofstream(path, std::ios::binary) << image;
    Zvctl upload({"upload", "127.0.0.1", path}, {.errPipe = true, .wrapper = {}});
    ASSERT_TRUE(upload.waitErrPipe(" bytes ", 30s)) << upload.err();
    upload.signal(SIGINT);
    const auto interrupted = Clock::now();
    EXPECT_EQ(upload.wait(10s), 130) << upload.err();
    EXPECT_LT(Clock::now() - interrupted, 3s) << "zvctl ends promptly";
    const std::string err = upload.err();
    const size_t last = err.rfind('\n', err.size() - 2);
    const std::string message = err.substr(last == std::string::npos ? 0 : last + 1);
    EXPECT_EQ(message.rfind("zvctl: upload cancelled after ", 0), 0u) << err;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    EXPECT_NE(message.find(" of " + std::to_string(image.size()) + " bytes"), std::string::npos) << message;
    EXPECT_EQ(err.find("zvctl: "), err.rfind("zvctl: ")) << "one message: " << err;
    const long sent = std::atol(message.substr(std::strlen("zvctl: upload cancelled after ")).c_str());
    EXPECT_GT(sent, 0);
    EXPECT_LT(sent, static_cast<long>(image.size()));

    EXPECT_TRUE(server.waitFor("upload abandoned (client gone)", 1, 10s)) << server.output();
    // The partial file stays, and nothing is flashed from it.
    EXPECT_TRUE(std::filesystem::exists(server.root() + "/tmp/upgrade.bin"));
    EXPECT_EQ(slurp(server.root() + "/board-actions.log").find("sysupgrade"), std::string::npos);
    EXPECT_EQ(server.count("Finsh raw data translate"), 0u) << "the upload never ended, so nothing ran";

    Zvctl get({"get", "127.0.0.1", "2004"});
    EXPECT_EQ(get.wait(), 0) << get.err();
    Zvctl streams({"streams", "127.0.0.1"});
    EXPECT_EQ(streams.wait(), 0) << streams.err();
    image.resize(40001);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << image;
    Zvctl again({"upload", "127.0.0.1", path});
    EXPECT_EQ(again.wait(60s), 0) << again.err() << server.output();
    EXPECT_NE(again.out().find("upgrade status 3 (100%)"), std::string::npos) << again.out();
}

// The live view under a virtual X server: its window shows the depth legend and real pictures,
// and every stream reports frames with their age.
TEST_F(ZvctlTool, ViewShowsTheStreamsLiveInAWindow) {
    const Zvctl::Options noDisplay{.errPipe = false, .wrapper = {"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY"}};
    Zvctl nowhere({"view", "127.0.0.1", "-d", "1"}, noDisplay);
    EXPECT_EQ(nowhere.wait(), 1);
    EXPECT_EQ(nowhere.err().rfind("zvctl: cannot open a window: no display to open a window on (DISPLAY is not set)\n", 0),
              0u)
        << nowhere.err();
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "Xvfb is missing";
    VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    // The display takes clients once a screenshot of it can be taken.
    bool answers = false;
    for (const auto end = Clock::now() + 10s; !answers && Clock::now() < end; std::this_thread::sleep_for(100ms)) {
        answers = screenshot(display.name(), dir() + "/empty.png").width > 0;
    }
    ASSERT_TRUE(answers) << "display " << display.name() << " takes no clients";
    const Zvctl::Options onDisplay{.errPipe = false, .wrapper = {"env", "DISPLAY=" + display.name()}};
    Zvctl view({"view", "127.0.0.1", "-d", "20", "--json"}, onDisplay);
    // A report in which every stream has shown a frame.
    std::set<std::string> names;
    const auto allShown = [&] {
        std::istringstream lines(view.out());
        bool all = false;
        for (std::string line; std::getline(lines, line);) {
            Json report(cJSON_Parse(line.c_str()));
            const cJSON* stream = nullptr;
            all = true;
            names.clear();
            cJSON_ArrayForEach(stream, cJSON_GetObjectItemCaseSensitive(report.get(), "streams")) {
                names.insert(text(stream, "name").substr(0, text(stream, "name").find('/')));
                all = all && number(stream, "fps") > 5 && number(stream, "ageMs") >= 0;
            }
        }
        return all && !names.empty();
    };
    const auto end = Clock::now() + 15s;
    while (!allShown() && Clock::now() < end) std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(allShown()) << view.out() << view.err();
    EXPECT_EQ(names, (std::set<std::string>{"depth", "ir", "color"})) << view.out();
    const Screenshot shot = screenshot(display.name(), dir() + "/view.png");
    ASSERT_GT(shot.width, 0) << "no screenshot";
    EXPECT_TRUE(hasDepthLegend(shot, 300)) << "saved as " << dir() << "/view.png";
    size_t lit = 0;
    std::set<uint32_t> colours;
    for (size_t i = 0; i + 2 < shot.rgb.size(); i += 3) {
        lit += (shot.rgb[i] | shot.rgb[i + 1] | shot.rgb[i + 2]) != 0 ? 1 : 0;
        colours.insert(uint32_t(shot.rgb[i]) << 16 | uint32_t(shot.rgb[i + 1]) << 8 | shot.rgb[i + 2]);
    }
    EXPECT_GT(lit, shot.rgb.size() / 3 / 4) << "a quarter of the screen shows something";
    EXPECT_GT(colours.size(), 1000u) << "pictures, not a few flat colours";
    view.signal(SIGINT);
    EXPECT_EQ(view.wait(10s), 0) << view.err();
}

// An address nothing answers, in a network namespace of the test's own: there it is routed into
// the loopback device, which hands its packets back to a stack that has no such address and drops
// them, so connection attempts vanish and each command gives up after its time-out. Another
// address has no route at all. Making the namespace takes root (as CI runs).
TEST(ZvctlUnreachable, AnAddressNothingAnswersGivesExitCodeAndOneLineInTime) {
    if (std::system("unshare --net ip link set lo up >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "cannot make a network namespace here (needs root, unshare and ip)";
    }
    const std::string setUp = "ip link set lo up && ip route add 192.0.2.0/24 dev lo && exec \"$0\" \"$@\"";
    const Zvctl::Options inNamespace{.errPipe = false, .wrapper = {"unshare", "--net", "sh", "-c", setUp}};
    struct Case {
        std::vector<std::string> args;
        std::string says;
        bool silent;  // the address is routed, so only the time-out ends the attempt
    };
    const std::vector<Case> cases{
        {{"info", "192.0.2.1"}, "cannot reach the control channel at 192.0.2.1:8090", true},
        {{"monitor", "192.0.2.1", "-c", "1"}, "cannot reach the control channel at 192.0.2.1:8090", true},
        {{"watch", "192.0.2.1"}, "cannot reach the high-frequency stream at 192.0.2.1:8900", true},
        {{"grab", "192.0.2.1", "depth/640_400_30_y16"}, "cannot reach rtsp://192.0.2.1:8554", true},
        {{"info", "198.51.100.1"}, "cannot reach the control channel at 198.51.100.1:8090", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const auto begin = Clock::now();
        Zvctl run(c.args, inNamespace);
        EXPECT_EQ(run.wait(20s), 3) << run.err();
        const auto took = Clock::now() - begin;
        const std::string err = run.err();
        EXPECT_EQ(err.rfind("zvctl: ", 0), 0u) << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        // The 3 s connection time-outs, with room for the namespace set-up on a busy machine.
        EXPECT_LT(took, 10s);
        if (c.silent) {
            EXPECT_GE(took, 2500ms) << "nothing answered, so the attempt waited for its time-out";
        } else {
            EXPECT_LT(took, 2500ms) << "without a route the attempt fails at once";
        }
    }
}

#if defined(ZV_SANITIZED)
// GLib's library constructor (reached through the PNG check) keeps a block LeakSanitizer cannot
// see the reference to; full allocation stacks let the suppression recognise it. GStreamer's
// ximagesrc (the screenshot) does not free its display name.
extern "C" const char* __lsan_default_suppressions() { return "leak:_dl_init\nleak:libgstximagesrc.so\n"; }
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
#endif
