// Test support: a dispatcher wired to a recording property handler, recording LEDs and, when a test
// asks for it, the simulated camera.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "common/SimTestEnv.h"
#include "RequestBytes.h"
#include "common/RecordingSinks.h"
#include "control/ControlDispatcher.h"

class DispatcherFixture : public SimTestEnv {
protected:
    struct Call {
        uint32_t id;
        ZVPropertyDataType type;
        bool set;
        std::vector<uint8_t> data;  // the length's bytes as the handler saw them
        uint32_t length;
        uint32_t capacity;
    };
    // What the fake handler does for a call: may write data and length and clear ok.
    using Answer = std::function<void(const Call& call, uint8_t* data, uint32_t* length, bool& ok)>;

    control::ControlDispatcher::Hooks hooks() {
        control::ControlDispatcher::Hooks h;
        h.property = [this](ZVPropertyID id, ZVPropertyDataType type, bool set, void* data, uint32_t* length,
                            uint32_t capacity, bool& ok) {
            auto* bytes = static_cast<uint8_t*>(data);
            Call call{static_cast<uint32_t>(id), type, set, std::vector<uint8_t>(bytes, bytes + *length), *length,
                      capacity};
            {
                std::lock_guard<std::mutex> lock(mMutex);
                mCalls.push_back(call);
            }
            if (mAnswer) {
                mAnswer(call, bytes, length, ok);
            }
        };
        h.device = [this] { return mDevice; };
        h.cameraReady = [this] { return mReady; };
        h.linkStates = [] { return std::pair<int32_t, int32_t>{0, 1}; };
        h.setLinkStates = [this](int32_t previous, int32_t current) { mLinkStatesSet = {previous, current}; };
        h.setLedState = [this](LedState state) { mLeds.setLedState(state); };
        h.rawTransferActive = [this] { return mRawTransferActive; };
        h.upgradeStatus = [] {
            UpgradeStatus status{};
            status.status = 2;
            status.percentage = 40;
            snprintf(status.message, sizeof(status.message), "Upgrading ...");
            return status;
        };
        h.boxMac = [] { return control::InterfaceMac::Address{0x02, 0x11, 0x22, 0xA3, 0xB4, 0xC5}; };
        return h;
    }

    void attachCamera() {
        mDevice = simDevice();
        mReady = true;
    }

    // Runs one request through the dispatcher as a client slot does; the reply bytes.
    static std::vector<uint8_t> run(control::ControlDispatcher& dispatcher, const std::vector<uint8_t>& request,
                                    bool rawMode = false) {
        std::vector<uint8_t> buffer(8192, 0);
        std::copy(request.begin(), request.begin() + static_cast<long>(std::min<size_t>(request.size(), 8192)),
                  buffer.begin());
        return runIn(dispatcher, buffer, request.size(), rawMode);
    }
    // The same on a buffer that may hold an older request's bytes past `received`.
    static std::vector<uint8_t> runIn(control::ControlDispatcher& dispatcher, std::vector<uint8_t>& buffer,
                                      size_t received, bool rawMode = false) {
        std::array<uint8_t, 1024> reply{};
        const size_t length = dispatcher.dispatch(0, buffer, received, rawMode, reply);
        EXPECT_LE(length, reply.size());
        return std::vector<uint8_t>(reply.begin(), reply.begin() + static_cast<long>(length));
    }

    std::vector<Call> calls() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mCalls;
    }

    static uint16_t status(const std::vector<uint8_t>& reply) { return le16At(reply, 8); }

    Answer mAnswer;
    RecordingLedSink mLeds;
    std::shared_ptr<zv::Device> mDevice;
    bool mReady = false;
    bool mRawTransferActive = false;
    std::pair<int32_t, int32_t> mLinkStatesSet{-1, -1};

private:
    std::mutex mMutex;  // guards mCalls
    std::vector<Call> mCalls;
};
