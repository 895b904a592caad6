// Reads the high-frequency stream (port 8900) and splits it into IMU samples, key events and
// battery readings.
#include "zvclient/HighfreqReader.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "protocol/HighfreqWire.h"

namespace zvclient {

namespace {

template <typename T>
T at(const std::vector<uint8_t>& b, size_t offset) {
    T v{};
    std::memcpy(&v, &b[offset], sizeof(T));
    return v;
}

}  // namespace

HighfreqReader::~HighfreqReader() { close(); }

void HighfreqReader::close() {
    if (mFd >= 0) ::close(mFd);
    mFd = -1;
    // Buffered bytes are dropped so a later connection does not start mid-record.
    mPending.clear();
}

bool HighfreqReader::connect(const std::string& address, int port) {
    close();
    mFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    // A 3-second send time-out; when socket() failed, setsockopt fails on -1 and the mFd check
    // below makes connect return false.
    timeval limit{3, 0};
    ::setsockopt(mFd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    return mFd >= 0 && inet_pton(AF_INET, address.c_str(), &to.sin_addr) == 1 &&
           ::connect(mFd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0;
}

long HighfreqReader::parse(const std::vector<uint8_t>& b, HighfreqRecord& r) {
    using namespace protocol;
    // Returns 0 when more bytes are needed, -1 for an unknown type byte, else the record's length.
    if (b.empty()) return 0;
    const uint8_t type = b[0];
    if (type != kHighfreqTypeImu && type != kHighfreqTypeKey && type != kHighfreqTypeBattery) return -1;
    // IMU blocks have their own size; key and battery records share kHighfreqRecordSize.
    const size_t size = type == kHighfreqTypeImu ? kImuBlockSize : kHighfreqRecordSize;
    if (b.size() < size) return 0;
    // The record is reset so fields belonging to the other kinds read as zero.
    r = HighfreqRecord{};
    if (type == kHighfreqTypeImu) {
        r.kind = HighfreqRecord::Kind::Imu;
        r.sequence = at<uint32_t>(b, kImuSequenceOffset);
        r.timeUs = at<uint64_t>(b, kImuTimeOffset);
        for (size_t i = 0; i < 3; ++i) {
            r.accel[i] = at<float>(b, kImuAccelOffset + 4 * i);
            r.gyro[i] = at<float>(b, kImuGyroOffset + 4 * i);
        }
        r.temperature = at<float>(b, kImuTemperatureOffset);
    } else if (type == kHighfreqTypeKey) {
        r.kind = HighfreqRecord::Kind::Key;
        r.keyId = at<uint16_t>(b, kKeyIdOffset);
        r.keyCode = at<uint16_t>(b, kKeyCodeOffset);
    } else {
        r.kind = HighfreqRecord::Kind::Battery;
        r.percent = at<uint32_t>(b, kBatteryPercentOffset);
        r.millivolts = at<uint32_t>(b, kBatteryMillivoltsOffset);
    }
    return static_cast<long>(size);
}

int HighfreqReader::next(HighfreqRecord& record, std::chrono::milliseconds wait) {
    if (mFd < 0) {
        mFailure = "not connected to the high-frequency stream";
        return -1;
    }
    // The deadline is fixed once, so several partial reads together share a single wait.
    const auto end = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // Buffered bytes are parsed before any wait, so a record already received is returned even
        // with a wait of 0.
        const long used = parse(mPending, record);
        if (used < 0) {
            // Reached only with a nonempty buffer, since parse gives -1 only after reading its
            // first byte.
            mFailure = "unknown record type " + std::to_string(mPending[0]) + "; the stream is out of step";
            return -1;
        }
        if (used > 0) {
            // Only the consumed bytes are removed; the rest stay for the next call.
            mPending.erase(mPending.begin(), mPending.begin() + used);
            return 1;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd p{mFd, POLLIN, 0};
        // 0 on time-out or a failing poll, leaving the buffer intact.
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return 0;
        uint8_t buffer[4096];
        const ssize_t n = ::recv(mFd, buffer, sizeof(buffer), 0);
        // An end of stream or a receive error gives -1; the socket stays open until close().
        if (n <= 0) {
            mFailure = "the box closed the high-frequency stream (five clients at most)";
            return -1;
        }
        mPending.insert(mPending.end(), buffer, buffer + n);
    }
}

std::string HighfreqReader::keyText(uint16_t keyId, uint16_t code) {
    // Ids 20 and 21 have names; any other id appears as its number.
    const std::string key = keyId == 20 ? "first key" : keyId == 21 ? "reset key" : "key " + std::to_string(keyId);
    switch (code) {
        case 1: return key + " click";
        case 2: return key + " long press";
        case 3: return key + " double click";
        // Codes other than 1 to 3 all read "event 0", whatever their value.
        default: return key + " event 0";
    }
}

}  // namespace zvclient
