// Identity answers of the discovery callbacks.
#include <gtest/gtest.h>

#include <cstring>

#include "common/SimTestEnv.h"
#include "app/DiscoveryResponder.h"
#include "camera/CameraDevice.h"
#include "common/InstanceSlot.h"
#include "common/RecordingSinks.h"

namespace {

// One discovery answer: the return code, the buffer up to its first NUL, the length written back
// into the query, and standard output.
struct Answer {
    int rc;
    std::string text;
    int length;
    std::string out;
};

class DiscoveryResponderTest : public SimTestEnv {
protected:
    void TearDown() override {
        testing::internal::CaptureStdout();
        mCamera.releaseAll();
        testing::internal::GetCapturedStdout();
        SimTestEnv::TearDown();
    }

    void openCamera() {
        testing::internal::CaptureStdout();
        mCamera.init();
        testing::internal::GetCapturedStdout();
    }

    RecordingLedSink mLeds;
    RecordingUpgradeStatus mUpgradeStatus;
    // The process's camera, as the app publishes it.
    CameraDevice mCamera{mLeds, mUpgradeStatus};
    // Declared after mCamera, so it is built after the camera and destroyed before it.
    InstanceSlot<CameraDevice> mCameraSlot{mCamera};

    static Answer ask(int type, int command, int length) {
        // Filled with 'x' and ended by a NUL at index 63, so a record the callback leaves alone
        // reads back as 63 'x' characters.
        char buffer[64];
        memset(buffer, 'x', sizeof(buffer));
        buffer[sizeof(buffer) - 1] = '\0';
        ZVC_NETDISCOVER_QUERY_S query = {type, command, buffer, length};
        testing::internal::CaptureStdout();
        const int rc = discoveryCallbacks()->commandCallback(nullptr, &query);
        // Building the text from buffer stops at the first NUL, so only the answer the callback
        // wrote is compared.
        return {rc, buffer, query.length, testing::internal::GetCapturedStdout()};
    }
};

TEST_F(DiscoveryResponderTest, RecordHoldsBothCallbacks) {
    ZVC_EVENET_DISCOVER_CALLBACK_S_* record = discoveryCallbacks();
    EXPECT_EQ(record->first, nullptr);
    EXPECT_EQ(record, discoveryCallbacks());
    ZVC_NETDISCOVER_QUERY_S query = {5, 300, nullptr, 0};
    // The event callback accepts a serial-number query and returns 0.
    EXPECT_EQ(record->eventCallback(nullptr, &query), 0);
}

TEST_F(DiscoveryResponderTest, SerialNumberWithoutCameraIsZero) {
    const Answer a = ask(5, 300, 64);
    // Without an opened camera the serial number is "0", length 1.
    EXPECT_EQ(a.text, "0");
    EXPECT_EQ(a.length, 1);
    EXPECT_EQ(a.out, "get serial number: 0\n");
}

TEST_F(DiscoveryResponderTest, SerialNumberIsCutToLengthAndSixteen) {
    openCamera();
    const Answer full = ask(5, 300, 64);
    EXPECT_EQ(full.text, "KP0C00A7105519Q3");
    EXPECT_EQ(full.length, 16);
    // The serial is cut to the requested length: a limit of 8 keeps the first 8 of its 16
    // characters.
    const Answer cut = ask(5, 300, 8);
    EXPECT_EQ(cut.text, "KP0C00A7");
    EXPECT_EQ(cut.length, 8);
    EXPECT_EQ(cut.out, "get serial number: KP0C00A7\n");
}

TEST_F(DiscoveryResponderTest, FixedAnswers) {
    // A length of 0 still receives the whole fixed answer, and the length is set to the answer's
    // size.
    const Answer firmware = ask(5, 301, 0);
    EXPECT_EQ(firmware.text, "V0.0.1");
    EXPECT_EQ(firmware.length, 6);
    EXPECT_EQ(firmware.out, "");  // the version file is not read
    EXPECT_STREQ(boardFirmwareVersion(), "V0.0.1");
    const Answer kind = ask(5, 302, 0);
    EXPECT_EQ(kind.text, "Vaza Redovo");
    EXPECT_EQ(kind.length, 11);
}

TEST_F(DiscoveryResponderTest, OtherRecordsAreLeftUnchanged) {
    const Answer notCommand = ask(4, 300, 64);
    // Type 4 is not a command record, so the buffer, the length and the return code 0 are all left
    // as they were.
    EXPECT_EQ(notCommand.rc, 0);
    EXPECT_EQ(notCommand.text, std::string(63, 'x'));
    EXPECT_EQ(notCommand.length, 64);
    const Answer unknown = ask(5, 303, 64);
    EXPECT_EQ(unknown.text, std::string(63, 'x'));
    EXPECT_EQ(unknown.length, 64);
    // An unknown command prints "unsupport cmd" and leaves buffer and length untouched.
    EXPECT_EQ(unknown.out, "unsupport cmd\n");
}

}  // namespace
