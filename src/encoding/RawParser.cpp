// Raw frame parser: builds the raw frame packet, compresses IR frames, governs the left-IR rate.
#include "encoding/RawParser.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstring>

#include "common/Log.h"

namespace {

constexpr int kJpegQuality = 98;

// Pixel count of the image, or 0 for a non-positive size; multiplied in 64 bits so large sizes
// cannot overflow. The Y16 paths double it.
uint64_t imageBytes(const SensorCfg& cfg) {
    if (cfg.getWidth() <= 0 || cfg.getHeight() <= 0) return 0;
    return static_cast<uint64_t>(cfg.getWidth()) * static_cast<uint64_t>(cfg.getHeight());
}

}  // namespace

RawParser::RawParser(FrameGetter getter, const SensorCfg& cfg, void* source, const ParserEnvironment& env, NowFn now)
    : FrameParser(std::move(getter), cfg, source),
      mGovernor(cfg.getFps(), env.devices),
      mNow(std::move(now)) {
    const std::string codec = mCfg.getCodec();
    const std::string format = mCfg.getFormat();
    const std::string stream = mCfg.getStream();
    // The three encoder flags are mutually exclusive, since each needs a different codec string.
    mRle = codec == "rle" && format == "y8";
    mJpeg = codec == "mjpg" && format == "y8";
    mLdc = codec == "ldc" && format == "y16";
    mIrSide = stream == "ir_l" || stream == "ir_r";
    mGoverned = stream == "ir_l" && codec == "rle";
    // Wider than mGoverned: an "ir_r" RLE stream, for example, fills the window of its own
    // governor, which never calls govern.
    mAccounted = stream == "ir_l" || codec == "rle";
    if (mJpeg) createJpegCodec();
    if (mRle) createRleCodec(env);
    // Negative sizes are clamped to 0, which encodeLdc then rejects for every frame.
    if (mLdc) {
        mDepthCodec = std::make_unique<DepthLosslessCodec>(static_cast<uint32_t>(std::max(0, mCfg.getWidth())),
                                                           static_cast<uint32_t>(std::max(0, mCfg.getHeight())));
    }
}

RawParser::~RawParser() {
    // When tryInit failed, jpegCompPtr_ was reset, so no release runs for those handles.
    if (jpegCompPtr_) jpegCompPtr_->release(mCompressHandle, mDecompressHandle);
}

void RawParser::createJpegCodec() {
    jpegCompPtr_ = std::make_shared<TurbojpegCompression>(mCfg.getWidth(), mCfg.getHeight(), 1);
    // A stream without a JPEG codec reports it per frame; the process goes on.
    if (jpegCompPtr_->tryInit(mCompressHandle, mDecompressHandle) != 0) jpegCompPtr_.reset();
}

void RawParser::createRleCodec(const ParserEnvironment& env) {
    rleCompPtr_ = std::make_shared<MidRleNeonCompression>(mCfg.getWidth(), mCfg.getHeight(), 1);
    // Defaults used when env.rleValues is empty; the callback may overwrite any of the five in
    // place. p[0] and p[1] go to setThreshold, p[2] to p[4] to setDiffThreshold.
    int32_t p[5] = {40, 60, 4, 6, 9};
    if (env.rleValues) env.rleValues(p);
    rleCompPtr_->setThreshold(p[0], p[1]);
    rleCompPtr_->setDiffThreshold(p[2], p[3], p[4]);
    Log::outf("cur threshold = %d %d %d %d %d---->!\n", p[0], p[1], p[2], p[3], p[4]);
}

void RawParser::parse(ParserOutput out) {
    const std::shared_ptr<zv::Frame> frame = mGetter();
    if (!frame) {
        Log::outf("send fail%s\n", mCfg.url().c_str());
        *out.frameSize = 0;
        return;
    }
    mHeader.timeStamp = frame->timeStamp();
    mHeader.width = static_cast<uint32_t>(mCfg.getWidth());
    mHeader.height = static_cast<uint32_t>(mCfg.getHeight());
    // Advanced before any encode or size check, so a frame dropped later in this call still uses
    // up a number and receivers see a gap.
    ++mHeader.frameNumber;
    // Governs before this frame's payload is accounted, as the governor expects.
    if (mGoverned) mGovernor.govern(mNow());

    RawFrameExtension extension;
    extension.lightType = readLightType(*frame);
    // The extension is sent only when readLightType gives a value other than -1, that is, for IR
    // frames of the "ir_l" and "ir_r" streams.
    mHeader.extensionLength = extension.lightType == -1 ? 0 : RawFrameHeader::kExtensionSize;

    // The camera frame itself is the payload unless an encoder replaces it.
    Payload payload{frame->data(), frame->dataSize(), frame};
    // Short-circuit evaluation means only the enabled encoder runs; with none enabled, the camera
    // bytes go out unchanged.
    if ((mRle && !encodeRle(*frame, payload)) || (mJpeg && !encodeJpeg(*frame, payload)) ||
        (mLdc && !encodeLdc(*frame, payload))) {
        *out.frameSize = 0;
        return;
    }
    // total is 32-bit; checking payload.size against kMaxDelivery first keeps a wrapped total from
    // passing fitsDelivery.
    const uint32_t total = RawFrameHeader::kSize + mHeader.extensionLength + payload.size;
    if (payload.size > kMaxDelivery || !fitsDelivery(total, out)) {
        Log::outf("frame of %u bytes does not fit the %u-byte delivery buffer, dropped: %s\n", payload.size,
                  kMaxDelivery, mCfg.url().c_str());
        *out.frameSize = 0;
        return;
    }
    extension.payloadSize = payload.size;
    // Only frames that are actually delivered enter the rate window.
    if (mAccounted) mGovernor.account(payload.size, mNow());
    writeDelivery(extension, std::move(payload), out);
    countDelivery();
}

void RawParser::writeDelivery(const RawFrameExtension& extension, Payload payload, ParserOutput& out) {
    uint8_t head[RawFrameHeader::kSize + RawFrameHeader::kExtensionSize];
    mHeader.write(head);
    uint32_t headSize = RawFrameHeader::kSize;
    if (mHeader.extensionLength != 0) {
        extension.write(head + RawFrameHeader::kSize);
        headSize += RawFrameHeader::kExtensionSize;
    }
    out.delivery->appendBytes(head, headSize);
    // The owner moves into the delivery, keeping the camera frame or pooled block alive until it
    // is sent.
    out.delivery->appendView(payload.data, payload.size, std::move(payload.owner));
    *out.frameSize = headSize + payload.size;
}

int32_t RawParser::readLightType(zv::Frame& frame) const {
    if (!mIrSide || !frame.is<zv::IRFrame>()) return -1;
    return frame.as<zv::IRFrame>()->getTrevlinLightType();
}

bool RawParser::fitsDelivery(uint32_t total, const ParserOutput& out) const {
    if (total > kMaxDelivery) return false;
    // Without a maxSize, kMaxDelivery is the only limit.
    return out.maxSize == nullptr || total <= *out.maxSize;
}

bool RawParser::encodeRle(const zv::Frame& frame, Payload& payload) {
    if (!rleCompPtr_) {
        Log::outf("\033[1;31m[%s:%d] rleCompPtr_ is nullptr\033[0m\n", "parse", 373);
        return false;
    }
    // Requests twice the pixel count; the pool may hand out a larger block. On every early return
    // below, the block goes back to the pool when this pointer is released.
    std::shared_ptr<DeliveryBlockPool::Block> block = mBlocks.acquire(imageBytes(mCfg) * 2);
    int outLen = 0;
    int status = 0;
    if (frame.dataSize() < imageBytes(mCfg)) {
        status = -1;  // the encoder would read past a frame shorter than the image
    } else {
        rleCompPtr_->mcompressBuffer(frame.data(), static_cast<int>(frame.dataSize()), block->bytes.get(), outLen,
                                     status);
    }
    // Either no output or a non-zero status drops the frame.
    if (outLen == 0 || status != 0) {
        Log::outf("rle compress faild, size=%d, success=%d\n", outLen, status);
        return false;
    }
    payload = {block->bytes.get(), static_cast<uint32_t>(outLen), block};
    return true;
}

bool RawParser::encodeJpeg(const zv::Frame& frame, Payload& payload) {
    if (!jpegCompPtr_) {
        Log::outf("\033[1;31m[%s:%d] jpegCompPtr_ is nullptr\033[0m\n", "parse", 406);
        return false;
    }
    if (frame.dataSize() < imageBytes(mCfg)) {
        Log::outf("frame of %u bytes is smaller than the image, sent raw: %s\n", frame.dataSize(),
                  mCfg.url().c_str());
        // Unlike RLE and LDC, a short frame is not dropped here: true with the unchanged payload
        // sends the raw camera bytes.
        return true;
    }
    // The largest JPEG of this image, so the library never reallocates the pooled block.
    // An image size the library rejects gets a token block: the library refuses the call itself.
    unsigned long bound = tjBufSize(mCfg.getWidth(), mCfg.getHeight(), TJSAMP_GRAY);
    if (bound == 0 || bound == static_cast<unsigned long>(-1)) {
        bound = 1;
    }
    std::shared_ptr<DeliveryBlockPool::Block> block = mBlocks.acquire(bound);
    unsigned char* buffer = block->bytes.get();
    unsigned long size = bound;
    // With TJFLAG_NOREALLOC, size tells the library the buffer's capacity and the library must not
    // replace the buffer.
    const int rc = jpegCompPtr_->compress(mCompressHandle, frame.data(), kJpegQuality, &buffer, &size, TJSAMP_GRAY,
                                          TJPF_GRAY, TJFLAG_NOREALLOC);
    // A moved buffer pointer would mean the pooled block no longer holds the output, so the raw
    // frame is used.
    if (rc != 0 || buffer != block->bytes.get() || size > kMaxDelivery) {
        return true;  // the raw frame goes out instead; the wrapper has logged the failure
    }
    payload = {buffer, static_cast<uint32_t>(size), block};
    return true;
}

bool RawParser::encodeLdc(const zv::Frame& frame, Payload& payload) {
    // Y16 needs two bytes per pixel; an empty image is rejected because the codec would have
    // nothing to code.
    if (frame.dataSize() < imageBytes(mCfg) * 2 || imageBytes(mCfg) == 0) {
        Log::outf("depth frame of %u bytes is smaller than the image, dropped: %s\n", frame.dataSize(),
                  mCfg.url().c_str());
        return false;
    }
    std::shared_ptr<DeliveryBlockPool::Block> block = mBlocks.acquire(mDepthCodec->maxEncodedSize());
    // The block holds at least maxEncodedSize() bytes, so encode returns 0 only on failure.
    const size_t size = mDepthCodec->encode(frame.data(), block->bytes.get(), mDepthCodec->maxEncodedSize());
    if (size == 0 || size > kMaxDelivery) {
        Log::outf("ldc compress failed, size=%zu: %s\n", size, mCfg.url().c_str());
        return false;
    }
    payload = {block->bytes.get(), static_cast<uint32_t>(size), block};
    return true;
}

void RawParser::countDelivery() {
    const float estimate = mFps.update();
    ++mDelivered;
    // mDelivered counts only delivered frames; every hundredth logs the FpsMeter estimate.
    if (mDelivered % 100 == 0) Log::outf("%s = %g\n", mCfg.url().c_str(), static_cast<double>(estimate));
}
