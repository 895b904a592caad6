// H.264 parser: strips start codes and splits key frames so the RTP side learns SPS and PPS.
#include "encoding/MegaH264Parser.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace {

constexpr unsigned char kSpsHeader = 0x67;
constexpr unsigned char kPpsHeader = 0x68;
constexpr int32_t kStartCodeSize = 4;
constexpr int32_t kPpsSize = 4;

// First position whose five bytes are 00 00 00 01 68, or 0 when there is none.
int32_t findPpsStart(const unsigned char* input, int32_t n) {
    for (int32_t p = 0; p + 5 <= n; ++p) {
        if (input[p] == 0 && input[p + 1] == 0 && input[p + 2] == 0 && input[p + 3] == 1 &&
            input[p + 4] == kPpsHeader) {
            return p;
        }
    }
    return 0;
}

}  // namespace

MegaH264Parser::MegaH264Parser(FrameGetter getter, const SensorCfg& cfg, void* source)
    : FrameParser(std::move(getter), cfg, source), mPending(new unsigned char[kPendingCapacity]) {}

void MegaH264Parser::parse(ParserOutput out) {
    const unsigned char* input = nullptr;
    int32_t n = 0;
    std::shared_ptr<zv::Frame> frame;  // keeps the frame's bytes alive for this call
    if (mPendingLength > 0) {
        input = mPending.get();
        n = mPendingLength;
        std::printf("data---------[0] =%x,data[1] =%x,data[2] =%x,data[3] =%x,data[4] =%x\n", input[0], input[1],
                    input[2], input[3], input[4]);
    } else if ((frame = mGetter())) {
        input = frame->data();
        n = static_cast<int32_t>(frame->dataSize());
        const uint64_t ts = frame->timeStamp();
        out.presentationTime->tv_sec = static_cast<time_t>(ts / 1000);
        out.presentationTime->tv_usec = static_cast<suseconds_t>((ts % 1000) * 1000);
    }
    if (input == nullptr || n <= kStartCodeSize) {
        // A remainder this short can never be delivered; drop it so later frames flow.
        mPendingLength = 0;
        *out.frameSize = 0;
        return;
    }
    deliver(input, n, out);
}

void MegaH264Parser::deliver(const unsigned char* input, int32_t n, ParserOutput& out) {
    if (n > kMaxDelivery) {
        std::memcpy(out.to, input, kMaxDelivery);
        *out.frameSize = kMaxDelivery;
        mPendingLength = 0;
        std::cout << "data is too large" << std::endl;
        return;
    }
    if (input[4] == kSpsHeader) {
        deliverKeyFrameStart(input, n, out);
    } else if (input[4] == kPpsHeader) {
        deliverPps(input, n, out);
    } else {
        mPendingLength = 0;
        std::memcpy(out.to, input + kStartCodeSize, static_cast<size_t>(n - kStartCodeSize));
        *out.frameSize = static_cast<unsigned>(n - kStartCodeSize);
    }
}

void MegaH264Parser::deliverKeyFrameStart(const unsigned char* input, int32_t n, ParserOutput& out) {
    const int32_t p = findPpsStart(input, n);
    std::printf("sps len = %d \n", p);
    if (p == 0) {
        mPendingLength = 0;
        *out.frameSize = 0;
        return;
    }
    std::memcpy(out.to, input + kStartCodeSize, static_cast<size_t>(p - kStartCodeSize));
    *out.frameSize = static_cast<unsigned>(p - kStartCodeSize);
    keepRemainder(input, p, n);
}

void MegaH264Parser::deliverPps(const unsigned char* input, int32_t n, ParserOutput& out) {
    // The parameter set is taken to be 4 bytes; a shorter input delivers what it has.
    const int32_t size = std::min(kPpsSize, n - kStartCodeSize);
    std::memcpy(out.to, input + kStartCodeSize, static_cast<size_t>(size));
    *out.frameSize = static_cast<unsigned>(size);
    keepRemainder(input, kStartCodeSize + size, n);
    if (mPendingLength <= kStartCodeSize) {
        // 1 to 4 bytes behind the PPS hold no NAL unit and would block the stream.
        mPendingLength = 0;
    }
}

void MegaH264Parser::keepRemainder(const unsigned char* input, int32_t from, int32_t n) {
    const int32_t length = n - from;
    if (length > 0) std::memmove(mPending.get(), input + from, static_cast<size_t>(length));
    mPendingLength = length > 0 ? length : 0;
}
