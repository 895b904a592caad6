// Exception type names and the two SDK error log forms.
#include <gtest/gtest.h>

#include <sstream>

#include "common/SdkErrorReport.h"

namespace {

// Values 0 to 9 print their enumerator names. Values 12 and -3 have no name, so they print as
// "zv_exception_type_" followed by the number, sign included.
TEST(SdkErrorReportTest, ExceptionTypeNamesWithFallback) {
    const std::pair<int, const char*> cases[] = {
        {0, "ZV_EXCEPTION_TYPE_UNKNOWN"},
        {1, "ZV_EXCEPTION_TYPE_CAMERA_DISCONNECTED"},
        {2, "ZV_EXCEPTION_TYPE_PLATFORM"},
        {3, "ZV_EXCEPTION_TYPE_INVALID_VALUE"},
        {4, "ZV_EXCEPTION_TYPE_WRONG_API_CALL_SEQUENCE"},
        {5, "ZV_EXCEPTION_TYPE_NOT_IMPLEMENTED"},
        {6, "ZV_EXCEPTION_TYPE_IO"},
        {7, "ZV_EXCEPTION_TYPE_MEMORY"},
        {8, "ZV_EXCEPTION_TYPE_UNSUPPORTED_OPERATION"},
        {9, "ZV_EXCEPTION_TYPE_DEVICE_BUSY"},
        {12, "zv_exception_type_12"},
        {-3, "zv_exception_type_-3"},
    };
    // Each value goes through the stream operator on a fresh stream, so the expected text must be
    // the whole output of that one insertion.
    for (const auto& [value, name] : cases) {
        std::ostringstream os;
        os << static_cast<ZVExceptionType>(value);
        EXPECT_EQ(os.str(), name) << value;
    }
}

TEST(SdkErrorReportTest, StreamFormOnStandardError) {
    const zv::Error error("start", "sensor=2", "camera gone", ZV_EXCEPTION_TYPE_CAMERA_DISCONNECTED);
    testing::internal::CaptureStderr();
    reportSdkError(error);
    // Both calls write to standard error. With a prefix given, the prefix stands in place of the
    // default "function:" label before the function name, and the args, message and type fields
    // still follow one per line.
    reportSdkError(error, "Upgrade Firmware zv error. function:");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "function:start\nargs:sensor=2\nmessage:camera gone\ntype:ZV_EXCEPTION_TYPE_CAMERA_DISCONNECTED\n"
              "Upgrade Firmware zv error. function:start\nargs:sensor=2\nmessage:camera gone\n"
              "type:ZV_EXCEPTION_TYPE_CAMERA_DISCONNECTED\n");
}

TEST(SdkErrorReportTest, LineFormOnStandardOutput) {
    const zv::Error error("queryDeviceList", "", "usb", static_cast<ZVExceptionType>(6));
    testing::internal::CaptureStdout();
    // The line form goes to standard output and starts with the bracketed number. Unlike the
    // stream form it prints the type as its integer, so 6 appears as "6" even though the table
    // above gives 6 a name.
    printSdkErrorLine(2500, error);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[2500] Get ZarvoSDK exception,function:queryDeviceList\nargs:\nmessage:usb\ntype:6\n");
}

}  // namespace
