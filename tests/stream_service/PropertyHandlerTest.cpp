// The property handler: properties the box serves itself, the fallback without a camera, the typed
// pass-through to the simulated camera, and the checks on short or bad records.
#include <gtest/gtest.h>

#include "PropertyHandlerFixture.h"
#include "board/WifiDeviceParamStorage.h"
#include "board/ZVWifiDeviceParam.h"

namespace {

class PropertyHandlerTest : public PropertyHandlerFixture {};

// The steps one restart records: a single runSequence bracket holding Exit(1) and then restart.
const std::vector<std::string> kRestart = {"[", "Exit(1)", "restart", "]"};

}  // namespace

// Property 6000 triggers a restart both as a set and as a get, with and without a camera, so the
// four calls record four copies of kRestart.
TEST_F(PropertyHandlerTest, RestartPropertyRestartsTheStreamsAsSetAndAsGetWithAndWithoutCamera) {
    for (bool camera : {false, true}) {
        if (camera) openCamera();
        EXPECT_TRUE(set(6000, ZV_PROPERTY_TYPE_INT, int32Bytes(0)));
        get(6000, ZV_PROPERTY_TYPE_BOOL, 5);
    }
    std::vector<std::string> expected;
    for (int i = 0; i < 4; ++i) expected.insert(expected.end(), kRestart.begin(), kRestart.end());
    EXPECT_EQ(mStreams.steps(), expected);
}

// With no opened camera, the identity property 1000 is still answered. It is a 164-byte record
// with a string at 0, a string at 80, the int 1 at 96 and a string at 100. The link states, set to
// 1 and 1 beforehand, are reset to 0.
TEST_F(PropertyHandlerTest, WithoutCameraOnlyTheIdentityIsAnswered) {
    mCamera.setLinkStates(1, 1);
    bool ok = false;
    const std::vector<uint8_t> identity = get(1000, ZV_PROPERTY_TYPE_STRUCT, 1024, &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(identity.size(), 164u);
    EXPECT_STREQ(reinterpret_cast<const char*>(identity.data()), "V0.0.1");
    EXPECT_STREQ(reinterpret_cast<const char*>(identity.data() + 80), "0");
    EXPECT_EQ(int32At(identity, 96), 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(identity.data() + 100), "Vaza Redovo");
    EXPECT_EQ(mCamera.linkStates().previous, 0);
    EXPECT_EQ(mCamera.linkStates().current, 0);

    // Any other get without a camera returns ok but writes nothing. The 0xAB fill and the preset
    // length of 7 show that no byte and no length changed.
    std::vector<uint8_t> untouched(20, 0xAB);
    uint32_t length = 7;
    EXPECT_TRUE(call(2004, ZV_PROPERTY_TYPE_INT, false, untouched, length));
    EXPECT_EQ(untouched, std::vector<uint8_t>(20, 0xAB));
    EXPECT_EQ(length, 7u);

    get(1000, ZV_PROPERTY_TYPE_STRUCT, 100, &ok);
    EXPECT_FALSE(ok) << "a 164-byte record does not fit into 100 bytes";
}

// The box answers the heartbeat switch itself: a 5-byte read holds 1 followed by zeros, and a set
// of 0 succeeds.
TEST_F(PropertyHandlerTest, HeartbeatSwitchIsAnsweredByTheBox) {
    openCamera();
    const std::vector<uint8_t> range = get(89, ZV_PROPERTY_TYPE_BOOL, 5);
    EXPECT_EQ(range, (std::vector<uint8_t>{1, 0, 0, 0, 0}));
    EXPECT_TRUE(set(89, ZV_PROPERTY_TYPE_BOOL, {0}));
}

// Setting 85 to 0 also switches 3004 off. Setting it to 1 turns the laser on but leaves 3004 off,
// so this property switches 3004 off and never on.
TEST_F(PropertyHandlerTest, LaserSwitchOffAlsoSwitchesTheProjectorOff) {
    openCamera();
    auto device = mCamera.getDevice();
    struct Case {
        uint8_t value;
        bool laser;
        bool projector;
    };
    for (const Case& c : {Case{0, false, false}, Case{1, true, false}}) {
        EXPECT_TRUE(set(85, ZV_PROPERTY_TYPE_BOOL, {c.value}));
        EXPECT_EQ(device->getBoolProperty(static_cast<ZVPropertyID>(85)), c.laser);
        EXPECT_EQ(device->getBoolProperty(static_cast<ZVPropertyID>(3004)), c.projector);
    }
}

// Turning 2003 on leaves the exposure at 100. Turning it off writes the default of the exposure's
// range.
TEST_F(PropertyHandlerTest, AutoExposureOffResetsTheExposureToItsDefault) {
    openCamera();
    auto device = mCamera.getDevice();
    const auto exposure = static_cast<ZVPropertyID>(2004);
    device->setIntProperty(exposure, 100);
    EXPECT_TRUE(set(2003, ZV_PROPERTY_TYPE_BOOL, {1}));
    EXPECT_EQ(device->getIntProperty(exposure), 100);
    EXPECT_TRUE(set(2003, ZV_PROPERTY_TYPE_BOOL, {0}));
    EXPECT_EQ(device->getIntProperty(exposure), device->getIntPropertyRange(exposure).def);
}

// An INT get carries the current value at offset 0, followed by further range ints (30000 and 20
// here). A FLOAT get starts with the current value, 25. The 20 bytes read for property 111 are
// compared whole, which fixes the full layout.
TEST_F(PropertyHandlerTest, TypedGetsAndSetsReachTheCamera) {
    openCamera();
    EXPECT_TRUE(set(2004, ZV_PROPERTY_TYPE_INT, int32Bytes(1234)));
    const std::vector<uint8_t> range = get(2004, ZV_PROPERTY_TYPE_INT, 20);
    EXPECT_EQ(int32At(range, 0), 1234);
    EXPECT_EQ(int32At(range, 4), 30000);
    EXPECT_EQ(int32At(range, 8), 20);
    const std::vector<uint8_t> floats = get(2101, ZV_PROPERTY_TYPE_FLOAT, 20);
    float current = 0;
    std::memcpy(&current, floats.data(), 4);
    EXPECT_FLOAT_EQ(current, 25.0f);
    EXPECT_EQ(get(1035, ZV_PROPERTY_TYPE_STRUCT, 1024).size(), 32u);
    EXPECT_EQ(get(111, ZV_PROPERTY_TYPE_INT, 20), (std::vector<uint8_t>{0x01, 0x0C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                                       0, 0, 0, 0, 0, 0, 0}));
}

// An IO fault in the range call makes the handler answer zeros across the whole 20-byte buffer,
// yet it still reports ok.
TEST_F(PropertyHandlerTest, AFailingGuardedCallAnswersZerosAndSucceeds) {
    openCamera();
    zv::sim::injectFault("getFloatPropertyRange", ZV_EXCEPTION_TYPE_IO);
    bool ok = false;
    EXPECT_EQ(get(2101, ZV_PROPERTY_TYPE_FLOAT, 20, &ok), std::vector<uint8_t>(20, 0));
    EXPECT_TRUE(ok);
}

// The LED record is two bytes, LED then state. The key flag is cleared in every case, including
// LED 4, which sets no state. A new recorder for each case keeps the steps of the cases apart.
TEST_F(PropertyHandlerTest, LedControlSetsTheHeldStateAndClearsTheKeyFlag) {
    openCamera();
    struct Case {
        uint8_t led;
        uint8_t on;
        std::vector<std::string> steps;
    };
    for (const Case& c : {Case{2, 0, {"led 0"}}, Case{1, 1, {"led 1"}}, Case{3, 7, {"led 3"}}, Case{4, 1, {}}}) {
        RecordingStreams fresh;
        PropertyHandler::Hooks h = hooks();
        h.setLedStateLocked = [&fresh](LedState state) { fresh.note("led " + std::to_string(ledCode(state))); };
        mHandler.setHooks(h);
        mKeyStatus = 1;
        EXPECT_TRUE(set(1044, ZV_PROPERTY_TYPE_STRUCT, {c.led, c.on}));
        EXPECT_EQ(fresh.steps(), c.steps) << int(c.led);
        EXPECT_EQ(mKeyStatus.load(), 0);
    }
}

// Reading 146 reports the key flag without clearing it; only an LED control set on 1044 clears it.
TEST_F(PropertyHandlerTest, KeyFlagIsReportedUntilTheNextLedControl) {
    openCamera();
    EXPECT_EQ(get(146, ZV_PROPERTY_TYPE_BOOL, 5)[0], 0);
    mKeyStatus = 1;  // as SIGUSR1 does
    EXPECT_EQ(get(146, ZV_PROPERTY_TYPE_BOOL, 5)[0], 1);
    EXPECT_EQ(get(146, ZV_PROPERTY_TYPE_BOOL, 5)[0], 1);
    EXPECT_TRUE(set(1044, ZV_PROPERTY_TYPE_STRUCT, {1, 1}));
    EXPECT_EQ(get(146, ZV_PROPERTY_TYPE_BOOL, 5)[0], 0);
}

// 145 reads 1 when checkIdle returns 0 and 0 when it returns -1. A set of 200 calls only the
// powerOff hook.
TEST_F(PropertyHandlerTest, StreamIdleAndPowerOff) {
    openCamera();
    mIdle = 0;
    EXPECT_EQ(get(145, ZV_PROPERTY_TYPE_BOOL, 5)[0], 1);
    mIdle = -1;
    EXPECT_EQ(get(145, ZV_PROPERTY_TYPE_BOOL, 5)[0], 0);
    EXPECT_TRUE(set(200, ZV_PROPERTY_TYPE_BOOL, {1}));
    EXPECT_EQ(mStreams.steps(), std::vector<std::string>{"power off"});
}

// 1066 takes five int32 values (20 bytes), and a get returns them unchanged. A 12-byte set is
// refused and leaves the stored values as they were.
TEST_F(PropertyHandlerTest, RleValuesRoundTripAndAShortSetChangesNothing) {
    openCamera();
    std::vector<uint8_t> values;
    for (int32_t v : {1, 2, 3, 4, 5}) {
        const std::vector<uint8_t> b = int32Bytes(v);
        values.insert(values.end(), b.begin(), b.end());
    }
    EXPECT_TRUE(set(1066, ZV_PROPERTY_TYPE_STRUCT, values));
    EXPECT_EQ(get(1066, ZV_PROPERTY_TYPE_STRUCT, 1024), values);
    EXPECT_FALSE(set(1066, ZV_PROPERTY_TYPE_STRUCT, std::vector<uint8_t>(values.begin(), values.begin() + 12)));
    EXPECT_EQ(get(1066, ZV_PROPERTY_TYPE_STRUCT, 1024), values);
}

// The work-mode record is 54 bytes with the mode name at offset 18. A 40-byte record is refused
// before any step is recorded. An accepted switch runs as one bracket: stopImu, Exit(1), startImu,
// restart.
TEST_F(PropertyHandlerTest, WorkModeSwitchRunsAsOneSequenceAndAShortRecordIsRefused) {
    openCamera();
    std::vector<uint8_t> record(54, 0);
    std::memcpy(record.data() + 18, "Dense Close Range", 17);
    EXPECT_FALSE(set(1043, ZV_PROPERTY_TYPE_STRUCT, std::vector<uint8_t>(record.begin(), record.begin() + 40)));
    EXPECT_TRUE(mStreams.steps().empty());
    EXPECT_TRUE(set(1043, ZV_PROPERTY_TYPE_STRUCT, record));
    EXPECT_EQ(mStreams.steps(), (std::vector<std::string>{"[", "stopImu", "Exit(1)", "startImu", "restart", "]"}));
    EXPECT_EQ(mCamera.modeNameRecord(), "Dense Close Range");
}

// A mode the camera refuses (an unknown name, or the camera failing the switch) is reported, and
// the box still has sensors and servers afterwards.
TEST_F(PropertyHandlerTest, RefusedWorkModeReportsFailureAndKeepsTheSensors) {
    openCamera();
    std::vector<uint8_t> record(54, 0);
    std::memcpy(record.data() + 18, "No Such Mode", 12);
    EXPECT_FALSE(set(1043, ZV_PROPERTY_TYPE_STRUCT, record));
    EXPECT_NE(mCamera.getDepthSensor(), nullptr);
    std::memcpy(record.data() + 18, "Dense Close Range", 17);
    zv::sim::injectFault("switchDepthWorkMode", static_cast<ZVExceptionType>(3));
    EXPECT_FALSE(set(1043, ZV_PROPERTY_TYPE_STRUCT, record));
    zv::sim::clearFaults();
    EXPECT_NE(mCamera.getDepthSensor(), nullptr);
    EXPECT_NE(mCamera.getColorSensor(), nullptr);
    // Both refused switches still record the full sequence, so the IMU and the stream servers are
    // restarted even when a switch fails.
    const std::vector<std::string> sequence{"[", "stopImu", "Exit(1)", "startImu", "restart", "]"};
    std::vector<std::string> twice = sequence;
    twice.insert(twice.end(), sequence.begin(), sequence.end());
    EXPECT_EQ(mStreams.steps(), twice);
}

// The frame test result is read as an int32 from the first four of the five bytes; it is 1 on the
// default camera.
TEST_F(PropertyHandlerTest, FrameTestPassesOnTheDefaultCamera) {
    openCamera();
    const std::vector<uint8_t> result = get(147, ZV_PROPERTY_TYPE_BOOL, 5);
    EXPECT_EQ(int32At(result, 0), 1);
}

// A fault injected into getSensor makes the frame test report not ok.
TEST_F(PropertyHandlerTest, FrameTestReportsACameraErrorAsAFailure) {
    openCamera();
    zv::sim::injectFault("getSensor", static_cast<ZVExceptionType>(3));
    bool ok = true;
    get(147, ZV_PROPERTY_TYPE_BOOL, 5, &ok);
    zv::sim::clearFaults();
    EXPECT_FALSE(ok);
}

// The key flag is cleared before the record length is checked. An empty record and a 1-byte record
// are both refused but still clear it, while a 2-byte record succeeds.
TEST_F(PropertyHandlerTest, LedRecordTooShortStillClearsTheKeyFlag) {
    openCamera();
    mKeyStatus = 1;
    std::vector<uint8_t> buffer(16, 0);
    uint32_t empty = 0;  // a request whose size field announces no value bytes
    EXPECT_FALSE(call(1044, ZV_PROPERTY_TYPE_STRUCT, true, buffer, empty));
    EXPECT_EQ(mKeyStatus.load(), 0);
    mKeyStatus = 1;
    EXPECT_FALSE(set(1044, ZV_PROPERTY_TYPE_STRUCT, {2}));
    EXPECT_EQ(mKeyStatus.load(), 0);
    mKeyStatus = 1;
    EXPECT_TRUE(set(1044, ZV_PROPERTY_TYPE_STRUCT, {2, 1}));
    EXPECT_EQ(mKeyStatus.load(), 0);
}

// A set is refused for RAW_DATA and for the unknown type 9.
TEST_F(PropertyHandlerTest, SetsOfRawDataAreRefused) {
    openCamera();
    EXPECT_FALSE(set(4033, ZV_PROPERTY_TYPE_RAW_DATA, {1, 2}));
    EXPECT_FALSE(set(2004, static_cast<ZVPropertyDataType>(9), int32Bytes(1)));
}

namespace {

// Builds the raw bytes of a ZVWifiDeviceParam. snprintf cuts the barcode and MAC to their field
// sizes and ends each with a NUL.
std::vector<uint8_t> paramRecord(const char* mac, const char* barcode = "BAR-1") {
    ZVWifiDeviceParam param{};
    std::snprintf(param.barcode, sizeof(param.barcode), "%s", barcode);
    std::snprintf(param.mac, sizeof(param.mac), "%s", mac);
    param.deviceFunctionFlag = 5;
    std::vector<uint8_t> bytes(sizeof(param));
    std::memcpy(bytes.data(), &param, sizeof(param));
    return bytes;
}

}  // namespace

// A good MAC is stored in lower case at offset 144 of the 468-byte record. The bad cases cover a
// 300-byte record, a wrong length, non-hex digits, separators, all zeros and a first byte with its
// low bit set (01, A1). After every refusal the barcode is still BAR-1, so a refused set writes
// nothing.
TEST_F(PropertyHandlerTest, DeviceParameterRecordStoresAGoodMacAndRefusesBadOnes) {
    openCamera();
    ASSERT_TRUE(set(1054, ZV_PROPERTY_TYPE_STRUCT, paramRecord("A2b2C3d4E5f6")));
    const std::vector<uint8_t> stored = get(1054, ZV_PROPERTY_TYPE_STRUCT, 1024);
    ASSERT_EQ(stored.size(), 468u);
    EXPECT_STREQ(reinterpret_cast<const char*>(stored.data() + 144), "a2b2c3d4e5f6");
    struct Bad {
        const char* name;
        std::vector<uint8_t> record;
    };
    const std::vector<uint8_t> good = paramRecord("020000000001", "OTHER");
    const std::vector<Bad> bad = {
        {"short record", std::vector<uint8_t>(good.begin(), good.begin() + 300)},
        {"empty mac", paramRecord("", "OTHER")},
        {"eleven digits", paramRecord("a1b2c3d4e5f", "OTHER")},
        {"thirteen digits", paramRecord("a1b2c3d4e5f60", "OTHER")},
        {"not hex", paramRecord("a1b2c3d4e5g6", "OTHER")},
        {"separators", paramRecord("a1:b2:c3:d4:", "OTHER")},
        {"all zeros", paramRecord("000000000000", "OTHER")},
        {"multicast", paramRecord("01005e000001", "OTHER")},
        {"multicast in upper case", paramRecord("A1B2C3D4E5F6", "OTHER")},
    };
    for (const Bad& b : bad) {
        EXPECT_FALSE(set(1054, ZV_PROPERTY_TYPE_STRUCT, b.record)) << b.name;
    }
    const std::vector<uint8_t> after = get(1054, ZV_PROPERTY_TYPE_STRUCT, 1024);
    EXPECT_STREQ(reinterpret_cast<const char*>(after.data()), "BAR-1") << "a refused set wrote the barcode";
    EXPECT_STREQ(reinterpret_cast<const char*>(after.data() + 144), "a2b2c3d4e5f6");
}
