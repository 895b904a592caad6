// Every sensor class is registered although this program never names one: the archive is linked whole.
#include <gtest/gtest.h>

#include "common/SimTestEnv.h"
#include "sensor/SensorFactory.h"

namespace {

class SensorRegistrationTest : public SimTestEnv {};

// The factory yields a sensor for each of the five stream types. Stdout is captured only to keep
// the constructors' lines out of the test log.
TEST_F(SensorRegistrationTest, FactoryCreatesEachStreamKind) {
    auto device = simDevice();
    testing::internal::CaptureStdout();
    for (ZVSensorType type : {ZV_SENSOR_IR, ZV_SENSOR_COLOR, ZV_SENSOR_DEPTH, ZV_SENSOR_IR_LEFT, ZV_SENSOR_IR_RIGHT}) {
        EXPECT_NE(SensorFactory::getInstance().create(type, device), nullptr) << type;
    }
    testing::internal::GetCapturedStdout();
}

// An unregistered type yields null and prints its numeric value. registerCreator refuses a type
// that is already present by returning false.
TEST_F(SensorRegistrationTest, UnknownTypeIsReportedAndRegisteredTypesStayFirst) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(SensorFactory::getInstance().create(ZV_SENSOR_ACCEL, simDevice()), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "can't create 4\n");
    EXPECT_FALSE(SensorFactory::getInstance().registerCreator(ZV_SENSOR_DEPTH, nullptr));
}

}  // namespace
