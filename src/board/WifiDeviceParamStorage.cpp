// Parameter storage: indexed reads and writes of the writable e2p copy.
#include "board/WifiDeviceParamStorage.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "board_io/BoardRoot.h"
#include "board_io/UniqueFd.h"
#include "common/Log.h"

using board::UniqueFd;

namespace {

// The writable overlay copy; /lib/firmware/e2p is the merged view of it.
constexpr const char* kParamFile = "/overlay/upper/lib/firmware/e2p";

}  // namespace

int ZVWifiDeviceParamOffset(int index) {
    // The index selects a byte offset from the table. Any index outside 0..8 returns -22, which
    // both callers treat as failure.
    static constexpr int kOffsets[] = {4096, 902, 4228, 4232, 4236, 4, 4368, 4496, 4500};
    if (index < 0 || index >= static_cast<int>(sizeof(kOffsets) / sizeof(kOffsets[0]))) {
        return -22;
    }
    int offset = kOffsets[index];
    Log::outf("[ZVWifiDeviceParamOffset] offset = %d\n", offset);
    return offset;
}

int writeWifiDeviceParam(int index, const char* data, int length) {
    int offset = ZVWifiDeviceParamOffset(index);
    if (offset < 0 || length < 0) {
        return -1;
    }
    std::string path = board::BoardRoot::path(kParamFile);
    // The file is opened read-write without creation or truncation, so it must already exist and
    // all bytes outside the written range are kept.
    UniqueFd fd(::open(path.c_str(), O_RDWR));
    if (!fd.valid()) {
        Log::outf("%s file open fail,errno = %d.\r\n", kParamFile, errno);
        return -1;
    }
    // errno is cleared so that a short write without a system error logs 0. Any count other than
    // length is a failure.
    errno = 0;
    if (::lseek(fd.get(), offset, SEEK_SET) < 0 || ::write(fd.get(), data, length) != length) {
        Log::outf("write dat fail,errno = %d.\r\n", errno);
        return -1;
    }
    Log::outf("write %d bytes:%.*s\r\n", length, length, data);
    ::fsync(fd.get());
    return 0;
}

// Reads up to length bytes from the index's offset. Any non-negative count, including 0 at end of
// file, returns 0; the count is only logged.
int readWifiDeviceParam(int index, char* buffer, unsigned long length) {
    int offset = ZVWifiDeviceParamOffset(index);
    if (offset < 0) {
        return -1;
    }
    std::string path = board::BoardRoot::path(kParamFile);
    UniqueFd fd(::open(path.c_str(), O_RDONLY));
    if (!fd.valid()) {
        Log::outf("%s file open fail,errno = %d.\r\n", kParamFile, errno);
        return -1;
    }
    ssize_t count = -1;
    if (::lseek(fd.get(), offset, SEEK_SET) >= 0) {
        count = ::read(fd.get(), buffer, length);
    }
    if (count < 0) {
        Log::outf("read dat fail,errno = %d.\r\n", errno);
        return -1;
    }
    Log::outf("read %d bytes:%.*s\r\n", static_cast<int>(count), static_cast<int>(count), buffer);
    return 0;
}
