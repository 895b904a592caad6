// Start, stop and frame hand-over shared by the stream sensors.
#include "sensor/SensorStream.h"

#include "common/Log.h"

namespace {
constexpr uint32_t kQueueCapacity = 2;
constexpr uint32_t kSmallFrameBytes = 512;
constexpr int kTrimTimeoutMs = 2;
}  // namespace

SensorStream::SensorStream(const SensorTraits& traits, std::shared_ptr<zv::Device> device)
    : mTraits(traits), mDevice(std::move(device)), mQueue(std::make_unique<FrameQueue>(kQueueCapacity)) {
    if (mDevice) {
        mSensor = mDevice->getSensor(mTraits.type);
    }
}

bool SensorStream::start(int width, int height, int fps, ZVFormat format, zv::FrameCallback onFrame) {
    if (!mTraits.serialized) {
        return startLocked(width, height, fps, format, std::move(onFrame));
    }
    std::lock_guard<std::mutex> lock(mMutex);
    return startLocked(width, height, fps, format, std::move(onFrame));
}

bool SensorStream::startLocked(int width, int height, int fps, ZVFormat format, zv::FrameCallback onFrame) {
    if (started.load() || !mSensor) {
        return false;
    }
    if (mTraits.startLine != nullptr) {
        Log::line(mTraits.startLine);
    }
    if (mTraits.serialized) {
        mQueue->start();
    }
    auto profile = mSensor->getStreamProfileList()->getVideoStreamProfile(width, height, format, fps);
    if (!profile) {
        Log::line(mTraits.noProfileLine);
        return false;
    }
    if (mTraits.startText != nullptr) {
        Log::outf("%s%d%s%d%s%d%s%d\n", mTraits.startText, width, mTraits.separators[0], height,
                  mTraits.separators[1], static_cast<int>(format), mTraits.separators[2], fps);
    }
    // Frames left from an earlier session (say one whose stop failed) would be handed out first.
    mQueue->clear();
    mSensor->start(profile, std::move(onFrame));
    started.store(true);
    return true;
}

bool SensorStream::stop() {
    if (!mTraits.serialized) {
        return stopLocked();
    }
    std::lock_guard<std::mutex> lock(mMutex);
    return stopLocked();
}

bool SensorStream::stopLocked() {
    if (!started.load()) {
        return true;
    }
    if (mTraits.serialized) {
        Log::outf(mTraits.beforeStopFormat, static_cast<int>(mQueue->size()));
        mQueue->stop();
        Log::outf(mTraits.afterStopFormat, static_cast<int>(mQueue->size()));
    }
    stopSdkSensor();
    // Every kind flushes: a queued frame would open the next session with a stale frame and time.
    mQueue->clear();
    started.store(false);
    Log::outf(mTraits.stopFormat, mTraits.stopLineNumber, static_cast<int>(mQueue->size()));
    return true;
}

void SensorStream::stopSdkSensor() {
    try {
        mSensor->stop();
    } catch (const zv::Error& e) {
        // An unplugged camera took its stream with it: the sensor is idle, the caller still hears why.
        if (e.getExceptionType() == ZV_EXCEPTION_TYPE_CAMERA_DISCONNECTED) {
            started.store(false);
        }
        throw;
    }
}

std::shared_ptr<zv::Frame> SensorStream::getFrame(int timeoutMs) {
    std::shared_ptr<zv::Frame> frame;
    mQueue->pop(frame, timeoutMs);
    return frame;
}

bool SensorStream::deliver(std::shared_ptr<zv::Frame> frame) {
    if (!frame || (mTraits.dropSmallFrames && frame->dataSize() <= kSmallFrameBytes)) {
        return false;
    }
    // Keep the consumer on the newest frames: at most one old frame stays queued.
    std::shared_ptr<zv::Frame> discarded;
    while (mQueue->size() > 1) {
        mQueue->pop(discarded, kTrimTimeoutMs);
    }
    mQueue->push(std::move(frame));
    return true;
}

void SensorStream::releaseSdkSensor() {
    Log::outf("%s%ld\n", mTraits.destructorTexts[0], mSensor.use_count());
    mSensor.reset();
    Log::line(mTraits.destructorTexts[1]);
    Log::outf("%s%ld\n", mTraits.destructorTexts[2], mSensor.use_count());
}
