// Encodes the simulator's color images into real H.264 Annex B with OpenH264.
#include "sim/H264Encoder.h"

#include <wels/codec_api.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace zv::sim {

// Throws if creation or initialisation fails. On an init failure it destroys the encoder itself,
// since the destructor does not run after a throwing constructor.
H264Encoder::H264Encoder(int width, int height, int fps, int keyFrameInterval)
    : width_(width), height_(height), fps_(fps) {
    if (WelsCreateSVCEncoder(&encoder_) != 0 || encoder_ == nullptr) {
        throw std::runtime_error("WelsCreateSVCEncoder failed");
    }
    int quiet = WELS_LOG_QUIET;  // the encoder otherwise logs its rate-control notes on stderr
    encoder_->SetOption(ENCODER_OPTION_TRACE_LEVEL, &quiet);
    SEncParamExt param;
    encoder_->GetDefaultParams(&param);
    param.iUsageType = CAMERA_VIDEO_REAL_TIME;
    param.iPicWidth = width;
    param.iPicHeight = height;
    param.fMaxFrameRate = static_cast<float>(fps);
    // 4 Mbit/s bitrate control with frame skipping off, so the encoder does not drop input
    // pictures to hold the bitrate.
    param.iTargetBitrate = 4000000;
    param.iRCMode = RC_BITRATE_MODE;
    param.bEnableFrameSkip = false;
    param.iTemporalLayerNum = 1;
    param.iSpatialLayerNum = 1;
    // With colorFrames passing its cycle length, picture 0 is the IDR and the next would be
    // picture 15, exactly one cycle later.
    param.uiIntraPeriod = static_cast<unsigned int>(keyFrameInterval);
    param.iMultipleThreadIdc = 1;
    // Constant SPS/PPS ids mean every key frame repeats identical parameter sets.
    param.eSpsPpsIdStrategy = CONSTANT_ID;
    param.bPrefixNalAddingCtrl = false;
    SSpatialLayerConfig& layer = param.sSpatialLayers[0];
    layer.iVideoWidth = width;
    layer.iVideoHeight = height;
    layer.fFrameRate = static_cast<float>(fps);
    layer.iSpatialBitrate = param.iTargetBitrate;
    layer.sSliceArgument.uiSliceMode = SM_SINGLE_SLICE;
    if (encoder_->InitializeExt(&param) != 0) {
        WelsDestroySVCEncoder(encoder_);
        throw std::runtime_error("OpenH264 InitializeExt failed");
    }
    // The input format is set after initialisation, matching the I420 pictures that encodeI420
    // supplies.
    int format = videoFormatI420;
    encoder_->SetOption(ENCODER_OPTION_DATAFORMAT, &format);
}

// Uninitialize comes before the encoder object is destroyed.
H264Encoder::~H264Encoder() {
    encoder_->Uninitialize();
    WelsDestroySVCEncoder(encoder_);
}

std::vector<uint8_t> H264Encoder::encodeI420(const std::vector<uint8_t>& yuv) {
    // An I420 picture at 640x480 is 307200 luma bytes plus two 76800-byte chroma planes, 460800 in
    // all.
    if (yuv.size() != static_cast<size_t>(width_) * height_ * 3 / 2) {
        throw std::invalid_argument("I420 picture of the wrong size");
    }
    auto* planes = const_cast<uint8_t*>(yuv.data());  // the encoder only reads the picture
    SSourcePicture pic{};
    pic.iColorFormat = videoFormatI420;
    pic.iPicWidth = width_;
    pic.iPicHeight = height_;
    pic.iStride[0] = width_;
    // Chroma planes are half width and half height. V starts width*height/4 bytes after U.
    pic.iStride[1] = pic.iStride[2] = width_ / 2;
    pic.pData[0] = planes;
    pic.pData[1] = planes + width_ * height_;
    pic.pData[2] = pic.pData[1] + width_ * height_ / 4;
    // Millisecond timestamps come from the picture count; at 30 fps, picture 45 is stamped 1500.
    pic.uiTimeStamp = frameIndex_ * 1000 / fps_;
    ++frameIndex_;
    SFrameBSInfo info{};
    if (encoder_->EncodeFrame(&pic, &info) != cmResultSuccess) {
        throw std::runtime_error("OpenH264 EncodeFrame failed");
    }
    std::vector<uint8_t> out;
    // Each layer's NAL units already carry start codes and lie back to back in pBsBuf. Summing
    // their lengths and copying layer after layer gives one access unit.
    for (int l = 0; l < info.iLayerNum; ++l) {
        const SLayerBSInfo& layer = info.sLayerInfo[l];
        int size = 0;
        for (int n = 0; n < layer.iNalCount; ++n) {
            size += layer.pNalLengthInByte[n];
        }
        out.insert(out.end(), layer.pBsBuf, layer.pBsBuf + size);
    }
    return out;
}

}  // namespace zv::sim
