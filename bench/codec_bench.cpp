// Codec throughput on one 1280x800 IR frame of the simulated camera, with ratios against memcpy,
// LZ4 and the scalar RLE encoder measured in the same run.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "codec/MidRleNeonCompression.h"
#include "codec/TurbojpegCompression.h"
#include "zv/ZvSdk.hpp"

#ifdef ZV_HAVE_LZ4
#include <lz4.h>
#endif

namespace {

// The frame size must match a Y8 profile the simulated camera offers; kPixels is the byte count of
// one Y8 frame (1280 × 800 = 1,024,000), and every benchmark reports its throughput against that
// size.
constexpr int kWidth = 1280;
constexpr int kHeight = 800;
constexpr size_t kPixels = static_cast<size_t>(kWidth) * kHeight;

using Kernel = MidRleNeonCompression::Kernel;

// One Y8 frame of the simulated camera's left IR sensor (skipping the first few).
std::vector<uint8_t> grabIrFrame() {
    // Uses device 0 of the context and its left IR sensor with a 30 fps Y8 profile at the
    // benchmark's size.
    zv::Context context;
    auto device = context.queryDeviceList()->getDevice(0);
    auto sensor = device->getSensor(ZV_SENSOR_IR_LEFT);
    auto profile = sensor->getStreamProfileList()->getVideoStreamProfile(kWidth, kHeight, ZV_FMT_Y8, 30);
    std::mutex m;
    std::condition_variable cv;
    std::vector<uint8_t> frame;
    // seen counts callbacks under the mutex; only the third frame is kept, and only if it is
    // exactly one Y8 frame long, so a frame of another size leaves frame empty and the wait times
    // out.
    int seen = 0;
    sensor->start(profile, [&](std::shared_ptr<zv::Frame> f) {
        std::lock_guard<std::mutex> lock(m);
        if (++seen == 3 && f->dataSize() == kPixels) {
            frame.assign(f->data(), f->data() + f->dataSize());
            cv.notify_all();
        }
    });
    {
        std::unique_lock<std::mutex> lock(m);
        // The predicate covers spurious wakeups; after 10 seconds without a frame the function
        // returns an empty vector, which main reports as an error.
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return !frame.empty(); });
    }
    // The sensor is stopped before returning because the callback captures the local mutex,
    // condition variable and vector by reference.
    sensor->stop();
    return frame;
}

const std::vector<uint8_t>& irFrame() {
    // The function-local static grabs the frame once, on the first call; main makes that call
    // before any benchmark runs, and every benchmark shares the same copy.
    static const std::vector<uint8_t> frame = grabIrFrame();
    return frame;
}

void setBytes(benchmark::State& state) {
    // Bytes processed is one raw frame per iteration, so bytes_per_second measures input frame
    // bytes per second for every codec, whatever its output size.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kPixels));
}

void BM_Memcpy(benchmark::State& state) {
    const auto& src = irFrame();
    std::vector<uint8_t> dst(kPixels);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), kPixels);
        // dst is never read, so DoNotOptimize and ClobberMemory keep the copy from being optimised
        // away.
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    setBytes(state);
}

void BM_RleEncode(benchmark::State& state) {
    // The argument is the Kernel value cast to int, as registered below; each registered kernel
    // runs as its own benchmark.
    const auto kernel = static_cast<Kernel>(state.range(0));
    MidRleNeonCompression codec(kWidth, kHeight, 1);
    // A kernel the CPU lacks is reported as an error instead of being replaced by another one, so
    // its row shows the skip message.
    if (!codec.useKernel(kernel)) {
        state.SkipWithError("kernel not available on this CPU");
        return;
    }
    const auto& src = irFrame();
    // Twice the frame size leaves room for output larger than the input when the data does not
    // compress.
    std::vector<uint8_t> dst(kPixels * 2);
    int outLen = 0;
    for (auto _ : state) {
        int status = 0;
        codec.mcompressBuffer(src.data(), 0, dst.data(), outLen, status);
        benchmark::DoNotOptimize(dst.data());
    }
    setBytes(state);
    // outLen holds the size from the last iteration; every iteration encodes the same frame, so it
    // is that frame's compressed size. For example, 1,024,000 / 256,000 gives a ratio of 4.0.
    state.counters["ratio"] = static_cast<double>(kPixels) / outLen;
}

void BM_RleDecode(benchmark::State& state) {
    MidRleNeonCompression codec(kWidth, kHeight, 1);
    std::vector<uint8_t> stream(kPixels * 2);
    // The stream is encoded once before timing, and compressBuffer's return value is used as the
    // stream length; only decoding is timed.
    const int len = codec.compressBuffer(irFrame().data(), 0, stream.data());
    std::vector<uint8_t> dst(kPixels);
    for (auto _ : state) {
        int outLen = 0;
        int status = 0;
        codec.mdecompressBuffer(stream.data(), len, dst.data(), outLen, status);
        benchmark::DoNotOptimize(dst.data());
    }
    setBytes(state);
}

void BM_JpegGreyQ98(benchmark::State& state) {
    TurbojpegCompression jpeg(kWidth, kHeight, 1);
    void* compressor = nullptr;
    void* decompressor = nullptr;
    // init fills the compressor and decompressor handles that compress uses; release frees both
    // after the loop.
    jpeg.init(compressor, decompressor);
    unsigned long size = 0;
    for (auto _ : state) {
        // compress allocates buf on every call and tjFree releases it in the same iteration, so
        // the allocation is part of the measured time; size keeps the last JPEG size for the
        // ratio.
        unsigned char* buf = nullptr;
        jpeg.compress(compressor, irFrame().data(), 98, &buf, &size, TJSAMP_GRAY, TJPF_GRAY, 0);
        tjFree(buf);
    }
    jpeg.release(compressor, decompressor);
    setBytes(state);
    state.counters["ratio"] = static_cast<double>(kPixels) / static_cast<double>(size);
}

#ifdef ZV_HAVE_LZ4
void BM_Lz4Default(benchmark::State& state) {
    // LZ4_compressBound gives the worst-case output size, so compression never runs out of room in
    // dst.
    std::vector<char> dst(static_cast<size_t>(LZ4_compressBound(static_cast<int>(kPixels))));
    int size = 0;
    for (auto _ : state) {
        size = LZ4_compress_default(reinterpret_cast<const char*>(irFrame().data()), dst.data(),
                                    static_cast<int>(kPixels), static_cast<int>(dst.size()));
        benchmark::DoNotOptimize(dst.data());
    }
    setBytes(state);
    state.counters["ratio"] = static_cast<double>(kPixels) / size;
}
BENCHMARK(BM_Lz4Default);
#endif

BENCHMARK(BM_Memcpy);
// One run per kernel; a kernel the CPU does not offer ends in SkipWithError inside BM_RleEncode.
BENCHMARK(BM_RleEncode)
    ->ArgName("kernel")
    ->Arg(static_cast<int>(Kernel::Scalar))
    ->Arg(static_cast<int>(Kernel::Sse2))
    ->Arg(static_cast<int>(Kernel::Avx2))
    ->Arg(static_cast<int>(Kernel::Neon));
BENCHMARK(BM_RleDecode);
BENCHMARK(BM_JpegGreyQ98);

// Keeps every run's throughput so that the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            // Only successful plain iteration runs are recorded; aggregate rows from repetitions
            // and errored runs are ignored.
            if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
            const auto it = r.counters.find("bytes_per_second");
            // The key is the full run name, such as "BM_RleEncode/kernel:" followed by the kernel
            // number, which rate looks up; a repeated name overwrites the earlier value.
            if (it != r.counters.end()) bytesPerSecond[r.benchmark_name()] = it->second.value;
        }
        // Forwarding to the base class keeps the normal console table.
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> bytesPerSecond;
};

double rate(const RatioReporter& r, const std::string& name) {
    const auto it = r.bytesPerSecond.find(name);
    // A benchmark that was not run or that errored has no entry and yields 0, which printRatio
    // treats as missing.
    return it == r.bytesPerSecond.end() ? 0.0 : it->second;
}

void printRatio(const char* what, double num, double den, double target) {
    // A zero rate on either side, from a missing or skipped run, prints no line instead of a ratio
    // of 0 or infinity.
    if (num <= 0 || den <= 0) return;
    const double ratio = num / den;
    // Example: an encode rate of 800 MB/s over a memcpy rate of 10,000 MB/s gives 0.080, which
    // meets a 0.08 target.
    std::printf("%-40s %8.3f  (target >= %.2f: %s)\n", what, ratio, target, ratio >= target ? "met" : "NOT met");
}

void printSummary(const RatioReporter& r) {
    const bool avx2 = MidRleNeonCompression::kernelAvailable(Kernel::Avx2);
    const bool neon = MidRleNeonCompression::kernelAvailable(Kernel::Neon);
    // The fastest kernel is taken to be AVX2 when available, else NEON, else SSE2; its run name is
    // built the same way the registration names it, so it matches the reporter's key.
    const std::string best = "BM_RleEncode/kernel:" +
                             std::to_string(static_cast<int>(avx2 ? Kernel::Avx2 : neon ? Kernel::Neon : Kernel::Sse2));
    const double memcpyRate = rate(r, "BM_Memcpy");
    const double encode = rate(r, best);
    std::printf("\nFrame: 1280x800 Y8, left IR of the simulated camera; MB/s = 1e6 bytes of frame per second\n");
    std::printf("%-40s %8.1f MB/s\n", "memcpy", memcpyRate / 1e6);
    std::printf("%-40s %8.1f MB/s\n", "RLE encode (fastest kernel)", encode / 1e6);
    std::printf("%-40s %8.1f MB/s\n", "RLE encode (SSE2)", rate(r, "BM_RleEncode/kernel:2") / 1e6);
    std::printf("%-40s %8.1f MB/s\n", "RLE encode (scalar)", rate(r, "BM_RleEncode/kernel:0") / 1e6);
    std::printf("%-40s %8.1f MB/s\n", "RLE decode (checked)", rate(r, "BM_RleDecode") / 1e6);
    std::printf("%-40s %8.1f MB/s\n", "JPEG grey q98", rate(r, "BM_JpegGreyQ98") / 1e6);
    std::printf("%-40s %8.1f MB/s\n", "LZ4_compress_default", rate(r, "BM_Lz4Default") / 1e6);
    printRatio("RLE encode / memcpy", encode, memcpyRate, 0.08);
    printRatio("RLE decode / memcpy", rate(r, "BM_RleDecode"), memcpyRate, 0.25);
    printRatio("RLE encode / LZ4", encode, rate(r, "BM_Lz4Default"), 1.0);
    // Compares the chosen SIMD kernel with the scalar run from the same process.
    printRatio("RLE SIMD encode / scalar encode", encode, rate(r, "BM_RleEncode/kernel:0"), 3.0);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // This first call to irFrame performs the camera grab before the benchmarks start; a short or
    // empty frame ends the program with status 1.
    if (irFrame().size() != kPixels) {
        std::fprintf(stderr, "no 1280x800 Y8 frame from the simulated camera\n");
        return 1;
    }
    MidRleNeonCompression probe(kWidth, kHeight, 1);
    std::vector<uint8_t> stream(kPixels * 2);
    // Before the timed runs, prints the RLE size of the shared frame and the frame bytes divided
    // by that size.
    std::printf("RLE compressed size: %d bytes of %zu (ratio %.2f)\n",
                probe.compressBuffer(irFrame().data(), 0, stream.data()), kPixels,
                static_cast<double>(kPixels) / probe.compressBuffer(irFrame().data(), 0, stream.data()));
    RatioReporter reporter;
    // The custom reporter must be passed so that rates are recorded for the summary printed
    // afterwards.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printSummary(reporter);
    benchmark::Shutdown();
    return 0;
}
