// H.264 parser: strips start codes and splits key frames so the RTP side learns SPS and PPS.
#include "encoding/MegaH264Parser.h"

#include <algorithm>
#include <cstring>

#include "common/Log.h"

#include "protocol/H264NalUnits.h"

namespace {

constexpr int32_t kStartCodeSize = 4;

// First position whose five bytes are 00 00 00 01 68, or 0 when there is none.
int32_t findPpsStart(const unsigned char* input, int32_t n) {
    for (int32_t p = 0; p + 5 <= n; ++p) {
        if (input[p] == 0 && input[p + 1] == 0 && input[p + 2] == 0 && input[p + 3] == 1 &&
            input[p + 4] == protocol::kCameraPpsHeader) {
            return p;
        }
    }
    return 0;
}

// First start code (00 00 00 01) at or after `from`, or n when there is none.
int32_t findStartCode(const unsigned char* input, int32_t from, int32_t n) {
    for (int32_t p = from; p + kStartCodeSize <= n; ++p) {
        if (input[p] == 0 && input[p + 1] == 0 && input[p + 2] == 0 && input[p + 3] == 1) {
            return p;
        }
    }
    return n;
}

}  // namespace

MegaH264Parser::MegaH264Parser(FrameGetter getter, const SensorCfg& cfg, void* source)
    : FrameParser(std::move(getter), cfg, source) {}

void MegaH264Parser::parse(ParserOutput out) {
    const unsigned char* input = nullptr;
    int32_t n = 0;
    std::shared_ptr<zv::Frame> frame;  // owns the bytes delivered now and any remainder
    if (mPendingLength > 0) {
        frame = mPendingFrame;
        input = mPendingData;
        n = mPendingLength;
        Log::outf("data---------[0] =%x,data[1] =%x,data[2] =%x,data[3] =%x,data[4] =%x\n", input[0], input[1],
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
        dropRemainder();
        *out.frameSize = 0;
        return;
    }
    deliver(input, n, frame, out);
}

void MegaH264Parser::deliver(const unsigned char* input, int32_t n, const std::shared_ptr<zv::Frame>& frame,
                             ParserOutput& out) {
    if (n > kMaxDelivery || static_cast<unsigned>(n - kStartCodeSize) > *out.maxSize) {
        // A cut frame would reach the decoder as a corrupt one: the whole frame goes.
        dropRemainder();
        *out.frameSize = 0;
        Log::line("data is too large");
        Log::outf("frame of %d bytes does not fit the %d-byte delivery buffer, dropped: %s\n", n, kMaxDelivery,
                  mCfg.url().c_str());
        return;
    }
    if (input[4] == protocol::kCameraSpsHeader) {
        deliverKeyFrameStart(input, n, frame, out);
    } else if (input[4] == protocol::kCameraPpsHeader) {
        deliverPps(input, n, frame, out);
    } else {
        dropRemainder();
        deliverNal(input + kStartCodeSize, n - kStartCodeSize, frame, out);
    }
}

void MegaH264Parser::deliverKeyFrameStart(const unsigned char* input, int32_t n,
                                          const std::shared_ptr<zv::Frame>& frame, ParserOutput& out) {
    const int32_t p = findPpsStart(input, n);
    Log::outf("sps len = %d \n", p);
    if (p == 0) {
        dropRemainder();
        *out.frameSize = 0;
        return;
    }
    deliverNal(input + kStartCodeSize, p - kStartCodeSize, frame, out);
    keepRemainder(input, p, n, frame);
}

void MegaH264Parser::deliverPps(const unsigned char* input, int32_t n, const std::shared_ptr<zv::Frame>& frame,
                                ParserOutput& out) {
    // The parameter set ends where the next NAL unit's start code begins (or with the input);
    // its length depends on the camera's encoder settings.
    const int32_t end = findStartCode(input, kStartCodeSize + 1, n);
    deliverNal(input + kStartCodeSize, end - kStartCodeSize, frame, out);
    keepRemainder(input, end, n, frame);
    if (mPendingLength <= kStartCodeSize) {
        // A bare start code behind the PPS holds no NAL unit and would block the stream.
        dropRemainder();
    }
}

void MegaH264Parser::deliverNal(const unsigned char* nal, int32_t size, const std::shared_ptr<zv::Frame>& frame,
                                ParserOutput& out) {
    out.delivery->appendView(nal, static_cast<size_t>(size), frame);
    *out.frameSize = static_cast<unsigned>(size);
}

void MegaH264Parser::keepRemainder(const unsigned char* input, int32_t from, int32_t n,
                                   const std::shared_ptr<zv::Frame>& frame) {
    const int32_t length = n - from;
    if (length <= 0) {
        dropRemainder();
        return;
    }
    // The rest of the frame stays in the frame's own bytes until the next calls deliver it.
    mPendingFrame = frame;
    mPendingData = input + from;
    mPendingLength = length;
}

void MegaH264Parser::dropRemainder() {
    mPendingFrame.reset();
    mPendingData = nullptr;
    mPendingLength = 0;
}
