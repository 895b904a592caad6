// Test support: a property handler on the simulated camera and board, with a recording stream
// server and recording board hooks.
#pragma once

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "common/SimTestEnv.h"
#include "board_io/BoardRoot.h"
#include "camera/CameraDevice.h"
#include "common/RecordingSinks.h"
#include "stream_service/PropertyHandler.h"

class RecordingStreams : public StreamServerLifecycle {
public:
    void Exit(int sig) override { note("Exit(" + std::to_string(sig) + ")"); }
    bool restart() override {
        note("restart");
        return true;
    }
    void runSequence(const std::function<void()>& steps) override {
        note("[");
        steps();
        note("]");
    }
    void note(const std::string& step) {
        std::lock_guard<std::mutex> lock(mMutex);
        mSteps.push_back(step);
    }
    std::vector<std::string> steps() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mSteps;
    }

private:
    std::mutex mMutex;  // guards mSteps
    std::vector<std::string> mSteps;
};

class PropertyHandlerFixture : public SimTestEnv {
protected:
    void SetUp() override {
        SimTestEnv::SetUp();
        ASSERT_TRUE(board::BoardRoot::prepare());
        mHandler.setHooks(hooks());
    }

    // Opens the simulated camera and marks it ready, as a handled connection does.
    void openCamera() {
        mCamera.init();
        mCamera.handleEvent(CameraDevice::PendingEvent::Reconnect, [] {});
        ASSERT_TRUE(mCamera.isCameraReady());
    }

    PropertyHandler::Hooks hooks() {
        PropertyHandler::Hooks h;
        h.setLedStateLocked = [this](LedState state) { mStreams.note("led " + std::to_string(ledCode(state))); };
        h.powerOff = [this] { mStreams.note("power off"); };
        h.keyStatus = &mKeyStatus;
        h.stopImu = [this] { mStreams.note("stopImu"); };
        h.startImu = [this] { mStreams.note("startImu"); };
        h.checkIdle = [this] { return mIdle.load(); };
        return h;
    }

    // One call with a buffer of `capacity` bytes holding `value`; ok, and the buffer and length.
    bool call(uint32_t id, ZVPropertyDataType type, bool set, std::vector<uint8_t>& buffer, uint32_t& length) {
        bool ok = false;
        mHandler.handleNormalFunc(static_cast<ZVPropertyID>(id), type, set, buffer.data(), &length,
                                  static_cast<uint32_t>(buffer.size()), ok);
        return ok;
    }
    bool set(uint32_t id, ZVPropertyDataType type, std::vector<uint8_t> value) {
        auto length = static_cast<uint32_t>(value.size());
        return call(id, type, true, value, length);
    }
    // A get into a zeroed buffer of capacity bytes; the bytes the handler left (length bytes for
    // structured and raw data, the whole buffer otherwise).
    std::vector<uint8_t> get(uint32_t id, ZVPropertyDataType type, size_t capacity, bool* ok = nullptr,
                             uint32_t presetLength = 0) {
        std::vector<uint8_t> buffer(capacity, 0);
        uint32_t length = presetLength;
        const bool result = call(id, type, false, buffer, length);
        if (ok) *ok = result;
        if (type == ZV_PROPERTY_TYPE_STRUCT || type == ZV_PROPERTY_TYPE_RAW_DATA) {
            buffer.resize(std::min<size_t>(length, buffer.size()));
        }
        return buffer;
    }
    static std::vector<uint8_t> int32Bytes(int32_t v) {
        std::vector<uint8_t> out(4);
        std::memcpy(out.data(), &v, 4);
        return out;
    }
    static int32_t int32At(const std::vector<uint8_t>& bytes, size_t offset) {
        int32_t v = 0;
        std::memcpy(&v, bytes.data() + offset, 4);
        return v;
    }

    RecordingLedSink mLeds;
    RecordingUpgradeStatus mUpgradeStatus;
    CameraDevice mCamera{mLeds, mUpgradeStatus};
    RecordingStreams mStreams;
    PropertyHandler mHandler{mCamera, mStreams};
    std::atomic<int32_t> mKeyStatus{0};
    std::atomic<int> mIdle{0};
};
