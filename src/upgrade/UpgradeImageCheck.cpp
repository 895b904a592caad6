// Decides what an uploaded file is before anything is flashed: a camera image by its 100-byte
// trailer, a board image by the start of its archive and its exact length.
#include "upgrade/UpgradeImageCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>

#include "board_io/UniqueFd.h"
#include "common/Log.h"
#include "protocol/FirmwareImageLayout.h"

namespace {

using protocol::kCameraProductOfLine;
using protocol::kImageProductOfLine;
using protocol::kTrailerMagic;
constexpr size_t kNameOffset = protocol::kTrailerNameOffset;
constexpr size_t kNameBytes = protocol::kTrailerNameBytes;
constexpr size_t kVersionOffset = protocol::kTrailerVersionOffset;
constexpr size_t kVersionBytes = protocol::kTrailerVersionBytes;
constexpr std::string_view kBoardPrefix = protocol::kBoardImagePrefix;
// These asserts tie the sizes the header publishes to the layout, so a change on either side fails
// the build instead of reading the wrong number of bytes.
static_assert(kBoardPrefix.size() == UpgradeImageCheck::kBoardPrefixBytes);
static_assert(protocol::kTrailerBytes == UpgradeImageCheck::kTrailerBytes);

// The trailer's fields; the texts are copied into buffers that always end in a NUL, because the
// image's own bytes need not.
struct Trailer {
    uint32_t magic = 0;
    int vendorId = 0;
    int productId = 0;
    // The extra byte stays zero after the memcpy of kNameBytes, so the %s in the log messages
    // always stops inside the buffer.
    char name[kNameBytes + 1] = {};
    char version[kVersionBytes + 1] = {};
};

using TrailerBytes = std::array<uint8_t, UpgradeImageCheck::kTrailerBytes>;

// Little-endian: the bytes 0x34, 0x12 give 0x1234.
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// The magic is read from the first four bytes of the trailer; the other fields are read from their
// layout offsets.
Trailer decodeTrailer(const TrailerBytes& raw) {
    Trailer t;
    t.magic = le32(raw.data());
    t.vendorId = le16(raw.data() + protocol::kTrailerVendorOffset);
    t.productId = le16(raw.data() + protocol::kTrailerProductOffset);
    std::memcpy(t.name, raw.data() + kNameOffset, kNameBytes);
    std::memcpy(t.version, raw.data() + kVersionOffset, kVersionBytes);
    return t;
}

// The upload file sits in a world-writable directory, so a symlink planted there is not followed.
board::UniqueFd openImage(const std::string& path) {
    // A failed open gives an invalid descriptor; the caller's imageSize reports that failure.
    // O_CLOEXEC keeps the descriptor out of any process started later.
    return board::UniqueFd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
}

// The file's size, or -1 after printing the failure.
off_t imageSize(const board::UniqueFd& fd) {
    struct stat st {};
    // An open failure and an fstat failure give the same message and the same -1.
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
        Log::outf("error, ret:%d\n", -1);
        return -1;
    }
    return st.st_size;
}

// Reads n bytes from offset; prints the failure and returns false when that is not possible.
bool readAt(int fd, off_t offset, uint8_t* out, size_t n) {
    const off_t at = ::lseek(fd, offset, SEEK_SET);
    // lseek returns the new offset on success and -1 on failure, so any mismatch means the seek
    // did not land.
    if (at != offset) {
        Log::outf("fseek failed, ret:%d\n", static_cast<int>(at));
        return false;
    }
    size_t done = 0;
    while (done < n) {
        const ssize_t got = ::read(fd, out + done, n - done);
        // An interrupted read is retried; a 0 return means the file ended before n bytes were
        // read, which counts as a failure.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            Log::line("read failed");
            return false;
        }
        done += static_cast<size_t>(got);
    }
    return true;
}

// The camera's identity; a camera that leaves while it is asked counts as absent.
std::optional<CameraIdentity> askCamera(const UpgradeImageCheck::IdentityQuery& camera) {
    try {
        // An empty query gives nullopt, which is treated the same as an absent camera; only
        // std::exception is caught here.
        return camera ? camera() : std::nullopt;
    } catch (const std::exception& e) {
        Log::outf("camera identity not readable: %s\n", e.what());
        return std::nullopt;
    }
}

bool matchTrailer(const Trailer& t, const CameraIdentity& camera) {
    // The first rule needs the same vendor and the same product; the second lets an image for
    // kImageProductOfLine fit a camera that reports kCameraProductOfLine, still with the same
    // vendor.
    if (t.magic == kTrailerMagic && t.vendorId == camera.vendorId && t.productId == camera.productId) {
        Log::outf("==>> This is kestro pro camera firmware file, Name:%s, Version:%s\n", t.name, t.version);
        return true;
    }
    if (t.magic == kTrailerMagic && t.vendorId == camera.vendorId && t.productId == kImageProductOfLine &&
        camera.productId == kCameraProductOfLine) {
        Log::outf("==>> This is camera firmware file, Name:%s, Version:%s\n", t.name, t.version);
        return true;
    }
    // The ids are printed in hex, the image's first and then the device's.
    Log::outf("header verify faild, header:pid=%x, vid=%x; device:pid=%x, vid=%x, \n", t.productId, t.vendorId,
              camera.productId, camera.vendorId);
    return false;
}

bool checkCameraImage(const std::string& path, const UpgradeImageCheck::IdentityQuery& camera) {
    const board::UniqueFd fd = openImage(path);
    const off_t size = imageSize(fd);
    if (size < 0) {
        return false;
    }
    // A file shorter than the trailer would make the read offset negative, so it is rejected here.
    // A 1000-byte file is read from offset 900.
    if (size < static_cast<off_t>(UpgradeImageCheck::kTrailerBytes)) {
        Log::outf("file size is too short, filesize:%d, VI-Vuvi system info param size:%d\n", static_cast<int>(size),
                  static_cast<int>(UpgradeImageCheck::kTrailerBytes));
        return false;
    }
    TrailerBytes raw{};
    if (!readAt(fd.get(), size - static_cast<off_t>(raw.size()), raw.data(), raw.size())) {
        return false;
    }
    // The camera is asked only after the trailer was read, so an unreadable file fails without
    // querying the camera.
    const std::optional<CameraIdentity> identity = askCamera(camera);
    if (!identity) {
        Log::line("usb camera is not exist....");
        return false;
    }
    return matchTrailer(decodeTrailer(raw), *identity);
}

bool checkBoardImage(const std::string& path, unsigned long expectedLength) {
    const board::UniqueFd fd = openImage(path);
    const off_t size = imageSize(fd);
    if (size < 0) {
        return false;
    }
    if (size < static_cast<off_t>(UpgradeImageCheck::kBoardPrefixBytes)) {
        Log::outf("file size is too short, filesize:%d, Ziduzir upgrade header param size:%d\n", static_cast<int>(size),
                  static_cast<int>(UpgradeImageCheck::kBoardPrefixBytes));
        return false;
    }
    std::array<uint8_t, UpgradeImageCheck::kBoardPrefixBytes> head{};
    if (!readAt(fd.get(), 0, head.data(), head.size())) {
        return false;
    }
    // The static_assert makes kBoardPrefix exactly as long as head, so memcmp compares all 40
    // bytes and reads no further.
    if (std::memcmp(head.data(), kBoardPrefix.data(), head.size()) != 0) {
        Log::line("==>> This is not Ziduzir firmware file");
        return false;
    }
    Log::line("==>> This is Ziduzir firmware file");
    // Measured on the file just read, so the length checked is the length of what was checked.
    const off_t actual = ::lseek(fd.get(), 0, SEEK_END);
    Log::outf("[zv_upgrade_ZiduzirImage_check] ImageLength: %ld, ActualSize: %ld\n", static_cast<long>(expectedLength),
              static_cast<long>(actual));
    // The actual >= 0 test keeps a failed lseek (-1) from being cast to a huge unsigned value. A
    // file one byte longer than expectedLength fails.
    if (actual >= 0 && static_cast<unsigned long>(actual) == expectedLength) {
        Log::line("==>> The file size verification pass");
        return true;
    }
    Log::line("==>> The file size verification no pass");
    return false;
}

}  // namespace

// Logs the start, then returns the check's result unchanged.
bool UpgradeImageCheck::zv_upgrade_VIVuviImage_check(const std::string& path, const IdentityQuery& camera) {
    Log::line("zv_upgrade_VIVuviImage_check start....->");
    const bool ok = checkCameraImage(path, camera);
    return ok;
}

// Logs the start, then returns the check's result unchanged.
bool UpgradeImageCheck::zv_upgrade_ZiduzirImage_check(const std::string& path, unsigned long expectedLength) {
    Log::line("zv_upgrade_ZiduzirImage_check start....->");
    const bool ok = checkBoardImage(path, expectedLength);
    return ok;
}
