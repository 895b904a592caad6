// The server's RLE encoder timed in the bench process on IR frames of the bench's recordings.
#include "stream_bench_rle.h"

#include <time.h>

#include <memory>

#include "codec/MidRleNeonCompression.h"

namespace {

// Level thresholds and dark/middle/bright tolerances a camera starts with until a client sets others.
constexpr int kRleDefaults[5] = {40, 60, 4, 6, 9};

// Counts only the CPU time of the calling thread, so time the bench spends waiting or working on
// other threads is not charged to the encoder.
double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace

std::vector<std::vector<uint8_t>> StreamBenchRle::decode(const std::vector<std::vector<uint8_t>>& recorded,
                                                         RawFrameDecoder::Payload payload, uint32_t& width,
                                                         uint32_t& height) {
    RawFrameDecoder decoder(payload);
    DecodedRawFrame decoded;
    std::vector<std::vector<uint8_t>> pixels;
    for (const auto& frame : recorded) {
        // Any frame that fails to decode discards everything decoded so far; with no recorded
        // frames the result is empty and width and height are left untouched.
        if (decoder.decode(frame.data(), frame.size(), decoded) != 0) return {};
        // The first frame fixes the size that every later frame must match.
        if (pixels.empty()) {
            width = decoded.header.width;
            height = decoded.header.height;
        }
        // Computed in 64 bits before comparing with the pixel count, e.g. 1280 x 800 gives
        // 1,024,000.
        const uint64_t expected = static_cast<uint64_t>(width) * height;
        if (decoded.header.width != width || decoded.header.height != height || decoded.pixels.size() != expected) {
            return {};
        }
        pixels.push_back(std::move(decoded.pixels));
    }
    return pixels;
}

StreamBenchRle::Timing StreamBenchRle::time(const std::vector<std::vector<uint8_t>>& frames, uint32_t width,
                                            uint32_t height, double minCpuSeconds) {
    Timing timing;
    // With no frames the zeroed timing is returned, so the per-frame divisions below never see a
    // zero count from this path.
    if (frames.empty()) return timing;
    MidRleNeonCompression codec(static_cast<int>(width), static_cast<int>(height), 1);
    codec.setThreshold(kRleDefaults[0], kRleDefaults[1]);
    codec.setDiffThreshold(kRleDefaults[2], kRleDefaults[3], kRleDefaults[4]);
    const size_t pixels = static_cast<size_t>(width) * height;
    auto out = std::make_unique<unsigned char[]>(pixels * 2);  // the server's buffer size
    uint64_t bytes = 0;
    const double begin = threadCpuSeconds();
    double elapsed = 0;
    // Elapsed time is checked only after a whole round, so the run can pass minCpuSeconds by up to
    // one round.
    while (elapsed < minCpuSeconds) {
        for (const auto& frame : frames) {
            int outLen = 0;
            int status = 0;
            codec.mcompressBuffer(frame.data(), static_cast<int>(frame.size()), out.get(), outLen, status);
            // A single failed or empty encoding throws away the whole measurement and returns
            // zeros.
            if (status != 0 || outLen <= 0) return Timing{};
            bytes += static_cast<uint64_t>(outLen);
            ++timing.frames;
        }
        elapsed = threadCpuSeconds() - begin;
    }
    // For example 2.5 s of CPU over 500 encoded frames gives 5 ms per frame.
    timing.msPerFrame = elapsed * 1e3 / static_cast<double>(timing.frames);
    timing.bytesPerFrame = static_cast<double>(bytes) / static_cast<double>(timing.frames);
    return timing;
}
