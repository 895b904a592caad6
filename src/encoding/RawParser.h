// Frame parser of every non-H.264 stream: 26-byte header, IR extension, raw/RLE/JPEG payload.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "encoding/FrameParser.h"
#include "encoding/FrameRateGovernor.h"
#include "encoding/DeliveryBlockPool.h"
#include "codec/DepthLosslessCodec.h"
#include "codec/MidRleNeonCompression.h"
#include "encoding/ParserEnvironment.h"
#include "codec/RawFrameHeader.h"
#include "codec/TurbojpegCompression.h"
#include "common/FpsMeter.h"

class RawParser : public FrameParser {
public:
    // Size of the RTP sink's frame buffer: no delivery may be larger.
    static constexpr uint32_t kMaxDelivery = 16777242;
    using NowFn = std::function<FrameRateGovernor::Clock::time_point()>;

    // env supplies the device (for the frame-rate governor) and the RLE parameters; now is the
    // governor's clock.
    RawParser(FrameGetter getter, const SensorCfg& cfg, void* source, const ParserEnvironment& env,
              NowFn now = FrameRateGovernor::Clock::now);
    ~RawParser() override;

    void parse(ParserOutput out) override;

    const FrameRateGovernor& governor() const { return mGovernor; }

private:
    // What follows the header: bytes that stay where they are (the camera frame or a pooled
    // encoder block) and what keeps them alive until the delivery is sent.
    struct Payload {
        const unsigned char* data = nullptr;
        uint32_t size = 0;
        std::shared_ptr<const void> owner;
    };

    void createRleCodec(const ParserEnvironment& env);
    void createJpegCodec();
    // False when the frame is not delivered (the reason is logged).
    bool encodeRle(const zv::Frame& frame, Payload& payload);
    bool encodeJpeg(const zv::Frame& frame, Payload& payload);
    bool encodeLdc(const zv::Frame& frame, Payload& payload);
    void writeDelivery(const RawFrameExtension& extension, Payload payload, ParserOutput& out);
    int32_t readLightType(zv::Frame& frame) const;
    bool fitsDelivery(uint32_t total, const ParserOutput& out) const;
    void countDelivery();

    FpsMeter mFps;
    int32_t mDelivered = 0;
    RawFrameHeader mHeader;
    std::shared_ptr<TurbojpegCompression> jpegCompPtr_;
    std::shared_ptr<MidRleNeonCompression> rleCompPtr_;
    DeliveryBlockPool mBlocks;  // encoder output, written once and sent from there
    void* mCompressHandle = nullptr;
    void* mDecompressHandle = nullptr;
    FrameRateGovernor mGovernor;
    NowFn mNow;
    // Decided once from the configuration.
    bool mRle = false;         // codec "rle", format "y8": our own RLE
    bool mJpeg = false;        // codec "mjpg", format "y8": grey JPEG
    bool mLdc = false;         // codec "ldc", format "y16": lossless depth coding
    std::unique_ptr<DepthLosslessCodec> mDepthCodec;  // present with mLdc
    bool mIrSide = false;      // "ir_l" or "ir_r": frames may carry a light type
    bool mGoverned = false;    // "ir_l" with codec "rle"
    bool mAccounted = false;   // "ir_l" or codec "rle": payload sizes go into the rate window
};
