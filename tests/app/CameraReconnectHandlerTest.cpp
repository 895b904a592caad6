// Camera reconnect handling against the simulated camera, with a fake stream server and hooks.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/SimTestEnv.h"
#include "app/CameraReconnectHandler.h"
#include "common/RecordingSinks.h"

namespace {

using namespace std::chrono_literals;

// Records each lifecycle call as text in calls, so tests can compare the exact order of Exit and
// restart across handling turns.
class FakeStreams : public StreamServerLifecycle {
public:
    void Exit(int sig) override { calls.push_back("Exit(" + std::to_string(sig) + ")"); }
    bool restart() override {
        calls.push_back("restart");
        // Post-decrement: with failRestarts = 2 the first two restarts see 2 and 1 and fail, the
        // third sees 0 and succeeds, and every later one sees a negative count and succeeds too.
        return failRestarts-- <= 0;
    }
    std::vector<std::string> calls;
    int failRestarts = 0;  // how many more restarts fail
};

// Polls every 10 ms for at most 10 s, because the simulated camera raises plug and unplug events
// some time after the call; returns false on timeout instead of hanging the test.
bool waitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class CameraReconnectHandlerTest : public SimTestEnv {
protected:
    void SetUp() override {
        SimTestEnv::SetUp();
        // The camera's start-up printing is captured and thrown away, and each capture is closed
        // before the next one opens in handle().
        testing::internal::CaptureStdout();
        mCamera.init();
        testing::internal::GetCapturedStdout();
    }
    void TearDown() override {
        testing::internal::CaptureStdout();
        mCamera.releaseAll();
        testing::internal::GetCapturedStdout();
        SimTestEnv::TearDown();
    }

    // One handling turn; returns its standard output.
    std::string handle() {
        testing::internal::CaptureStdout();
        // Every turn must return 0, including turns with nothing pending and turns that only wait
        // for a retry time.
        EXPECT_EQ(mHandler.zvc_camera_reconnect_handle(nullptr), 0);
        return testing::internal::GetCapturedStdout();
    }

    // Waits until the camera has flagged exactly this event as pending, so that handle() runs with
    // the event in place.
    void waitForEvent(CameraDevice::PendingEvent event) {
        ASSERT_TRUE(waitFor([&] { return mCamera.pendingEvent() == event; }));
    }

    // Members are built in declaration order, so the sinks come before mCamera and every field the
    // hooks read comes before mHandler, which holds references to them.
    RecordingLedSink mLeds;
    RecordingUpgradeStatus mUpgradeStatus;
    CameraDevice mCamera{mLeds, mUpgradeStatus};
    FakeStreams mStreams;
    // Post-decrement, so a value of 3 makes the first three polls report a running upload and
    // every later one report none.
    int mTransferTurns = 0;  // how many more polls report a running upload
    int mPauses = 0;
    int mReplaced = 0;
    // The sleep hook only records the requested durations, so the waits cost no time and tests can
    // check each pause exactly.
    std::vector<std::chrono::milliseconds> mSleeps;
    std::chrono::steady_clock::time_point mNow{};
    bool mStopping = false;
    // Each hook reads or bumps one fixture field, so a test steers uploads, pauses, sleeps,
    // replacement, the clock and stopping just by setting those fields.
    CameraReconnectHandler mHandler{mCamera, mStreams,
                                    CameraReconnectHandler::Hooks{
                                        [this] { return mTransferTurns-- > 0; },
                                        [this] { ++mPauses; },
                                        [this](std::chrono::milliseconds d) { mSleeps.push_back(d); },
                                        [this] { ++mReplaced; },
                                        [this] { return mNow; },
                                        [this] { return mStopping; },
                                    }};
};

// Before any event, a turn prints nothing, calls no server and leaves both link states at 255.
TEST_F(CameraReconnectHandlerTest, NothingPendingDoesNothing) {
    EXPECT_EQ(handle(), "");
    EXPECT_TRUE(mStreams.calls.empty());
    EXPECT_EQ(mCamera.linkStates().current, 255);
    EXPECT_EQ(mCamera.linkStates().previous, 255);
}

TEST_F(CameraReconnectHandlerTest, UnplugStopsTheServersThenPlugRebuildsThem) {
    zv::sim::unplug();
    waitForEvent(CameraDevice::PendingEvent::Disconnect);
    std::string out = handle();
    EXPECT_NE(out.find("ReConnectFlag/DisConnectFlag = 0/1, Begin to handle DisConnect\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Finish handle: Disconnect event!"), std::string::npos) << out;
    // A disconnection only stops the servers with Exit(1); nothing is restarted until the camera
    // returns.
    EXPECT_EQ(mStreams.calls, (std::vector<std::string>{"Exit(1)"}));
    EXPECT_EQ(mCamera.linkStates().previous, 1);
    EXPECT_EQ(mCamera.linkStates().current, 0);
    EXPECT_FALSE(mCamera.isCameraReady());
    EXPECT_EQ(mCamera.pendingEvent(), CameraDevice::PendingEvent::None);
    EXPECT_EQ(mPauses, 1);
    // After the disconnection the handler pauses once and then asks for a single 6 s sleep.
    EXPECT_EQ(mSleeps, (std::vector<std::chrono::milliseconds>{6s}));

    mStreams.calls.clear();
    zv::sim::plug();
    waitForEvent(CameraDevice::PendingEvent::Reconnect);
    out = handle();
    EXPECT_NE(out.find("Begin to handle ReConnect\n"), std::string::npos) << out;
    // The reconnection stops the servers again before restarting them, hence Exit(1) followed by
    // restart.
    EXPECT_EQ(mStreams.calls, (std::vector<std::string>{"Exit(1)", "restart"}));
    EXPECT_EQ(mCamera.linkStates().previous, 0);
    EXPECT_EQ(mCamera.linkStates().current, 1);
    EXPECT_TRUE(mCamera.isCameraReady());
    EXPECT_NE(mCamera.getDepthSensor(), nullptr);
    EXPECT_EQ(mReplaced, 1);
}

// A stop of the box cuts the handling's waits short: no pause after the disconnection, and the
// wait for a running upload ends.
TEST_F(CameraReconnectHandlerTest, StoppingBoxWaitsNeitherForTheUploadNorAfterAnUnplug) {
    mStopping = true;
    // A huge count means a wait that ignored mStopping would poll about a million times; with
    // stopping set it must not poll at all.
    mTransferTurns = 1000000;
    zv::sim::unplug();
    waitForEvent(CameraDevice::PendingEvent::Disconnect);
    const std::string out = handle();
    // No RawDataTrans line shows that the upload wait never went round even once.
    EXPECT_EQ(out.find("RawDataTrans"), std::string::npos) << out;
    EXPECT_TRUE(mSleeps.empty());
    EXPECT_EQ(mStreams.calls, (std::vector<std::string>{"Exit(1)"}));
}

TEST_F(CameraReconnectHandlerTest, BothEventsPendingHandleOnlyTheReconnection) {
    zv::sim::unplug();
    waitForEvent(CameraDevice::PendingEvent::Disconnect);
    zv::sim::plug();
    waitForEvent(CameraDevice::PendingEvent::Reconnect);
    const std::string out = handle();
    // Both flags read 1, yet only the reconnection branch runs, and both pending events are
    // cleared by that one turn.
    EXPECT_NE(out.find("ReConnectFlag/DisConnectFlag = 1/1, Begin to handle ReConnect\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Begin to handle DisConnect"), std::string::npos) << out;
    EXPECT_EQ(mStreams.calls, (std::vector<std::string>{"Exit(1)", "restart"}));
    // The first event seen is a reconnection: the state before it counts as disconnected.
    EXPECT_EQ(mCamera.linkStates().previous, 0);
    EXPECT_EQ(mCamera.linkStates().current, 1);
    EXPECT_EQ(mCamera.pendingEvent(), CameraDevice::PendingEvent::None);
    EXPECT_TRUE(mSleeps.empty());
}

TEST_F(CameraReconnectHandlerTest, WaitsForARunningUploadBeforePausing) {
    mTransferTurns = 3;
    zv::sim::unplug();
    waitForEvent(CameraDevice::PendingEvent::Disconnect);
    const std::string out = handle();
    size_t count = 0;
    // Counts the lines; the search restarts at pos + 1 so that every occurrence is counted once.
    for (size_t pos = out.find("RawDataTrans\n"); pos != std::string::npos; pos = out.find("RawDataTrans\n", pos + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 3u) << out;
    // Three upload polls, each followed by a 100 ms sleep, then the usual 6 s pause after the
    // disconnection.
    EXPECT_EQ(mSleeps, (std::vector<std::chrono::milliseconds>{100ms, 100ms, 100ms, 6s}));
    EXPECT_EQ(mPauses, 1);
    // Stopped before the wait, as the servers must not stream to a camera that went away.
    EXPECT_EQ(mStreams.calls, (std::vector<std::string>{"Exit(1)"}));
}

TEST_F(CameraReconnectHandlerTest, DepartedSensorsThatRefuseToStopAreStillAllReplaced) {
    const auto oldDepth = mCamera.getDepthSensor();
    const auto oldColor = mCamera.getColorSensor();
    testing::internal::CaptureStdout();
    // Three sensors are started so that their stops can be refused later; the plain IR and right
    // IR sensors stay idle.
    ASSERT_TRUE(oldDepth->startStream(640, 400, 30, ZV_FMT_Y16));
    ASSERT_TRUE(mCamera.getIrSensor(ZV_SENSOR_IR_LEFT)->startStream(640, 400, 30, ZV_FMT_Y8));
    ASSERT_TRUE(oldColor->startStream(1280, 720, 30, ZV_FMT_MJPEG));
    testing::internal::GetCapturedStdout();
    zv::sim::unplug();
    waitForEvent(CameraDevice::PendingEvent::Disconnect);
    handle();
    // The fault is injected after the disconnect turn, so only the stops made during the
    // reconnection fail.
    zv::sim::injectFault("stop", ZV_EXCEPTION_TYPE_CAMERA_DISCONNECTED);
    zv::sim::plug();
    waitForEvent(CameraDevice::PendingEvent::Reconnect);
    // Refused stops report on standard error, which is captured separately from the turn's
    // standard output.
    testing::internal::CaptureStderr();
    const std::string out = handle();
    const std::string err = testing::internal::GetCapturedStderr();
    zv::sim::clearFaults();
    // Every slot was stopped (and refused), emptied and rebuilt on the new device.
    for (const char* line : {"===stopStream mDepthSensor", "===stopStream mIrSensor", "===stopStream mLeftIrSensor",
                             "===stopStream mRightIrSensor", "===stopStream mColorSensor"}) {
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    }
    size_t refusals = 0;
    for (size_t pos = err.find("type:ZV_EXCEPTION_TYPE_CAMERA_DISCONNECTED"); pos != std::string::npos;
         pos = err.find("type:ZV_EXCEPTION_TYPE_CAMERA_DISCONNECTED", pos + 1)) {
        ++refusals;
    }
    // Only the three started sensors refuse; the idle IR and right IR sensors are stopped without
    // an exception.
    EXPECT_EQ(refusals, 3u) << err;  // the three started sensors
    EXPECT_NE(mCamera.getDepthSensor(), nullptr);
    // A changed pointer shows that the slot was rebuilt on the new device instead of reusing the
    // old sensor.
    EXPECT_NE(mCamera.getDepthSensor(), oldDepth);
    EXPECT_NE(mCamera.getColorSensor(), oldColor);
    for (ZVSensorType type : {ZV_SENSOR_IR, ZV_SENSOR_IR_LEFT, ZV_SENSOR_IR_RIGHT}) {
        EXPECT_NE(mCamera.getIrSensor(type), nullptr) << type;
    }
    // One Exit(1) comes from the disconnect turn, the second Exit(1) and the restart from the
    // reconnect turn.
    EXPECT_EQ(mStreams.calls, (std::vector<std::string>{"Exit(1)", "Exit(1)", "restart"}));
}

TEST_F(CameraReconnectHandlerTest, AFailedRebuildIsRetriedWithGrowingPausesWhileTheCameraStays) {
    mStreams.failRestarts = 2;
    zv::sim::unplug();
    waitForEvent(CameraDevice::PendingEvent::Disconnect);
    handle();
    zv::sim::plug();
    waitForEvent(CameraDevice::PendingEvent::Reconnect);
    mStreams.calls.clear();
    std::string out = handle();
    // The first failure schedules a retry 1000 ms later; the second failure doubles the delay to
    // 2000 ms.
    EXPECT_NE(out.find("rebuild failed, next try in 1000 ms\n"), std::string::npos) << out;
    EXPECT_TRUE(mHandler.retryPending());
    // At 999 ms the turn does nothing; at exactly 1000 ms the retry runs, so the due time itself
    // counts as reached.
    mNow += 999ms;
    EXPECT_EQ(handle(), "");  // not yet
    mNow += 1ms;
    out = handle();
    EXPECT_NE(out.find("retry rebuild\n"), std::string::npos) << out;
    EXPECT_NE(out.find("rebuild failed, next try in 2000 ms\n"), std::string::npos) << out;
    // The third restart sees failRestarts at 0 and succeeds, which ends the retries.
    mNow += 2000ms;
    out = handle();
    EXPECT_NE(out.find("retry rebuild\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("rebuild failed"), std::string::npos) << out;
    EXPECT_FALSE(mHandler.retryPending());
    // Each try switched the camera back and rebuilt every server; the link states stayed.
    EXPECT_EQ(mStreams.calls,
              (std::vector<std::string>{"Exit(1)", "restart", "Exit(1)", "restart", "Exit(1)", "restart"}));
    EXPECT_EQ(mCamera.linkStates().current, 1);
    EXPECT_NE(mCamera.getDepthSensor(), nullptr);
    // After a successful rebuild, even 60 s later, a turn prints nothing, so no further retry is
    // left scheduled.
    mNow += 60s;
    EXPECT_EQ(handle(), "");
}

TEST_F(CameraReconnectHandlerTest, ACameraThatLeavesEndsTheRetries) {
    mStreams.failRestarts = 100;
    zv::sim::unplug();
    waitForEvent(CameraDevice::PendingEvent::Disconnect);
    handle();
    zv::sim::plug();
    waitForEvent(CameraDevice::PendingEvent::Reconnect);
    handle();
    ASSERT_TRUE(mHandler.retryPending());
    zv::sim::unplug();
    waitForEvent(CameraDevice::PendingEvent::Disconnect);
    mStreams.calls.clear();
    // Handling the new disconnection drops the pending retry, so the failing restarts are never
    // tried again.
    handle();
    EXPECT_FALSE(mHandler.retryPending());
    mNow += 60s;
    EXPECT_EQ(handle(), "");
    // Only the disconnection's Exit(1) appears; the later turn made no restart attempt.
    EXPECT_EQ(mStreams.calls, (std::vector<std::string>{"Exit(1)"}));
}

}  // namespace
