// Frame delivery of the simulated camera: pacing, payload sizes per format, real JPEG and H.264, stop.
#include <pthread.h>
#include <turbojpeg.h>

#include <cstring>
#include <thread>

#include "FrameSink.h"
#include "common/SimTestEnv.h"

// The simulated camera's own tests use the shared environment as is.
using SimCameraTest = SimTestEnv;

namespace {

using namespace std::chrono_literals;

// Starts sensors of the simulated camera with chosen stream profiles, collects the delivered
// frames in a FrameSink, and checks them after stopping the sensor. The parameterised suite pairs
// each sensor, format, size and rate with an expected bytes-per-pixel. Raw payloads must therefore
// equal width × height × depth, while compressed ones only need to be non-trivial. The other tests
// check pacing, timestamps, thread names, start and stop rules, an injected stop, scene content,
// and that MJPEG and H.264 payloads are well formed. Each test waits for a frame count with a
// timeout, stops the sensor, and only then inspects the sink's frames and arrival times.
struct FormatCase {
    ZVSensorType sensor;
    ZVFormat format;
    int width;
    int height;
    int fps;
    size_t bytesPerPixel;  // 0: compressed, size varies
};

// Runs the shared simulator environment once for each FormatCase listed in the instantiation
// below.
class SimFrameFormatTest : public SimCameraTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(SimFrameFormatTest, DeliversFramesOfTheProfilesSize) {
    const FormatCase c = GetParam();
    zv::Context context;
    auto device = firstDevice(context);
    ASSERT_TRUE(device);
    auto sensor = device->getSensor(c.sensor);
    // The lookup needs an exact width, height, format and rate match; the assertion below ends the
    // case if none comes back.
    auto profile = sensor->getStreamProfileList()->getVideoStreamProfile(c.width, c.height, c.format, c.fps);
    ASSERT_TRUE(profile);
    FrameSink sink;
    sensor->start(profile, sink.callback());
    // Three frames are awaited so the checks cover more than the first one; stopping first keeps
    // further frames from arriving during the checks.
    ASSERT_TRUE(sink.waitFor(3, 20s));
    sensor->stop();
    for (const auto& frame : sink.frames()) {
        EXPECT_EQ(frame->format(), c.format);
        EXPECT_EQ(frame->width(), static_cast<uint32_t>(c.width));
        EXPECT_EQ(frame->height(), static_cast<uint32_t>(c.height));
        if (c.bytesPerPixel > 0) {
            // Raw payloads must match exactly: for example, Y16 at 640×400 is 640 × 400 × 2 =
            // 512000 bytes. The width is widened to size_t before multiplying.
            EXPECT_EQ(frame->dataSize(), static_cast<size_t>(c.width) * c.height * c.bytesPerPixel);
        } else {
            // Compressed payloads vary with content, so only a payload above 100 bytes is
            // required.
            EXPECT_GT(frame->dataSize(), 100u);
        }
    }
}

// Each Values entry becomes one instantiated case; depth at 15 fps appears only at 1280×800, which
// startDepth relies on.
INSTANTIATE_TEST_SUITE_P(
    AllFormats, SimFrameFormatTest,
    ::testing::Values(FormatCase{ZV_SENSOR_DEPTH, ZV_FMT_Y16, 640, 400, 30, 2},
                      FormatCase{ZV_SENSOR_DEPTH, ZV_FMT_Y16, 1280, 800, 15, 2},
                      FormatCase{ZV_SENSOR_DEPTH, ZV_FMT_Y14, 640, 400, 30, 2},
                      FormatCase{ZV_SENSOR_DEPTH, ZV_FMT_RLE, 640, 400, 30, 0},
                      FormatCase{ZV_SENSOR_DEPTH, ZV_FMT_MJPEG, 640, 400, 30, 0},
                      FormatCase{ZV_SENSOR_IR, ZV_FMT_Y8, 640, 400, 30, 1},
                      FormatCase{ZV_SENSOR_IR, ZV_FMT_Y16, 640, 400, 30, 2},
                      FormatCase{ZV_SENSOR_IR_LEFT, ZV_FMT_Y8, 1280, 800, 30, 1},
                      FormatCase{ZV_SENSOR_IR_LEFT, ZV_FMT_Y10, 1280, 800, 30, 2},
                      FormatCase{ZV_SENSOR_IR_RIGHT, ZV_FMT_Y8, 640, 400, 30, 1},
                      FormatCase{ZV_SENSOR_IR_RIGHT, ZV_FMT_Y16, 640, 400, 30, 2},
                      FormatCase{ZV_SENSOR_COLOR, ZV_FMT_MJPEG, 1280, 720, 30, 0},
                      FormatCase{ZV_SENSOR_COLOR, ZV_FMT_MJPEG, 640, 480, 30, 0},
                      FormatCase{ZV_SENSOR_COLOR, ZV_FMT_H264, 1280, 720, 30, 0}));

// Starts the depth sensor in Y16 at the given rate: 15 fps selects 1280×800 and any other rate
// selects 640×400, the two depth Y16 sizes in the format table. The caller must stop the returned
// sensor.
std::shared_ptr<zv::Sensor> startDepth(zv::Device& device, FrameSink& sink, int fps) {
    auto sensor = device.getSensor(ZV_SENSOR_DEPTH);
    auto profile = sensor->getStreamProfileList()->getVideoStreamProfile(fps == 15 ? 1280 : 640, fps == 15 ? 800 : 400,
                                                                         ZV_FMT_Y16, fps);
    sensor->start(profile, sink.callback());
    return sensor;
}

TEST_F(SimCameraTest, FramesArrivePacedAtTheProfileRateNeverFaster) {
    zv::Context context;
    auto device = firstDevice(context);
    FrameSink sink;
    auto sensor = startDepth(*device, sink, 15);
    // Thirteen frames leave at least eleven measured intervals once the first frame is skipped.
    ASSERT_TRUE(sink.waitFor(13, 20s));
    sensor->stop();
    const auto arrivals = sink.arrivals();
    const auto frames = sink.frames();
    // Skip the first frame: it may wait for the scene to render.
    const auto span = arrivals.back() - arrivals[1];
    // Intervals are counted from arrivals[1], so n arrivals span n - 2 intervals. With 13 arrivals
    // that is 11 intervals, so the span must be at least 726 ms and under 2904 ms.
    const size_t intervals = arrivals.size() - 2;
    EXPECT_GE(span, intervals * 66ms);  // 15 fps: deadlines are at least 66.6 ms apart
    EXPECT_LT(span, intervals * 66ms * 4);  // lenient: the machine may be loaded
    // Timestamps are compared in milliseconds over the same intervals, so the camera's own clock
    // must also advance at least 66 ms per frame.
    EXPECT_GE(frames.back()->timeStamp() - frames[1]->timeStamp(), intervals * 66);
    // Indices must rise by exactly one between neighbours, so no frame was dropped or repeated.
    for (size_t i = 1; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i]->index(), frames[i - 1]->index() + 1);
    }
}

TEST_F(SimCameraTest, TimestampsCountFromEnumerationOrFollowTheWallClockWhenAsked) {
    // The default clock runs first and the wall clock second. The variable is set before setModel
    // recreates the camera and removed after the stop, so the next pass starts without it.
    for (bool wallClock : {false, true}) {
        if (wallClock) {
            setenv("ZV_SIM_TIMESTAMP_CLOCK", "realtime", 1);
        }
        zv::sim::setModel("default");  // a fresh camera reads the choice
        zv::Context context;
        auto device = firstDevice(context);
        FrameSink sink;
        auto sensor = startDepth(*device, sink, 30);
        ASSERT_TRUE(sink.waitFor(1, 20s));
        sensor->stop();
        unsetenv("ZV_SIM_TIMESTAMP_CLOCK");
        const auto nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
        const auto stamp = static_cast<int64_t>(sink.frames().front()->timeStamp());
        if (wallClock) {
            // The wall-clock stamp must lie within 5 s of system time, both in milliseconds since
            // the epoch.
            EXPECT_LE(std::llabs(nowMs - stamp), 5000) << stamp;
        } else {
            EXPECT_LT(stamp, 60 * 1000) << stamp;  // milliseconds since the camera appeared
        }
    }
}

TEST_F(SimCameraTest, FramesArriveOnANamedSimulatorThread) {
    zv::Context context;
    auto device = firstDevice(context);
    // The callback runs on the simulator's thread, so the captured name is guarded by a mutex that
    // the test thread also locks before reading it.
    std::mutex mutex;
    std::string name;
    auto sensor = device->getSensor(ZV_SENSOR_IR);
    FrameSink sink;
    sensor->start(sensor->getStreamProfileList()->getVideoStreamProfile(640, 400, ZV_FMT_Y8, 30),
                  [&](std::shared_ptr<zv::Frame> frame) {
                      // Linux limits thread names to 16 bytes including the terminator, so this
                      // buffer holds any name.
                      char buf[16] = {};
                      pthread_getname_np(pthread_self(), buf, sizeof(buf));
                      {
                          std::lock_guard<std::mutex> lock(mutex);
                          name = buf;
                      }
                      // Forwarding each frame to the sink keeps waitFor working with this wrapping
                      // callback.
                      sink(frame);
                  });
    ASSERT_TRUE(sink.waitFor(1, 20s));
    sensor->stop();
    std::lock_guard<std::mutex> lock(mutex);
    // rfind from position 0 can only match at the start, so this checks that the name begins with
    // the prefix.
    EXPECT_EQ(name.rfind("zvsim-", 0), 0u) << name;
}

TEST_F(SimCameraTest, StopEndsDeliveryAndAllowsARestart) {
    zv::Context context;
    auto device = firstDevice(context);
    FrameSink sink;
    auto sensor = startDepth(*device, sink, 30);
    ASSERT_TRUE(sink.waitFor(2, 20s));
    // A second start while the depth sensor is running must throw zv::Error.
    EXPECT_THROW(startDepth(*device, sink, 30), zv::Error);  // already started
    sensor->stop();
    const size_t stopped = sink.count();
    // 150 ms is over four frame periods at 30 fps, long enough for a late frame to show up if
    // delivery had not ended.
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(sink.count(), stopped);
    sensor->stop();  // idle: nothing happens
    // The restart feeds the same sink, so its count continues from the stopped value and two new
    // frames are awaited on top of it.
    startDepth(*device, sink, 30);
    EXPECT_TRUE(sink.waitFor(stopped + 2, 20s));
    sensor->stop();
}

TEST_F(SimCameraTest, FramesStopWhileTheFaultIsSet) {
    zv::Context context;
    auto device = firstDevice(context);
    FrameSink sink;
    auto sensor = startDepth(*device, sink, 30);
    ASSERT_TRUE(sink.waitFor(1, 20s));
    zv::sim::setFramesStopped(true);
    // The 50 ms pause lets a frame already in flight land before the count is sampled.
    std::this_thread::sleep_for(50ms);
    const size_t stopped = sink.count();
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(sink.count(), stopped);
    zv::sim::setFramesStopped(false);
    // Clearing the fault must resume delivery on the still-started sensor without a restart.
    EXPECT_TRUE(sink.waitFor(stopped + 2, 20s));
    sensor->stop();
}

TEST_F(SimCameraTest, DepthIsMillimetresWithAMovingScene) {
    zv::Context context;
    auto device = firstDevice(context);
    FrameSink sink;
    auto sensor = startDepth(*device, sink, 30);
    ASSERT_TRUE(sink.waitFor(3, 20s));
    sensor->stop();
    const auto frames = sink.frames();
    // Depth samples are little-endian 16-bit values: byte 2i is the low half and byte 2i+1 the
    // high half.
    auto depthAt = [](const zv::Frame& f, size_t i) {
        return static_cast<uint16_t>(f.data()[2 * i] | f.data()[2 * i + 1] << 8);
    };
    size_t valid = 0;
    size_t near = 0;
    // Scans all 640 × 400 = 256000 pixels of the second frame; each must be 0, meaning invalid, or
    // lie within 300 to 3000 mm.
    for (size_t i = 0; i < 640 * 400; ++i) {
        const uint16_t mm = depthAt(*frames[1], i);
        EXPECT_TRUE(mm == 0 || (mm >= 300 && mm <= 3000)) << mm;
        valid += mm != 0;
        near += mm != 0 && mm < 1000;  // the object in front of the wall
    }
    // More than 80% of pixels must be valid (over 204800), and more than 2.5% must be nearer than
    // 1 m (over 6400).
    EXPECT_GT(valid, 640u * 400 * 8 / 10);
    EXPECT_GT(near, 640u * 400 / 40);
    // Pixel 200 × 640 + 2 is row 200, column 2.
    EXPECT_EQ(depthAt(*frames[1], 200 * 640 + 2), 0);  // invalid band at the left edge
    // Consecutive frames must differ somewhere, which shows that the scene moves between frames.
    EXPECT_NE(0, std::memcmp(frames[1]->data(), frames[2]->data(), frames[1]->dataSize()));
}

TEST_F(SimCameraTest, IrIsASparseDotPatternOnASmoothBackground) {
    zv::Context context;
    auto device = firstDevice(context);
    auto sensor = device->getSensor(ZV_SENSOR_IR);
    FrameSink sink;
    sensor->start(sensor->getStreamProfileList()->getVideoStreamProfile(640, 400, ZV_FMT_Y8, 30), sink.callback());
    ASSERT_TRUE(sink.waitFor(1, 20s));
    sensor->stop();
    const auto frame = sink.frames().front();
    size_t bright = 0;
    size_t equalNeighbours = 0;
    // Starting at 1 lets each byte be compared with its left neighbour in the flat buffer.
    for (size_t i = 1; i < frame->dataSize(); ++i) {
        bright += frame->data()[i] > 120;
        equalNeighbours += frame->data()[i] == frame->data()[i - 1];
    }
    // For a 640×400 Y8 frame, the bright count must lie between 1280 and 25600. More than 179200
    // neighbour pairs must also be equal.
    EXPECT_GT(bright, frame->dataSize() / 200);
    EXPECT_LT(bright, frame->dataSize() / 10);
    EXPECT_GT(equalNeighbours, frame->dataSize() * 7 / 10);
}

}  // namespace

namespace {

// Uses EXPECT rather than ASSERT because gtest's fatal assertions only work in functions returning
// void. On a timeout it still returns whatever frames arrived.
std::vector<std::shared_ptr<zv::Frame>> colorFrames(zv::Device& device, ZVFormat format, int w, int h, size_t n) {
    auto sensor = device.getSensor(ZV_SENSOR_COLOR);
    FrameSink sink;
    sensor->start(sensor->getStreamProfileList()->getVideoStreamProfile(w, h, format, 30), sink.callback());
    EXPECT_TRUE(sink.waitFor(n, std::chrono::seconds(20)));
    sensor->stop();
    return sink.frames();
}

TEST_F(SimCameraTest, MjpegFramesDecodeToTheProfileSize) {
    zv::Context context;
    auto device = firstDevice(context);
    // One decompressor handle serves every frame and is destroyed after the loop.
    tjhandle decoder = tjInitDecompress();
    ASSERT_NE(decoder, nullptr);
    for (const auto& frame : colorFrames(*device, ZV_FMT_MJPEG, 640, 480, 2)) {
        int w = 0, h = 0, subsamp = 0, colorspace = 0;
        // Reading the header first yields the encoded dimensions, which must equal the profile's
        // 640×480.
        ASSERT_EQ(0, tjDecompressHeader3(decoder, frame->data(), frame->dataSize(), &w, &h, &subsamp, &colorspace));
        EXPECT_EQ(w, 640);
        EXPECT_EQ(h, 480);
        std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
        // A pitch of 0 makes TurboJPEG use width × 3 bytes per RGB row, which matches the buffer
        // sized above. A zero return means the image decoded.
        EXPECT_EQ(0, tjDecompress2(decoder, frame->data(), frame->dataSize(), rgb.data(), w, 0, h, TJPF_RGB, 0));
    }
    tjDestroy(decoder);
}

struct Nal {
    size_t start;    // offset of the start code
    size_t codeLen;  // 3 or 4
    // The first byte after the start code; in H.264 its low five bits are the NAL unit type.
    uint8_t header;
    size_t size;     // bytes after the start code
};

// Finds every 00 00 01 start code; one preceded by a zero byte is recorded as a four-byte code
// starting one byte earlier. Each unit's size runs to the next start, or to the end of the frame,
// minus its own code. For example, 00 00 00 01 67 a b c 00 00 00 01 68 gives a first unit at 0
// with code length 4 and size 4.
std::vector<Nal> splitAnnexB(const zv::Frame& frame) {
    const uint8_t* d = frame.data();
    const size_t n = frame.dataSize();
    std::vector<Nal> nals;
    // i + 3 < n guarantees that the header byte after the code exists, so a code in the last three
    // bytes is ignored.
    for (size_t i = 0; i + 3 < n; ++i) {
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
            const bool four = i > 0 && d[i - 1] == 0;
            nals.push_back({four ? i - 1 : i, four ? 4u : 3u, d[i + 3], 0});
            // Skipping two bytes, plus the loop's own increment, moves past the 00 00 01 so its
            // bytes are not scanned again.
            i += 2;
        }
    }
    for (size_t k = 0; k < nals.size(); ++k) {
        const size_t end = k + 1 < nals.size() ? nals[k + 1].start : n;
        nals[k].size = end - nals[k].start - nals[k].codeLen;
    }
    return nals;
}

TEST_F(SimCameraTest, H264KeyFramesCarrySpsFourBytePpsAndSlice) {
    zv::Context context;
    auto device = firstDevice(context);
    // A key frame is recognised by a leading SPS header 0x67 (type 7); any other first unit must
    // be a non-IDR slice of type 1.
    const auto frames = colorFrames(*device, ZV_FMT_H264, 1280, 720, 17);
    size_t keyFrames = 0;
    for (const auto& frame : frames) {
        const auto nals = splitAnnexB(*frame);
        ASSERT_FALSE(nals.empty());
        EXPECT_EQ(nals[0].start, 0u);
        EXPECT_EQ(nals[0].codeLen, 4u);
        if (nals[0].header != 0x67) {
            EXPECT_EQ(nals[0].header & 0x1F, 1) << "non-key frames are single P slices";
            continue;
        }
        ++keyFrames;
        // A key frame must hold exactly an SPS, a PPS (0x68, type 8) and an IDR slice (type 5),
        // each behind a four-byte start code. The PPS must be 4 bytes including its header.
        ASSERT_EQ(nals.size(), 3u);
        EXPECT_EQ(nals[1].header, 0x68);
        EXPECT_EQ(nals[1].codeLen, 4u);
        EXPECT_EQ(nals[1].size, 4u);
        EXPECT_EQ(nals[2].codeLen, 4u);
        EXPECT_EQ(nals[2].header & 0x1F, 5) << "IDR slice";
    }
    EXPECT_GE(keyFrames, 1u);
    // The first collected frame must be a key frame so that a decoder can start from it.
    EXPECT_EQ(splitAnnexB(*frames[0])[0].header, 0x67) << "a stream starts with a key frame";
}

TEST_F(SimCameraTest, SideIrFramesCarryTheLightTypeAndOthersAreNotIrFrames) {
    zv::Context context;
    auto device = firstDevice(context);
    // The light type is kept per side sensor: setting the left one leaves the right one at 0.
    device->setTrevlinIRFrameLightType(ZV_SENSOR_IR_LEFT, 2);
    EXPECT_EQ(device->getTrevlinIRFrameLightType(ZV_SENSOR_IR_LEFT), 2);
    EXPECT_EQ(device->getTrevlinIRFrameLightType(ZV_SENSOR_IR_RIGHT), 0);
    auto left = device->getSensor(ZV_SENSOR_IR_LEFT);
    FrameSink sink;
    left->start(left->getStreamProfileList()->getVideoStreamProfile(640, 400, ZV_FMT_Y8, 30), sink.callback());
    ASSERT_TRUE(sink.waitFor(1, std::chrono::seconds(20)));
    left->stop();
    auto frame = sink.frames().front();
    // is<> must hold before as<> is used to read the light type.
    ASSERT_TRUE(frame->is<zv::IRFrame>());
    EXPECT_EQ(frame->as<zv::IRFrame>()->getTrevlinLightType(), 2);

    FrameSink depthSink;
    auto depth = startDepth(*device, depthSink, 30);
    ASSERT_TRUE(depthSink.waitFor(1, std::chrono::seconds(20)));
    depth->stop();
    // A depth frame from the same device must not report itself as an IRFrame.
    EXPECT_FALSE(depthSink.frames().front()->is<zv::IRFrame>());
}

TEST_F(SimCameraTest, FrameRateProperty207SlowsRunningIrSensors) {
    zv::Context context;
    auto device = firstDevice(context);
    EXPECT_EQ(device->getIntProperty(ZV_PROP_FRAME_RATE_INT), 30);
    // Setting the device-level rate to 10 must override the 30 fps profile used below.
    device->setIntProperty(ZV_PROP_FRAME_RATE_INT, 10);
    EXPECT_EQ(zv::sim::intProperty(ZV_PROP_FRAME_RATE_INT), 10);
    auto ir = device->getSensor(ZV_SENSOR_IR);
    FrameSink sink;
    ir->start(ir->getStreamProfileList()->getVideoStreamProfile(640, 400, ZV_FMT_Y8, 30), sink.callback());
    ASSERT_TRUE(sink.waitFor(5, std::chrono::seconds(20)));
    ir->stop();
    const auto arrivals = sink.arrivals();
    // At 10 fps the period is 100 ms, so three intervals from the second frame must take at least
    // 297 ms. A 30 fps stream would need only about 100 ms.
    EXPECT_GE(arrivals[4] - arrivals[1], 3 * std::chrono::milliseconds(99));
}

}  // namespace
