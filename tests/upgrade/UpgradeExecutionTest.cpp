// The upgrade run: statuses, LEDs, board command and camera upgrade for each kind of image, with a
// fake camera and fake time, and against the simulated camera on shortened time.
#include "upgrade/UpgradeExecution.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "FakeCamera.h"
#include "FakeWaitTimer.h"
#include "ScaledWaitTimer.h"
#include "SimCameraHooks.h"
#include "UpgradeImages.h"
#include "board_io/BoardRoot.h"
#include "board_io/ShellRunner.h"
#include "common/RecordingSinks.h"
#include "common/SimTestEnv.h"

namespace {

using std::chrono::milliseconds;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;
using upgrade_test::FakeCamera;
using upgrade_test::trailer;
using Statuses = std::vector<std::pair<int, int>>;
using Outcome = FakeCamera::Outcome;

// Exercises UpgradeExecution, which runs an uploaded image on its own thread and, depending on the
// image, reports (step, percent) statuses, sets LEDs and either issues a board shell command or
// upgrades the camera. The fixture builds Dependencies from recording sinks and a shell lambda
// that only records commands under a mutex, using either FakeCamera hooks with a FakeWaitTimer or
// simulated-camera hooks with a ScaledWaitTimer. A test starts a run with the image path, the
// announced length and a transfer-ended callback, joins it, and compares statuses, LEDs, commands,
// camera calls and timer waits. In the cases shown, each run calls the transfer-ended callback
// once.
constexpr int kVid = FakeCamera::kVendorId;
const Statuses kCameraPrefix = {{0, 30}, {1, 50}, {2, 0}, {2, 60}};
// A camera run ends with (3, 100) and then (5, 100), a failed camera run with (-6, 0), a board run
// with (3, 100) after the same four opening steps, and a rejected image with (-1, 0) right after
// (0, 30).
const Statuses kCameraDone = {{0, 30}, {1, 50}, {2, 0}, {2, 60}, {2, 70}, {2, 80}, {2, 90}, {3, 100}, {5, 100}};
const Statuses kCameraFailed = {{0, 30}, {1, 50}, {2, 0}, {2, 60}, {-6, 0}};
const Statuses kBoardDone = {{0, 30}, {1, 50}, {2, 0}, {2, 60}, {3, 100}};
const Statuses kRejected = {{0, 30}, {-1, 0}};
// The command names a fixed /tmp path, not mImage, so the run is expected to install from there
// whatever file was uploaded.
const char* const kSysupgrade = "sysupgrade -v /tmp/upgrade.bin";

class UpgradeExecutionTest : public SimTestEnv {
protected:
    UpgradeExecution::Dependencies deps(CameraUpgradeHooks camera, std::unique_ptr<WaitTimer> timer) {
        // Designated initializers must follow the declaration order of the Dependencies members.
        // The shell lambda returns 0, so every board command counts as a success.
        return UpgradeExecution::Dependencies{
            .status = mStatus,
            .leds = mLeds,
            .camera = std::move(camera),
            .shell =
                [this](const std::string& command) {
                    std::lock_guard<std::mutex> lock(mMutex);
                    mCommands.push_back(command);
                    return 0;
                },
            .timer = std::move(timer)};
    }
    // An execution on the fake camera and a fake timer (kept in mTimer).
    std::unique_ptr<UpgradeExecution> fakeExecution() {
        auto timer = std::make_unique<FakeWaitTimer>();
        // mTimer stays valid only while this execution lives, since the execution owns the timer.
        mTimer = timer.get();
        return std::make_unique<UpgradeExecution>(deps(mCamera.hooks(), std::move(timer)));
    }
    bool start(UpgradeExecution& run, unsigned long length) {
        // The callback only counts calls, so tests can check that the transfer ended exactly once.
        return run.start(mImage, length, [this] { ++mTransferEnded; });
    }
    // Writes the image, runs it to its end on a fresh execution (kept in mRun) and returns the
    // statuses.
    Statuses runImage(const std::vector<uint8_t>& image, unsigned long announced) {
        upgrade_test::writeFile(mImage, image);
        // Replacing mRun destroys the previous execution and its timer; mTimer then points to the
        // new one. mStatus is not cleared, so a second runImage in one test returns the statuses
        // of both runs.
        mRun = fakeExecution();
        EXPECT_TRUE(start(*mRun, announced));
        mRun->join();
        EXPECT_FALSE(mRun->running());
        return mStatus.statuses();
    }
    std::vector<std::string> commands() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mCommands;
    }

    RecordingUpgradeStatus mStatus;
    RecordingLedSink mLeds;
    FakeCamera mCamera;
    FakeWaitTimer* mTimer = nullptr;  // owned by the latest fake execution
    std::atomic<int> mTransferEnded{0};
    std::string mImage = mRoot + "/upgrade.bin";
    std::mutex mMutex;  // guards mCommands
    std::vector<std::string> mCommands;
    std::unique_ptr<UpgradeExecution> mRun;  // declared last: stopped before what it uses goes
};

// announcedDelta offsets the announced length from the real size, for example +1 to reject a board
// image. absentChecks is handed to the fake camera, and cameraAttached false removes its identity.
// cameraUpgrades and failedMarks count the upgrade calls and failure marks the fake camera
// records.
struct RunCase {
    const char* label;
    std::vector<uint8_t> image;
    long announcedDelta;  // announced length = image size + delta
    Outcome outcome;
    int absentChecks;
    bool cameraAttached;
    Statuses statuses;
    std::vector<int> leds;
    bool sysupgrade;
    int cameraUpgrades;
    int failedMarks;
};

class RunTest : public UpgradeExecutionTest, public testing::WithParamInterface<RunCase> {};

TEST_P(RunTest, ReportsTheStepsOfItsPathAndEndsTheTransfer) {
    const RunCase& c = GetParam();
    mCamera.outcome = c.outcome;
    mCamera.absentChecks = c.absentChecks;
    if (!c.cameraAttached) {
        mCamera.identity.reset();
    }
    // Adding through long lets a negative delta lower the length before it is converted back.
    const Statuses statuses = runImage(c.image, static_cast<unsigned long>(static_cast<long>(c.image.size()) +
                                                                          c.announcedDelta));
    EXPECT_EQ(statuses, c.statuses);
    EXPECT_EQ(mLeds.states(), c.leds);
    EXPECT_EQ(commands(), c.sysupgrade ? std::vector<std::string>{kSysupgrade} : std::vector<std::string>{});
    EXPECT_EQ(static_cast<int>(mCamera.upgradedPaths().size()), c.cameraUpgrades);
    EXPECT_EQ(mCamera.failedMarks(), c.failedMarks);
    EXPECT_EQ(mTransferEnded.load(), 1);
    const auto waits = mTimer->waits();
    // Whatever the path, the first wait is 1000 ms and the last is the 3000 ms closing pause.
    ASSERT_GE(waits.size(), 2u);
    EXPECT_EQ(waits.front(), milliseconds(1000));
    EXPECT_EQ(waits.back(), milliseconds(3000));
}

std::vector<uint8_t> cameraAndBoardImage() {
    // The first 40 bytes are overwritten with the board prefix while the camera trailer stays; the
    // case expects camera handling, so the trailer decides the kind.
    auto image = upgrade_test::cameraImage(trailer(kVid, 0x0C00, "Both", "V9"));
    std::copy_n(upgrade_test::kBoardPrefix, 40, image.begin());
    return image;
}

const auto kCameraImage = upgrade_test::cameraImage(trailer(kVid, 0x0C00, "Cam", "V2"));

// INT_MAX absent checks mean the camera never returns, which ends as a failure with one mark. A
// trailer with a different id, a board image announced one byte too long, and random bytes are all
// rejected with LED 2 and no command.
INSTANTIATE_TEST_SUITE_P(
    Paths, RunTest,
    testing::Values(
        RunCase{"CameraComesBack", kCameraImage, 0, Outcome::Success, 3, true, kCameraDone, {2}, false, 1, 0},
        RunCase{"CameraRestartTooQuickToSee", kCameraImage, 0, Outcome::Success, 0, true, kCameraDone, {2}, false, 1,
                0},
        RunCase{"CameraUpgradeFails", kCameraImage, 0, Outcome::Failure, 0, true, kCameraFailed, {}, false, 1, 1},
        RunCase{"CameraSdkErrorOnTheThread", kCameraImage, 0, Outcome::SdkError, 0, true, kCameraFailed, {}, false, 1,
                1},
        RunCase{"CameraNeverComesBack", kCameraImage, 0, Outcome::Success, INT_MAX, true, kCameraFailed, {}, false, 1,
                1},
        RunCase{"CameraImageWithoutCamera", kCameraImage, 0, Outcome::Success, 0, false, kRejected, {2}, false, 0, 0},
        RunCase{"OtherProductsImage", upgrade_test::cameraImage(trailer(kVid, 0x06DA)), 0, Outcome::Success, 0, true,
                kRejected, {2}, false, 0, 0},
        RunCase{"ImageOfBothKindsIsACameraImage", cameraAndBoardImage(), 0, Outcome::Success, 0, true, kCameraDone,
                {2}, false, 1, 0},
        RunCase{"BoardImage", upgrade_test::boardImage(20001), 0, Outcome::Success, 0, true, kBoardDone, {4}, true, 0,
                0},
        RunCase{"BoardImageOfOtherLength", upgrade_test::boardImage(20001), 1, Outcome::Success, 0, true, kRejected,
                {2}, false, 0, 0},
        RunCase{"RandomBytes", upgrade_test::randomBytes(30000), 0, Outcome::Success, 0, true, kRejected, {2}, false, 0,
                0}),
    [](const testing::TestParamInfo<RunCase>& c) { return std::string(c.param.label); });

TEST_F(UpgradeExecutionTest, UnreadableCameraIsNoCamera) {
    // A camera whose identity read throws counts as no camera, so the image is rejected and
    // nothing is upgraded.
    mCamera.identityThrows = true;
    EXPECT_EQ(runImage(kCameraImage, kCameraImage.size()), kRejected);
    EXPECT_THAT(mCamera.upgradedPaths(), IsEmpty());
}

TEST_F(UpgradeExecutionTest, CameraUpgradeGetsTheUploadedFile) {
    runImage(kCameraImage, kCameraImage.size());
    EXPECT_THAT(mCamera.upgradedPaths(), ElementsAre(mImage));
}

TEST_F(UpgradeExecutionTest, PausesBetweenTheBoardSteps) {
    runImage(upgrade_test::boardImage(5000), 5000);
    // The board path pauses 1000, 300, 200 and 500 ms before the 3000 ms closing pause.
    EXPECT_THAT(mTimer->waits(), ElementsAreArray({milliseconds(1000), milliseconds(300), milliseconds(200),
                                                   milliseconds(500), milliseconds(3000)}));
}

TEST_F(UpgradeExecutionTest, CameraCompletionWaitsForTheRestartInBoundedPolls) {
    mCamera.absentChecks = 5;
    runImage(kCameraImage, kCameraImage.size());
    const auto waits = mTimer->waits();
    ASSERT_GE(waits.size(), 8u);
    // The camera path opens with 1000, 200 and 500 ms; with five absent checks it ends with four
    // 100 ms polls and the closing pause.
    EXPECT_THAT(std::vector<milliseconds>(waits.begin(), waits.begin() + 3),
                ElementsAre(milliseconds(1000), milliseconds(200), milliseconds(500)));
    EXPECT_THAT(std::vector<milliseconds>(waits.end() - 5, waits.end()),
                ElementsAre(milliseconds(100), milliseconds(100), milliseconds(100), milliseconds(100),
                            milliseconds(3000)));
    // A camera that is gone at once and never returns: the polls stop at the return limit.
    mCamera.absentChecks = INT_MAX;
    runImage(kCameraImage, kCameraImage.size());
    // Subtracting the four fixed waits leaves the polls, and their count must equal
    // kCameraReturnWait / kCameraPoll, so polling stops at that limit.
    const size_t polls = mTimer->waits().size() - 4;  // without 1000, 200, 500 and 3000
    EXPECT_EQ(polls, static_cast<size_t>(UpgradeExecution::kCameraReturnWait / UpgradeExecution::kCameraPoll));
}

TEST_F(UpgradeExecutionTest, SecondStartWhileRunningIsRefused) {
    upgrade_test::writeFile(mImage, upgrade_test::boardImage(5000));
    auto run = fakeExecution();
    // Only the 3000 ms closing pause is longer than 2000 ms, so the run is held there after the
    // other four waits.
    mTimer->holdWaitsLongerThan(milliseconds(2000));
    ASSERT_TRUE(start(*run, 5000));
    ASSERT_TRUE(mTimer->awaitWaits(5));  // held in the closing pause
    EXPECT_TRUE(run->running());
    EXPECT_FALSE(start(*run, 5000));
    EXPECT_EQ(mTransferEnded.load(), 1);  // the transfer ended before the closing pause
    mTimer->release();
    run->join();
    EXPECT_FALSE(run->running());
    // Once joined, the same execution accepts a new start, and the second run issues a second
    // command.
    EXPECT_TRUE(start(*run, 5000));
    run->join();
    EXPECT_EQ(commands(), (std::vector<std::string>{kSysupgrade, kSysupgrade}));
}

TEST_F(UpgradeExecutionTest, StopCutsThePausesShortAndRefusesNewRuns) {
    upgrade_test::writeFile(mImage, kCameraImage);
    mCamera.absentChecks = INT_MAX;
    auto run = fakeExecution();
    // Every wait is held, so stop arrives during the first pause.
    mTimer->holdWaitsLongerThan(milliseconds(0));
    ASSERT_TRUE(start(*run, kCameraImage.size()));
    ASSERT_TRUE(mTimer->awaitWaits(1));
    // stop has to cut the held wait short: afterwards the run is over, it reports the camera
    // failure and ends the transfer once.
    run->stop();
    EXPECT_FALSE(run->running());
    EXPECT_EQ(mStatus.statuses(), kCameraFailed);  // a camera not seen back is no success
    EXPECT_EQ(mTransferEnded.load(), 1);
    EXPECT_FALSE(start(*run, kCameraImage.size()));
}

TEST_F(UpgradeExecutionTest, BoardCommandIsRecordedBySimulatedBoardNotRun) {
    upgrade_test::writeFile(mImage, upgrade_test::boardImage(4000));
    // boardDependencies uses the board's shell, which on the simulated board only records the
    // command; the fake timer replaces its timer so that no real pause happens.
    ASSERT_TRUE(board::BoardRoot::prepare());
    auto boardDeps = UpgradeExecution::boardDependencies(mStatus, mLeds, mCamera.hooks());
    auto timer = std::make_unique<FakeWaitTimer>();
    boardDeps.timer = std::move(timer);
    UpgradeExecution run(std::move(boardDeps));
    ASSERT_TRUE(start(run, 4000));
    run.join();
    EXPECT_EQ(board::ShellRunner::actions(), std::vector<std::string>{kSysupgrade});
    EXPECT_EQ(mStatus.statuses(), kBoardDone);
}

// Against the simulated camera: it takes time to flash and enumerates again afterwards.
class SimCameraRunTest : public UpgradeExecutionTest {
protected:
    // The recovery images are written before the hooks are made, since the hooks follow the camera
    // attached when they are created; the image file name carries V1.3.3, which the camera must
    // report after flashing.
    void SetUp() override {
        UpgradeExecutionTest::SetUp();
        ASSERT_TRUE(zv::sim::writeRecoveryImages(mRoot + "/firmware"));
        mImage = mRoot + "/firmware/VI-Vuvi_Kestro_App_V1.3.3.bin";
        // After the model was set, so the hooks follow the camera attached now.
        mSim = std::make_unique<upgrade_test::SimCameraHooks>();
    }
    // throwing selects whether the simulated camera's error escapes the call or comes back as a
    // failed call. The announced length is 0 here.
    Statuses runOnSim(bool throwing = false) {
        UpgradeExecution run(deps(mSim->hooks(throwing), std::make_unique<ScaledWaitTimer>(20)));
        EXPECT_TRUE(start(run, 0));
        run.join();
        return mStatus.statuses();
    }
    static std::string firmwareVersion() {
        zv::Context context("");
        auto device = firstDevice(context);
        // Empty when no device is found.
        return device ? device->getDeviceInfo()->firmwareVersion() : "";
    }

    std::unique_ptr<upgrade_test::SimCameraHooks> mSim;
};

TEST_F(SimCameraRunTest, FlashedCameraComesBackWithTheNewVersion) {
    const std::string before = firmwareVersion();
    EXPECT_EQ(runOnSim(), kCameraDone);
    EXPECT_EQ(firmwareVersion(), "V1.3.3");
    EXPECT_NE(before, "V1.3.3");
    EXPECT_EQ(mSim->failedMarks(), 0);
    EXPECT_EQ(mLeds.states(), std::vector<int>{2});
}

TEST_F(SimCameraRunTest, SdkFailureEndsInTheFailureStatus) {
    const std::string before = firmwareVersion();
    // The injected fault stays in place for both runs, so both fail, the statuses hold two failure
    // sequences, and the firmware is unchanged.
    zv::sim::injectFault("deviceUpgrade", ZV_EXCEPTION_TYPE_IO);
    runOnSim(false);  // the error reported as a failed call
    runOnSim(true);   // the error escaping the call onto the run's thread
    Statuses expected = kCameraFailed;
    expected.insert(expected.end(), kCameraFailed.begin(), kCameraFailed.end());
    EXPECT_EQ(mStatus.statuses(), expected);
    EXPECT_EQ(mSim->failedMarks(), 2);
    EXPECT_EQ(mTransferEnded.load(), 2);
    EXPECT_EQ(firmwareVersion(), before);
}

TEST_F(SimCameraRunTest, UnplugDuringTheUpgradeEndsInTheFailureStatus) {
    // A 2000 ms flash leaves time to unplug while it is still running.
    zv::sim::setUpgradeDuration(milliseconds(2000));
    UpgradeExecution run(deps(mSim->hooks(), std::make_unique<ScaledWaitTimer>(20)));
    ASSERT_TRUE(start(run, 0));
    // The flash begins after the (2, 60) status; unplug while it runs.
    for (int i = 0; i < 500 && mStatus.statuses().size() < 4; ++i) {
        std::this_thread::sleep_for(milliseconds(5));
    }
    // The extra 100 ms lets the flash get under way before the unplug.
    std::this_thread::sleep_for(milliseconds(100));
    zv::sim::unplug();
    run.join();
    EXPECT_EQ(mStatus.statuses(), kCameraFailed);
    EXPECT_EQ(mSim->failedMarks(), 1);
}

}  // namespace
