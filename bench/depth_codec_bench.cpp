// Lossless depth coding of realistic 640x400 frames: the stream's coder, its variants, RVL, zlib
// levels 1 and 6 and LZ4 on the same frames; ratio, encode and decode MB/s, as a table at the end
// (medians when run with --benchmark_repetitions).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "RealisticDepth.h"
#include "codec/DepthLosslessCodec.h"

#ifdef ZV_HAVE_LZ4
#include <lz4.h>
#endif

namespace {

using Frame = realdepth::Frame;
// Depth pixels are 16-bit little-endian, so one frame is width × height × 2 bytes.
constexpr size_t kFrameBytes = static_cast<size_t>(realdepth::kWidth) * realdepth::kHeight * 2;

// ---- RVL (Wilson 2017): zero/non-zero run counts and previous-pixel deltas in 3-bit nibbles ----

class NibbleWriter {
public:
    // The caller's buffer must hold every nibble written; size reports how many bytes were used.
    explicit NibbleWriter(uint8_t* out) : mOut(out) {}
    // Each value is written as 3-bit groups, lowest first, with bit 3 set on every group except
    // the last. Example: 10 (binary 1010) is written as nibble 0xA (low bits 010 plus the
    // continuation bit), then nibble 0x1.
    void put(uint32_t v) {
        do {
            uint32_t nibble = v & 7;
            v >>= 3;
            if (v != 0) nibble |= 8;
            // Two nibbles go in each byte: the first is stored in the low half and overwrites the
            // byte, and the second is ORed into the high half and advances mLen.
            if (mHalf) {
                mOut[mLen++] |= static_cast<uint8_t>(nibble << 4);
            } else {
                mOut[mLen] = static_cast<uint8_t>(nibble);
            }
            mHalf = !mHalf;
        } while (v != 0);
    }
    // A pending low nibble counts as one more byte.
    size_t size() const { return mLen + (mHalf ? 1 : 0); }

private:
    uint8_t* mOut;
    size_t mLen = 0;
    bool mHalf = false;
};

class NibbleReader {
public:
    NibbleReader(const uint8_t* in, size_t size) : mIn(in), mSize(size) {}
    uint32_t get() {
        uint32_t v = 0;
        int shift = 0;
        for (;;) {
            // Reading stops at the end of the input, returning what has been gathered so far, and
            // after eleven groups (33 bits), so continuation bits cannot shift beyond the 32-bit
            // value.
            if (mPos >= mSize * 2 || shift > 30) return v;
            // Even positions read the low half of a byte and odd positions the high half, matching
            // the writer's order.
            const uint32_t nibble = (mIn[mPos / 2] >> ((mPos & 1) * 4)) & 0xF;
            ++mPos;
            v |= (nibble & 7) << shift;
            shift += 3;
            if ((nibble & 8) == 0) return v;
        }
    }

private:
    const uint8_t* mIn;
    size_t mSize;
    size_t mPos = 0;
};

// Reads pixel i as a little-endian 16-bit value from the byte frame.
uint16_t px(const uint8_t* f, size_t i) { return static_cast<uint16_t>(f[2 * i] | (f[2 * i + 1] << 8)); }

size_t rvlEncode(const uint8_t* src, size_t pixels, uint8_t* dst) {
    NibbleWriter w(dst);
    int32_t previous = 0;
    size_t i = 0;
    // Each round writes a zero-run length, a non-zero-run length, then one code per non-zero
    // pixel; either run length may be 0.
    while (i < pixels) {
        size_t z = i;
        while (z < pixels && px(src, z) == 0) ++z;
        w.put(static_cast<uint32_t>(z - i));
        size_t n = z;
        while (n < pixels && px(src, n) != 0) ++n;
        w.put(static_cast<uint32_t>(n - z));
        for (size_t k = z; k < n; ++k) {
            const int32_t v = px(src, k);
            const int32_t d = v - previous;
            // Zigzag maps the signed delta to an unsigned value (0, -1, 1, -2 become 0, 1, 2, 3),
            // so small deltas of either sign get short codes. previous carries across zero runs,
            // so each delta is taken against the last non-zero pixel.
            w.put(static_cast<uint32_t>((d << 1) ^ (d >> 31)));
            previous = v;
        }
        i = n;
    }
    return w.size();
}

void rvlDecode(const uint8_t* src, size_t size, size_t pixels, uint8_t* dst) {
    NibbleReader r(src, size);
    int32_t previous = 0;
    size_t i = 0;
    while (i < pixels) {
        // Run lengths are clamped to the pixels still left, so decoding never writes past the
        // frame in dst.
        const size_t zeros = std::min<size_t>(r.get(), pixels - i);
        std::memset(dst + 2 * i, 0, zeros * 2);
        i += zeros;
        const size_t count = std::min<size_t>(r.get(), pixels - i);
        for (size_t k = 0; k < count; ++k, ++i) {
            const uint32_t e = r.get();
            // Undoes the zigzag: e = 3 gives 1 ^ -1 = -2.
            previous += static_cast<int32_t>(e >> 1) ^ -static_cast<int32_t>(e & 1);
            dst[2 * i] = static_cast<uint8_t>(previous);
            dst[2 * i + 1] = static_cast<uint8_t>(previous >> 8);
        }
        // Once the input is used up, get returns 0 for both runs; breaking here ends the loop and
        // leaves any remaining pixels of dst unwritten.
        if (zeros == 0 && count == 0) break;
    }
}

// ---- the coders under comparison ----

struct Coder {
    // The name is shown in the table and forms part of both the benchmark name and the table key.
    std::string name;
    std::function<size_t(const uint8_t*, uint8_t*, size_t)> encode;        // returns the coded size
    std::function<bool(const uint8_t*, size_t, uint8_t*)> decode;          // into kFrameBytes
};

Coder ldc(const char* name, DepthLosslessCodec::Model model) {
    // The codec is held by shared_ptr, so both lambdas and every copy of the Coder use the same
    // instance.
    auto codec = std::make_shared<DepthLosslessCodec>(realdepth::kWidth, realdepth::kHeight, model);
    return {name, [codec](const uint8_t* s, uint8_t* d, size_t cap) { return codec->encode(s, d, cap); },
            [codec](const uint8_t* s, size_t n, uint8_t* d) { return codec->decode(s, n, d); }};
}

Coder zlibCoder(int level) {
    return {"zlib " + std::to_string(level),
            [level](const uint8_t* s, uint8_t* d, size_t cap) {
                // compress2 receives the capacity in len and returns the compressed size in it;
                // any failure becomes a size of 0.
                uLongf len = cap;
                return compress2(d, &len, s, kFrameBytes, level) == Z_OK ? static_cast<size_t>(len) : 0;
            },
            [](const uint8_t* s, size_t n, uint8_t* d) {
                uLongf len = kFrameBytes;
                // Decoding counts as a success only if zlib reports success and the output is
                // exactly one frame long.
                return uncompress(d, &len, s, n) == Z_OK && len == kFrameBytes;
            }};
}

std::vector<Coder> coders() {
    std::vector<Coder> list = {
        ldc("ldc (stream): 4-neighbour mean, Huffman per noise level", DepthLosslessCodec::Model::Stream),
        ldc("Rice: 4-neighbour mean, one adaptive Rice state", DepthLosslessCodec::Model::Rice),
        ldc("Rice: mean of left and up", DepthLosslessCodec::Model::MeanOfTwo),
        ldc("Rice: left pixel only", DepthLosslessCodec::Model::Left),
        ldc("Rice: state per depth quarter-octave", DepthLosslessCodec::Model::DepthContexts),
        {"RVL (previous valid pixel, 3-bit nibbles)",
         [](const uint8_t* s, uint8_t* d, size_t) { return rvlEncode(s, kFrameBytes / 2, d); },
         [](const uint8_t* s, size_t n, uint8_t* d) {
             // RVL decoding reports no failure, so the round-trip comparison in decodeBench is its
             // only check.
             rvlDecode(s, n, kFrameBytes / 2, d);
             return true;
         }},
        zlibCoder(1),
        zlibCoder(6),
    };
#ifdef ZV_HAVE_LZ4
    list.push_back({"LZ4 (default)",
                    [](const uint8_t* s, uint8_t* d, size_t cap) {
                        return static_cast<size_t>(LZ4_compress_default(reinterpret_cast<const char*>(s),
                                                                        reinterpret_cast<char*>(d),
                                                                        static_cast<int>(kFrameBytes),
                                                                        static_cast<int>(cap)));
                    },
                    [](const uint8_t* s, size_t n, uint8_t* d) {
                        // LZ4_decompress_safe returns the decoded size, or a negative value on
                        // error; only a full frame counts as success.
                        return LZ4_decompress_safe(reinterpret_cast<const char*>(s), reinterpret_cast<char*>(d),
                                                   static_cast<int>(n), static_cast<int>(kFrameBytes)) ==
                               static_cast<int>(kFrameBytes);
                    }});
#endif
    return list;
}

// Every coder gets the same output room: three frames' worth plus 1024 bytes.
constexpr size_t kCapacity = kFrameBytes * 3 + 1024;

// Row of the final table: key is "set|coder".
struct Row {
    double ratio = 0;
    double encodeMBs = 0;
    double decodeMBs = 0;
};
// A function-local static, so the registered lambdas and the reporter share one table across all
// benchmarks; the map orders rows by set name, then coder name.
std::map<std::string, Row>& table() {
    static std::map<std::string, Row> rows;
    return rows;
}

// Encodes every frame once, outside timing; a coder returning 0 adds nothing, and a total of 0
// gives ratio 0. Example: frames totalling 4,096,000 bytes that code to 1,024,000 bytes give 4.0.
double ratioOf(const Coder& coder, const std::vector<Frame>& frames) {
    std::vector<uint8_t> out(kCapacity);
    size_t total = 0;
    for (const Frame& f : frames) total += coder.encode(f.data(), out.data(), out.size());
    return total == 0 ? 0 : static_cast<double>(kFrameBytes * frames.size()) / static_cast<double>(total);
}

void encodeBench(benchmark::State& state, const Coder& coder, const std::vector<Frame>& frames, const std::string& key) {
    std::vector<uint8_t> out(kCapacity);
    size_t i = 0;
    for (auto _ : state) {
        // Frames are used in turn, so the timed loop covers the whole set.
        benchmark::DoNotOptimize(coder.encode(frames[i % frames.size()].data(), out.data(), out.size()));
        ++i;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrameBytes));
    const double ratio = ratioOf(coder, frames);
    state.counters["ratio"] = ratio;
    // The ratio is computed after the timed loop and written to the table row that the reporter
    // later fills with rates.
    table()[key].ratio = ratio;
}

void decodeBench(benchmark::State& state, const Coder& coder, const std::vector<Frame>& frames, const std::string& key) {
    std::vector<std::vector<uint8_t>> coded;
    for (const Frame& f : frames) {
        std::vector<uint8_t> out(kCapacity);
        // The vector is shrunk to the coded size, which gives decode its input length.
        out.resize(coder.encode(f.data(), out.data(), out.size()));
        coded.push_back(std::move(out));
    }
    std::vector<uint8_t> back(kFrameBytes);
    for (size_t k = 0; k < frames.size(); ++k) {
        // Every frame must round-trip byte for byte before timing, so a coder that changes data is
        // reported as an error instead of being timed.
        if (!coder.decode(coded[k].data(), coded[k].size(), back.data()) || back != frames[k]) {
            state.SkipWithError("round trip differs");
            return;
        }
    }
    size_t i = 0;
    for (auto _ : state) {
        const auto& c = coded[i % coded.size()];
        // Timed decodes go through the pre-coded frames in turn, all into the same output buffer.
        benchmark::DoNotOptimize(coder.decode(c.data(), c.size(), back.data()));
        ++i;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrameBytes));
    (void)key;
}

// Collects MB/s of every run into the table.
class TableReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // The base table is printed first; then each run's rate is copied into the table.
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            const std::string name = r.benchmark_name();
            const auto bar = name.find('|');
            const auto slash = name.rfind('/');
            // Only names that contain a set key ('|') and a '/' are used, and errored runs are
            // skipped.
            if (bar == std::string::npos || slash == std::string::npos || r.error_occurred) continue;
            // With --benchmark_repetitions the table takes the medians: this machine's figures
            // move from run to run.
            if (r.run_type == Run::RT_Aggregate ? r.aggregate_name != "median" : r.repetitions > 1) continue;
            // Extracts "set|coder" between the first '/' (after encode or decode) and the last
            // '/'; for example, "encode/aloe|zlib 1/" gives "aloe|zlib 1".
            const std::string key = name.substr(name.find('/') + 1, slash - name.find('/') - 1);
            const auto it = r.counters.find("bytes_per_second");
            if (it == r.counters.end()) continue;
            const double mbs = it->second.value / 1e6;
            // The first six characters of the name select which column the rate fills.
            if (name.compare(0, 6, "encode") == 0) table()[key].encodeMBs = mbs;
            if (name.compare(0, 6, "decode") == 0) table()[key].decodeMBs = mbs;
        }
    }
};

void printTable() {
    std::printf("\n%-14s %-54s %7s %10s %10s %9s\n", "frames", "coder", "ratio", "enc MB/s", "dec MB/s",
                "enc ms");
    for (const auto& [key, row] : table()) {
        const auto bar = key.find('|');
        // Encode time per frame in milliseconds is bytes / (MB/s × 1000); for example, a
        // 512,000-byte frame at 256 MB/s gives 2.00 ms. Rows with no encode rate show 0.
        const double ms = row.encodeMBs > 0 ? kFrameBytes / (row.encodeMBs * 1e3) : 0;
        std::printf("%-14s %-54s %7.2f %10.0f %10.0f %9.2f\n", key.substr(0, bar).c_str(),
                    key.substr(bar + 1).c_str(), row.ratio, row.encodeMBs, row.decodeMBs, ms);
    }
}

void registerSet(const std::string& set, std::vector<Frame> frames) {
    // The frames are moved into a shared vector, so every benchmark registered for the set reads
    // the same frames without copying them.
    auto shared = std::make_shared<std::vector<Frame>>(std::move(frames));
    for (const Coder& coder : coders()) {
        const std::string key = set + "|" + coder.name;
        // The trailing '/' marks the end of the key, which TableReporter finds with rfind.
        benchmark::RegisterBenchmark(("encode/" + key + "/").c_str(), [coder, shared, key](benchmark::State& s) {
            encodeBench(s, coder, *shared, key);
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("decode/" + key + "/").c_str(), [coder, shared, key](benchmark::State& s) {
            decodeBench(s, coder, *shared, key);
        })->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The simulated-sensor frames are always registered; the Aloe set is registered only when its
    // frames load.
    registerSet("sim sensor", realdepth::simulatedSensorFrames());
    std::vector<Frame> aloe = realdepth::aloeFrames(8);
    // An empty result means the Aloe images were not found, so that set is skipped with a notice.
    if (aloe.empty()) {
        std::printf("%s not found (Debian package opencv-doc): Aloe frames skipped\n", realdepth::kAloePath);
    } else {
        registerSet("aloe", std::move(aloe));
    }
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The table is printed after all runs, from the ratios stored by the encode benchmarks and the
    // rates collected by the reporter.
    printTable();
    benchmark::Shutdown();
    return 0;
}
