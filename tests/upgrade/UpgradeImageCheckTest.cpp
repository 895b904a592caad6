// Image checks: camera images written by the simulator against the simulated camera models, and
// hand-made good and bad camera and board images.
#include "upgrade/UpgradeImageCheck.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "FakeCamera.h"
#include "UpgradeImages.h"
#include "common/SimTestEnv.h"

namespace {

using testing::HasSubstr;
using testing::Not;
using upgrade_test::boardImage;
using upgrade_test::cameraImage;
using upgrade_test::FakeCamera;
using upgrade_test::readFile;
using upgrade_test::trailer;
using upgrade_test::writeFile;

// Used as both the trailer vendor and the fixed camera's vendor, so hand-made images match on
// vendor unless a case changes it on purpose.
constexpr int kVid = FakeCamera::kVendorId;
// Names of files that writeRecoveryImages puts under mImages; the expected Name and Version lines
// below repeat the name and version these file names carry.
constexpr const char* kKestroImage = "VI-Vuvi_Kestro_App_V1.3.3.bin";
constexpr const char* kVondelImage = "VI-Vuvi_Vondel_App_V1.1.8.bin";

// Gives each parameterised case its label as the test name; gtest requires these names to be
// unique and made only of letters, digits and underscores.
template <typename Case>
std::string caseLabel(const testing::TestParamInfo<Case>& c) {
    return c.param.label;
}

// Fills exactly four ints into pattern; output longer than 255 characters is silently cut by
// snprintf, which the mismatch line never reaches.
std::string format(const char* pattern, int a, int b, int c, int d) {
    char text[256];
    snprintf(text, sizeof(text), pattern, a, b, c, d);
    return text;
}

// Fixture shared by all image checks; it builds its scratch paths from mRoot of SimTestEnv.
class UpgradeImageCheckTest : public SimTestEnv {
protected:
    // The identity of the simulated camera, asked as the app asks it.
    static std::optional<CameraIdentity> simIdentity() {
        zv::Context context("");
        // Without a device the query yields nullopt, which the camera check reports as "usb camera
        // is not exist" (see the NoCamera case).
        auto device = firstDevice(context);
        if (!device) {
            return std::nullopt;
        }
        auto info = device->getDeviceInfo();
        return CameraIdentity{info->vid(), info->pid()};
    }
    // A constant identity that does not depend on the simulator, with the default model's pid
    // 0x0C00, so hand-made trailer tests give the same result on any model.
    static std::optional<CameraIdentity> fixedCamera() { return CameraIdentity{kVid, 0x0C00}; }

    // Runs check and returns what it printed; passed holds its result.
    static std::string printed(const std::function<bool()>& check, bool& passed) {
        // Capture starts before check runs and ends right after, so out and passed always come
        // from the same call.
        testing::internal::CaptureStdout();
        passed = check();
        return testing::internal::GetCapturedStdout();
    }
    // camera is a callable, so the check asks for the identity itself; passing simIdentity queries
    // the simulator at that moment, and passing fixedCamera gives a constant.
    bool checkCamera(const std::string& path, const UpgradeImageCheck::IdentityQuery& camera, std::string& out) {
        bool passed = false;
        out = printed([&] { return UpgradeImageCheck::zv_upgrade_VIVuviImage_check(path, camera); }, passed);
        return passed;
    }
    // expected is the exact length the file must have; a size off by one byte in either direction
    // fails (see the OneByte cases).
    bool checkBoard(const std::string& path, unsigned long expected, std::string& out) {
        bool passed = false;
        out = printed([&] { return UpgradeImageCheck::zv_upgrade_ZiduzirImage_check(path, expected); }, passed);
        return passed;
    }

    // Member initialisers may read mRoot because base-class members are built before derived ones;
    // mFile is rewritten by each test that uses it.
    std::string mImages = mRoot + "/firmware";
    std::string mFile = mRoot + "/upgrade.bin";
};

struct SimImageCase {
    const char* label;
    const char* image;
    const char* model;
    bool passes;
    const char* line;  // a pattern of (trailer pid, trailer vid, camera pid, camera vid) or a plain line
};

class SimImageTest : public UpgradeImageCheckTest, public testing::WithParamInterface<SimImageCase> {};

TEST_P(SimImageTest, MatchesTheImageAgainstTheAttachedModel) {
    const SimImageCase& c = GetParam();
    // Asserted so that a missing image file stops the test rather than showing up as an unrelated
    // check message.
    ASSERT_TRUE(zv::sim::writeRecoveryImages(mImages));
    // The model must be set before the identity is read, so that camera and the check both see the
    // same simulated device.
    zv::sim::setModel(c.model);
    const auto camera = simIdentity();
    std::string out;
    // The query function is passed rather than camera, so the check performs its own lookup.
    EXPECT_EQ(checkCamera(mImages + "/" + c.image, simIdentity, out), c.passes);
    EXPECT_THAT(out, HasSubstr("zv_upgrade_VIVuviImage_check start....->\n"));
    // On a mismatch the expected text is kMismatch filled with the Kestro image's trailer pid
    // 0x06A8 and the device's ids; on the vondel model (pid 0x06DA) that gives "header:pid=6a8,
    // vid=<vid>; device:pid=6da, vid=<vid>". This assumes the image's vendor equals the camera's.
    // Passing cases and the camera-less case use c.line unchanged.
    const std::string line = camera && !c.passes ? format(c.line, 0x06A8, camera->vendorId, camera->productId,
                                                          camera->vendorId)
                                                 : c.line;
    EXPECT_THAT(out, HasSubstr(line));
}

// Argument order is trailer pid, trailer vid, device pid, device vid, printed in hex; the text,
// including the trailing ", " before the newline, must match the check's output exactly.
const char* const kMismatch = "header verify faild, header:pid=%x, vid=%x; device:pid=%x, vid=%x, \n";

// The same Kestro image is accepted on the default and boot models with different wording, while
// Vondel rejects it; the "none" model enumerates no device, so simIdentity returns nullopt.
INSTANTIATE_TEST_SUITE_P(
    SimulatorImages, SimImageTest,
    testing::Values(
        SimImageCase{"LineImageOnLineCamera", kKestroImage, "default", true,
                     "==>> This is camera firmware file, Name:Kestro_App, Version:V1.3.3\n"},
        SimImageCase{"LineImageOnBootCamera", kKestroImage, "boot", true,
                     "==>> This is kestro pro camera firmware file, Name:Kestro_App, Version:V1.3.3\n"},
        SimImageCase{"LineImageOnOtherCamera", kKestroImage, "vondel", false, kMismatch},
        SimImageCase{"OwnImage", kVondelImage, "vondel", true,
                     "==>> This is kestro pro camera firmware file, Name:Vondel_App, Version:V1.1.8\n"},
        SimImageCase{"NoCamera", kKestroImage, "none", false, "usb camera is not exist....\n"}),
    caseLabel<SimImageCase>);

// No model is set, so the default camera with pid 0x0C00 is attached, while the Vondel image's
// trailer carries 0x06DA.
TEST_F(UpgradeImageCheckTest, AnotherProductsImageFailsOnTheLineCamera) {
    ASSERT_TRUE(zv::sim::writeRecoveryImages(mImages));
    std::string out;
    EXPECT_FALSE(checkCamera(mImages + "/" + kVondelImage, simIdentity, out));
    const auto camera = simIdentity();
    // Asserted because format below dereferences camera.
    ASSERT_TRUE(camera);
    EXPECT_THAT(out, HasSubstr(format(kMismatch, 0x06DA, camera->vendorId, 0x0C00, camera->vendorId)));
}

// line is a std::string because some expected lines are built at run time by mismatchLine or by
// concatenation.
struct CameraFileCase {
    const char* label;
    std::vector<uint8_t> bytes;
    bool passes;
    std::string line;
};

class CameraFileTest : public UpgradeImageCheckTest, public testing::WithParamInterface<CameraFileCase> {};

// Besides the verdict, the file must be byte-for-byte unchanged afterwards, so the check may only
// read it.
TEST_P(CameraFileTest, ChecksTheTrailerAndLeavesTheFileAlone) {
    const CameraFileCase& c = GetParam();
    writeFile(mFile, c.bytes);
    std::string out;
    EXPECT_EQ(checkCamera(mFile, fixedCamera, out), c.passes);
    EXPECT_THAT(out, HasSubstr(c.line));
    EXPECT_EQ(readFile(mFile), c.bytes);
}

// The device half is always fixedCamera's ids, so only the trailer's pid and vid vary between
// cases.
std::string mismatchLine(int pid, int vid) { return format(kMismatch, pid, vid, 0x0C00, kVid); }

// The trailer is the last 100 bytes: magic, vid at offset 4, pid at 6, a 20-byte name at 8 and a
// 72-byte version at 28. LineProduct (pid 0x06A8) passes on a 0x0C00 camera with the plain
// wording. WrongMagic differs from kTrailerMagic only in its last bit, and although its ids match
// it still gets the mismatch line. TrailerOnly is exactly 100 bytes. UnterminatedTexts fills both
// fields, so the name must stop at 20 bytes. TooShort and Empty fall below the 100-byte minimum.
INSTANTIATE_TEST_SUITE_P(
    HandMadeImages, CameraFileTest,
    testing::Values(
        CameraFileCase{"ExactProduct", cameraImage(trailer(kVid, 0x0C00, "Own", "V2")),
                       true, "==>> This is kestro pro camera firmware file, Name:Own, Version:V2\n"},
        CameraFileCase{"LineProduct", cameraImage(trailer(kVid, 0x06A8, "L", "V3")),
                       true, "==>> This is camera firmware file, Name:L, Version:V3\n"},
        CameraFileCase{"TrailerOnly", cameraImage(trailer(kVid, 0x0C00, "T"), 0), true,
                       "Name:T, Version:\n"},
        CameraFileCase{"WrongMagic",
                       cameraImage(trailer(kVid, 0x0C00, "M", "", 0xA55ACDDD)), false,
                       mismatchLine(0x0C00, kVid)},
        CameraFileCase{"OtherVendor", cameraImage(trailer(kVid + 1, 0x0C00)), false,
                       mismatchLine(0x0C00, kVid + 1)},
        CameraFileCase{"OtherProduct", cameraImage(trailer(kVid, 0x06DA)), false,
                       mismatchLine(0x06DA, kVid)},
        CameraFileCase{"UnterminatedTexts",
                       cameraImage(trailer(kVid, 0x0C00, std::string(20, 'N'), std::string(72, 'V'))),
                       true, "Name:" + std::string(20, 'N') + ", Version:" + std::string(72, 'V') + "\n"},
        CameraFileCase{"TooShort", std::vector<uint8_t>(99, 0xDC), false,
                       "file size is too short, filesize:99, VI-Vuvi system info param size:100\n"},
        CameraFileCase{"Empty", {}, false, "file size is too short, filesize:0, VI-Vuvi system info param size:100\n"}),
    caseLabel<CameraFileCase>);

// An empty optional, a disconnection error thrown by the query, and an empty std::function are all
// expected to end in the same "camera missing" failure instead of escaping the check.
TEST_F(UpgradeImageCheckTest, CameraCheckFailsWithoutAReadableCamera) {
    writeFile(mFile, cameraImage(trailer(kVid, 0x0C00)));
    const UpgradeImageCheck::IdentityQuery queries[] = {
        [] { return std::optional<CameraIdentity>(); },
        []() -> std::optional<CameraIdentity> {
            throw zv::Error("Device::getDeviceInfo", "", "gone", ZV_EXCEPTION_TYPE_CAMERA_DISCONNECTED);
        },
        nullptr,
    };
    for (const auto& query : queries) {
        std::string out;
        EXPECT_FALSE(checkCamera(mFile, query, out));
        EXPECT_THAT(out, HasSubstr("usb camera is not exist....\n"));
    }
}

TEST_F(UpgradeImageCheckTest, MissingFilesAndSymlinksFailBothChecks) {
    const std::string target = mRoot + "/real.bin";
    writeFile(target, cameraImage(trailer(kVid, 0x0C00)));
    // symlink fails if mFile already exists; nothing else in this test writes it first.
    ASSERT_EQ(::symlink(target.c_str(), mFile.c_str()), 0);
    // The link points at a valid 4196-byte camera image (4096 body + 100 trailer), yet both checks
    // must fail on it with ret:-1, just as they do for a path that does not exist.
    for (const std::string& path : {mFile, mRoot + "/missing.bin"}) {
        std::string out;
        EXPECT_FALSE(checkCamera(path, fixedCamera, out)) << path;
        EXPECT_THAT(out, HasSubstr("error, ret:-1\n"));
        EXPECT_FALSE(checkBoard(path, 4196, out)) << path;
        EXPECT_THAT(out, HasSubstr("error, ret:-1\n"));
    }
}

// expected is the length the board check compares with the file's actual size.
struct BoardFileCase {
    const char* label;
    std::vector<uint8_t> bytes;
    unsigned long expected;
    bool passes;
    const char* line;
};

class BoardFileTest : public UpgradeImageCheckTest, public testing::WithParamInterface<BoardFileCase> {};

// The start marker must be printed before the case-specific line, and the file must be left
// unchanged.
TEST_P(BoardFileTest, ChecksThePrefixAndTheExactLength) {
    const BoardFileCase& c = GetParam();
    writeFile(mFile, c.bytes);
    std::string out;
    EXPECT_EQ(checkBoard(mFile, c.expected, out), c.passes);
    EXPECT_THAT(out, HasSubstr("zv_upgrade_ZiduzirImage_check start....->\n"));
    EXPECT_THAT(out, HasSubstr(c.line));
    EXPECT_EQ(readFile(mFile), c.bytes);
}

std::vector<uint8_t> wrongPrefix() {
    auto image = boardImage(1000);
    // Index 39 is the final '/' of the 40-character kBoardPrefix, so this shows that all 40 bytes
    // are compared, not just a shorter leading part.
    image[39] = '-';
    return image;
}

// PrefixOnly and TooShort bracket the 40-byte minimum. The OneByte cases show that the length must
// match exactly. CameraImage has the right length, 4196, but the wrong first bytes, so it is
// rejected on the prefix.
INSTANTIATE_TEST_SUITE_P(
    HandMadeImages, BoardFileTest,
    testing::Values(
        BoardFileCase{"ExactLength", boardImage(1001), 1001, true,
                      "[zv_upgrade_ZiduzirImage_check] ImageLength: 1001, ActualSize: 1001\n"
                      "==>> The file size verification pass\n"},
        BoardFileCase{"PrefixOnly", boardImage(40), 40, true, "==>> This is Ziduzir firmware file\n"},
        BoardFileCase{"OneByteLonger", boardImage(1001), 1000, false, "==>> The file size verification no pass\n"},
        BoardFileCase{"OneByteShorter", boardImage(1001), 1002, false, "==>> The file size verification no pass\n"},
        BoardFileCase{"TooShort", boardImage(39), 39, false,
                      "file size is too short, filesize:39, Ziduzir upgrade header param size:40\n"},
        BoardFileCase{"WrongPrefix", wrongPrefix(), 1000, false, "==>> This is not Ziduzir firmware file\n"},
        BoardFileCase{"CameraImage", cameraImage(trailer(kVid, 0x0C00)), 4196, false,
                      "==>> This is not Ziduzir firmware file\n"}),
    caseLabel<BoardFileCase>);

// The last 100 bytes of a board image hold the i % 251 pattern, not the trailer magic, so no Name
// line may be printed; which failure message appears is not checked.
TEST_F(UpgradeImageCheckTest, BoardImageIsNoCameraImage) {
    writeFile(mFile, boardImage(5000));
    std::string out;
    EXPECT_FALSE(checkCamera(mFile, fixedCamera, out));
    EXPECT_THAT(out, Not(HasSubstr("firmware file, Name:")));
}

}  // namespace
