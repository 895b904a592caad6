// Frame delivery from parser to RTP packets, per stream kind: user-space copies of the payload per
// frame and CPU per frame, against a reference that copies every delivery into a fresh 16 MiB
// buffer (what a fixed-size delivery buffer per frame costs), measured in the same run.
#include <benchmark/benchmark.h>
#include <gst/gst.h>
#include <gst/rtp/rtp.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "encoding/MegaH264Parser.h"
#include "encoding/RawParser.h"
#include "rtsp/H264DiscreteFramer.h"
#include "rtsp/ZVLiveSrc.h"
#include "rtsp/ZVRtpPayloader.h"
#include "zv/ZvSdk.hpp"

namespace {

// Each run waits until the sink has counted this many RTP marker bits, taken as frame ends.
constexpr int kFramesPerRun = 300;
// Size of the fresh buffer the reference path allocates for each delivery.
constexpr size_t kOldDeliverySize = 16777242;

// Describes one stream kind: label names the benchmarks; sensor, format and size choose the camera
// profile to grab; stream, cfgFormat and codec fill the SensorCfg given to the parser.
struct Kind {
    const char* label;
    ZVSensorType sensor;
    ZVFormat format;
    int width, height;
    const char* stream;
    const char* cfgFormat;
    const char* codec;
};

constexpr std::array<Kind, 5> kKinds{{
    {"depth_y16", ZV_SENSOR_DEPTH, ZV_FMT_Y16, 640, 400, "depth", "y16", "y16"},
    {"ir_l_rle", ZV_SENSOR_IR_LEFT, ZV_FMT_Y8, 1280, 800, "ir_l", "y8", "rle"},
    {"ir_r_y8", ZV_SENSOR_IR_RIGHT, ZV_FMT_Y8, 1280, 800, "ir_r", "y8", "y8"},
    {"ir_mjpg", ZV_SENSOR_IR, ZV_FMT_Y8, 640, 400, "ir", "y8", "mjpg"},
    {"color_h264", ZV_SENSOR_COLOR, ZV_FMT_H264, 1280, 720, "color", "h264", "h264"},
}};

// Every kind is configured at 30 fps, matching the grab profile.
SensorCfg cfgOf(const Kind& k) {
    return SensorCfg().setStream(k.stream).setWidth(k.width).setHeight(k.height).setFps(30).setFormat(k.cfgFormat).setCodec(
        k.codec);
}

// A few frames of the simulated camera's sensor, kept to be replayed.
std::vector<std::shared_ptr<zv::Frame>> grabFrames(const Kind& k, size_t count) {
    zv::Context context;
    auto device = context.queryDeviceList()->getDevice(0);
    auto sensor = device->getSensor(k.sensor);
    auto profile = sensor->getStreamProfileList()->getVideoStreamProfile(k.width, k.height, k.format, 30);
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::shared_ptr<zv::Frame>> frames;
    // Frames beyond count are dropped; notifying on every callback lets the waiting thread recheck
    // the count.
    sensor->start(profile, [&](std::shared_ptr<zv::Frame> f) {
        std::lock_guard<std::mutex> lock(m);
        if (frames.size() < count) frames.push_back(std::move(f));
        cv.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(m);
        // After 20 seconds the function returns however many frames have arrived, which can be
        // fewer than count or none.
        cv.wait_for(lock, std::chrono::seconds(20), [&] { return frames.size() >= count; });
    }
    // The sensor is stopped before returning because the callback captures the local mutex and
    // vector by reference.
    sensor->stop();
    return frames;
}

// Replays the grabbed frames through a parser as fast as the pipeline takes them, for a fixed
// number of deliveries. With copyTo16MiB, every delivery is first copied into a fresh buffer of the
// old fixed delivery size and sent from there.
class ReplayDriver : public LiveFrameDriver {
public:
    ReplayDriver(const Kind& kind, std::vector<std::shared_ptr<zv::Frame>> frames, bool copyTo16MiB,
                 std::atomic<uint64_t>& copiedPayload)
        : mFrames(std::move(frames)), mCopy(copyTo16MiB), mCopied(copiedPayload) {
        // The getter cycles through the grabbed frames using an ever-growing index modulo the
        // frame count, so a few frames can feed any number of deliveries; it needs at least one
        // grabbed frame.
        FrameGetter getter = [this] { return mFrames[mNext++ % mFrames.size()]; };
        // H.264 kinds go through MegaH264Parser; every other kind goes through RawParser, with an
        // environment whose device getter returns an empty pointer.
        if (std::string(kind.codec) == "h264") {
            mParser = std::make_unique<MegaH264Parser>(getter, cfgOf(kind), nullptr);
        } else {
            ParserEnvironment env{[] { return std::shared_ptr<zv::Device>(); }, {}};
            mParser = std::make_unique<RawParser>(getter, cfgOf(kind), nullptr, env);
        }
    }

    unsigned deliver(FrameDelivery& out, unsigned maxSize, uint64_t& cameraTimeUs) override {
        unsigned size = 0, truncated = 0, duration = 0;
        // parse fills out with the payload blocks and writes the delivered size into size; a size
        // of 0 means nothing was delivered.
        mParser->parse({&out, &maxSize, &size, &truncated, &mTime, &duration});
        // The reported camera time advances by 33333 µs per delivery, about one frame period at
        // the configured 30 fps, regardless of the frame's own timestamp.
        cameraTimeUs = ++mDelivered * 33333;
        // Outside copy mode, or when nothing was delivered, the parser's blocks are sent
        // unchanged.
        if (size == 0 || !mCopy) return size;
        // In reference mode every delivery allocates a fresh full-size buffer, so both the
        // allocation and the copy count toward its CPU time.
        std::shared_ptr<uint8_t[]> buffer(new uint8_t[kOldDeliverySize]);
        size_t at = 0;
        // Blocks are concatenated in order; their total must fit within kOldDeliverySize.
        for (const FrameDelivery::Block& b : out.blocks()) {
            std::memcpy(buffer.get() + at, b.bytes(), b.size);
            at += b.size;
        }
        // The copied bytes go into the atomic counter owned by run, which adds them to the
        // source's own copied bytes.
        mCopied += at;
        out.clear();
        // The view shares ownership of buffer, so the buffer stays alive until the delivery is
        // released.
        out.appendView(buffer.get(), at, buffer);
        return size;
    }

private:
    std::vector<std::shared_ptr<zv::Frame>> mFrames;
    bool mCopy;
    // Refers to the counter owned by run, which outlives the pipeline and therefore every driver.
    std::atomic<uint64_t>& mCopied;
    std::unique_ptr<FrameParser> mParser;
    size_t mNext = 0;
    uint64_t mDelivered = 0;
    timeval mTime{};
};

double processCpuSeconds() {
    timespec t{};
    // Process CPU time covers all threads, including GStreamer's streaming threads, so it includes
    // the whole pipeline's work.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct RunResult {
    double cpuPerFrameUs = 0;
    double userCopiesPerFrame = 0;  // payload bytes copied ÷ payload bytes
    double copiedBytesPerFrame = 0;
    double frameBytes = 0;
    bool complete = false;
};

// Streams kFramesPerRun deliveries of `kind` into a fakesink and measures them.
RunResult run(const Kind& kind, const std::vector<std::shared_ptr<zv::Frame>>& frames, bool copyTo16MiB) {
    std::atomic<uint64_t> driverCopied{0};
    const bool h264 = std::string(kind.codec) == "h264";
    // The source calls this factory to build its driver, and H.264 drivers are wrapped in
    // H264DiscreteFramer. The lambda captures locals by reference, so the pipeline must be torn
    // down before run returns.
    LiveFrameDriverFactory factory = [&]() -> std::unique_ptr<LiveFrameDriver> {
        auto driver = std::make_unique<ReplayDriver>(kind, frames, copyTo16MiB, driverCopied);
        if (h264) return std::make_unique<H264DiscreteFramer>(std::move(driver));
        return driver;
    };
    GstElement* pipeline = gst_pipeline_new(nullptr);
    // H.264 is sent as byte-stream access units to rtph264pay; every other kind uses the
    // payloader's frame caps and ZVRtpPayloader.
    GstElement* src = ZVLiveSrc::create(factory, h264 ? "video/x-h264, stream-format=(string)byte-stream, "
                                                        "alignment=(string)au"
                                                      : ZVRtpPayloader::kFrameCaps);
    GstElement* pay = h264 ? gst_element_factory_make("rtph264pay", nullptr)
                           : ZVRtpPayloader::create("pay0", 99, "ZV_FMT_Y16");
    // rtph264pay's MTU is set to ZVRtpPayloader's maximum packet size, so both paths split frames
    // into packets of the same maximum size.
    if (h264) g_object_set(pay, "mtu", ZVRtpPayloader::kMaxPacketSize, nullptr);
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    // With sync off the sink accepts buffers as fast as they arrive; handoff signals are needed
    // for the counter below.
    g_object_set(sink, "sync", FALSE, "enable-last-sample", FALSE, "signal-handoffs", TRUE, nullptr);
    struct Count {
        std::mutex m;
        std::condition_variable cv;
        uint64_t bytes = 0;
        int markers = 0;
    } count;
    // The unary + turns the captureless lambda into a plain function pointer for G_CALLBACK. Each
    // RTP buffer adds its size and, if its marker bit is set, one frame end.
    g_signal_connect(sink, "handoff", G_CALLBACK(+[](GstElement*, GstBuffer* b, GstPad*, gpointer p) {
                         auto* c = static_cast<Count*>(p);
                         std::lock_guard<std::mutex> lock(c->m);
                         c->bytes += gst_buffer_get_size(b);
                         GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
                         if (gst_rtp_buffer_map(b, GST_MAP_READ, &rtp)) {
                             c->markers += gst_rtp_buffer_get_marker(&rtp) ? 1 : 0;
                             gst_rtp_buffer_unmap(&rtp);
                         }
                         c->cv.notify_all();
                     }),
                     &count);
    gst_bin_add_many(GST_BIN(pipeline), src, pay, sink, nullptr);
    gst_element_link_many(src, pay, sink, nullptr);
    // The delivery stats are process-wide counters, so the run uses the difference between
    // snapshots taken before and after it.
    const ZVLiveSrc::DeliveryStats before = ZVLiveSrc::deliveryStats();
    const double cpuStart = processCpuSeconds();
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    RunResult r;
    {
        std::unique_lock<std::mutex> lock(count.m);
        // complete is false if fewer than kFramesPerRun markers arrived within 60 seconds; results
        // are still computed from whatever was delivered.
        r.complete = count.cv.wait_for(lock, std::chrono::seconds(60), [&] { return count.markers >= kFramesPerRun; });
    }
    // CPU time is read before teardown, so shutting down the pipeline is not counted.
    const double cpu = processCpuSeconds() - cpuStart;
    const ZVLiveSrc::DeliveryStats after = ZVLiveSrc::deliveryStats();
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    const double delivered = static_cast<double>(after.frames - before.frames);
    // When no frame was delivered, r keeps its zeros and its complete flag.
    if (delivered <= 0) return r;
    // Every byte sent is either copied into new memory by the source or referenced in place; the
    // reference's own copy into its 16 MiB buffer comes on top.
    const double sourceCopied = static_cast<double>(after.copiedBytes - before.copiedBytes);
    const double referenced = static_cast<double>(after.referencedBytes - before.referencedBytes);
    const double copied = sourceCopied + static_cast<double>(driverCopied.load());
    r.cpuPerFrameUs = cpu * 1e6 / delivered;
    // frameBytes is everything the source sent per frame, and copiedBytesPerFrame adds the
    // reference path's own copy. Example: a 1,024,000-byte frame sent by reference gives 0 copies;
    // in reference mode the driver copy adds 1,024,000 bytes, giving 1.0 copy per frame.
    r.frameBytes = (sourceCopied + referenced) / delivered;
    r.copiedBytesPerFrame = copied / delivered;
    r.userCopiesPerFrame = r.frameBytes > 0 ? r.copiedBytesPerFrame / r.frameBytes : 0;
    return r;
}

// For each label, first holds the blocks run and second the 16 MiB reference run; printRatios
// reads both.
std::map<std::string, std::pair<RunResult, RunResult>>& results() {
    static std::map<std::string, std::pair<RunResult, RunResult>> r;
    return r;
}

void benchKind(benchmark::State& state, size_t index, bool reference) {
    const Kind& kind = kKinds[index];
    // Grabbed frames are cached per kind, so the blocks and reference runs of one kind replay the
    // same frames and the camera is opened once per kind.
    static std::map<size_t, std::vector<std::shared_ptr<zv::Frame>>> grabbed;
    // H.264 kinds grab 60 frames and the others 4.
    if (grabbed[index].empty()) grabbed[index] = grabFrames(kind, kind.format == ZV_FMT_H264 ? 60 : 4);
    RunResult r;
    for (auto _ : state) {
        r = run(kind, grabbed[index], reference);
        // Manual time is set to CPU time per frame, so the reported time is CPU microseconds per
        // frame, not wall time.
        state.SetIterationTime(r.cpuPerFrameUs / 1e6);
    }
    // An incomplete run is reported as an error and is not stored in results().
    if (!r.complete) {
        state.SkipWithError("the pipeline did not deliver every frame in time");
        return;
    }
    state.counters["cpu_us_per_frame"] = r.cpuPerFrameUs;
    state.counters["payload_copies_per_frame"] = r.userCopiesPerFrame;
    state.counters["copied_bytes_per_frame"] = r.copiedBytesPerFrame;
    state.counters["frame_bytes"] = r.frameBytes;
    auto& slot = results()[kind.label];
    (reference ? slot.second : slot.first) = r;
}

void printRatios() {
    std::printf("\nper kind: CPU per frame, blocks vs a copy into a fresh 16 MiB buffer (ratio), payload copies per frame\n");
    for (const Kind& k : kKinds) {
        const auto it = results().find(k.label);
        // Kinds without a reference result are left out, which also keeps the ratio's divisor
        // positive.
        if (it == results().end() || it->second.second.cpuPerFrameUs <= 0) continue;
        const RunResult& now = it->second.first;
        const RunResult& ref = it->second.second;
        // The ratio is the blocks path's CPU time over the reference's, so a value below 1.0 means
        // the blocks path costs less.
        std::printf("  %-10s %8.1f us vs %8.1f us (%.2fx), copies %.4f vs %.4f, frame %.0f bytes\n", k.label,
                    now.cpuPerFrameUs, ref.cpuPerFrameUs, now.cpuPerFrameUs / ref.cpuPerFrameUs, now.userCopiesPerFrame,
                    ref.userCopiesPerFrame, now.frameBytes);
    }
}

}  // namespace

int main(int argc, char** argv) {
    gst_init(&argc, &argv);
    // Registers two benchmarks per kind, blocks and copy_16MiB, before Initialize, so command-line
    // filters apply to them.
    for (size_t i = 0; i < kKinds.size(); ++i) {
        for (bool reference : {false, true}) {
            const std::string name =
                std::string("BM_Delivery/") + kKinds[i].label + (reference ? "/copy_16MiB" : "/blocks");
            benchmark::RegisterBenchmark(name.c_str(), [i, reference](benchmark::State& s) { benchKind(s, i, reference); })
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMicrosecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    // Any argument that neither GStreamer nor the benchmark library recognised ends the program
    // with status 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Printed after Shutdown, from the results the benchmarks stored.
    printRatios();
    return 0;
}
