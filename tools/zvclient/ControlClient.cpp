// A client of the box's control channel.
#include "zvclient/ControlClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zvclient {

namespace {

int remainingMs(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return static_cast<int>(std::max<int64_t>(left, 0));
}

// A signal the caller handles (Ctrl-C in a command-line tool) must not pass for a silent box, so
// interrupted waits go on until their deadline.
bool waitReadable(int fd, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, remainingMs(deadline));
        if (ready >= 0 || errno != EINTR) {
            return ready == 1;
        }
    }
}

bool waitReadable(int fd, int timeoutMs) {
    return waitReadable(fd, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs));
}

}  // namespace

bool ControlClient::connect(const std::string& address, int port, std::chrono::milliseconds timeout) {
    close();
    board::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(port));
    if (!fd.valid() || inet_pton(AF_INET, address.c_str(), &peer.sin_addr) != 1) {
        return false;
    }
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&peer), sizeof(peer)) != 0) {
        if (errno != EINPROGRESS) {
            return false;
        }
        pollfd p{fd.get(), POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof(error);
        if (poll(&p, 1, static_cast<int>(timeout.count())) != 1 ||
            getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            return false;
        }
    }
    const int flags = fcntl(fd.get(), F_GETFL);
    fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    mFd = std::move(fd);
    return true;
}

void ControlClient::close() { mFd.reset(); }

bool ControlClient::sendBytes(std::span<const uint8_t> bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(mFd.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

bool ControlClient::readExactly(std::vector<uint8_t>& out, size_t count,
                                std::chrono::steady_clock::time_point deadline) {
    while (out.size() < count) {
        if (!waitReadable(mFd.get(), deadline)) {
            mLastOutcome = CallOutcome::Silent;
            return false;
        }
        uint8_t buffer[2048];
        const ssize_t n = recv(mFd.get(), buffer, std::min(sizeof(buffer), count - out.size()), 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            mLastOutcome = CallOutcome::Closed;
            return false;
        }
        out.insert(out.end(), buffer, buffer + n);
    }
    return true;
}

std::optional<Reply> ControlClient::call(std::span<const uint8_t> request, ReplyForm form, size_t rawCount) {
    mLastStatus = 0;
    if (!mFd.valid() || !sendBytes(request)) {
        mLastOutcome = CallOutcome::Closed;
        return std::nullopt;
    }
    const auto deadline = std::chrono::steady_clock::now() + mReplyTimeout;
    std::vector<uint8_t> bytes;
    if (!readExactly(bytes, kReplyFixedSize, deadline)) {
        return std::nullopt;
    }
    const size_t length = ControlFrame::replyLength(bytes, form, rawCount);
    if (!readExactly(bytes, length, deadline)) {
        return std::nullopt;
    }
    // Forms whose size field rounds down may carry one more byte; it comes with the rest.
    if ((form == ReplyForm::Payload || form == ReplyForm::Camera) && length > kReplyFixedSize &&
        waitReadable(mFd.get(), 20)) {
        readExactly(bytes, length + 1, std::chrono::steady_clock::now());
    }
    std::optional<Reply> reply = ControlFrame::parse(bytes);
    mLastOutcome = CallOutcome::Answered;
    mLastStatus = reply ? reply->status : kStatusFailed;
    return reply;
}

std::vector<uint8_t> ControlClient::receiveAny(std::chrono::milliseconds wait) {
    std::vector<uint8_t> out;
    if (!mFd.valid() || !waitReadable(mFd.get(), static_cast<int>(wait.count()))) {
        return out;
    }
    out.resize(4096);
    const ssize_t n = recv(mFd.get(), out.data(), out.size(), 0);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

bool ControlClient::waitClosed(std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (mFd.valid() && waitReadable(mFd.get(), deadline)) {
        uint8_t buffer[512];
        const ssize_t n = recv(mFd.get(), buffer, sizeof(buffer), 0);
        if (n <= 0) {
            return true;
        }
    }
    return false;
}

std::optional<Reply> ControlClient::heartbeat() {
    return call(ControlFrame::request(5, nextRequestId(), 0), ReplyForm::Heartbeat);
}

std::optional<std::array<uint32_t, 5>> ControlClient::getRange(uint32_t id) {
    std::optional<Reply> reply = call(ControlFrame::request(1, nextRequestId(), id), ReplyForm::Range);
    if (!reply || !reply->ok() || reply->body.size() < 20) {
        return std::nullopt;
    }
    std::array<uint32_t, 5> slots{};
    for (size_t i = 0; i < slots.size(); ++i) {
        slots[i] = ControlFrame::le32(reply->body, 4 * i);
    }
    return slots;
}

std::optional<uint16_t> ControlClient::setBool(uint32_t id, bool value) {
    const uint8_t byte = value ? 1 : 0;
    std::optional<Reply> reply =
        call(ControlFrame::request(2, nextRequestId(), id, std::span<const uint8_t>(&byte, 1)), ReplyForm::Status);
    return reply ? std::optional<uint16_t>(reply->status) : std::nullopt;
}

std::optional<uint16_t> ControlClient::setInt(uint32_t id, int32_t value) {
    std::vector<uint8_t> bytes;
    ControlFrame::putLe32(bytes, static_cast<uint32_t>(value));
    std::optional<Reply> reply = call(ControlFrame::request(2, nextRequestId(), id, bytes), ReplyForm::Status);
    return reply ? std::optional<uint16_t>(reply->status) : std::nullopt;
}

std::optional<std::vector<uint8_t>> ControlClient::getStruct(uint32_t id) {
    std::optional<Reply> reply = call(ControlFrame::request(3, nextRequestId(), id), ReplyForm::Payload);
    if (!reply || !reply->ok()) {
        return std::nullopt;
    }
    return reply->body;
}

std::optional<uint16_t> ControlClient::setStruct(uint32_t id, std::span<const uint8_t> record) {
    std::optional<Reply> reply = call(ControlFrame::request(4, nextRequestId(), id, record), ReplyForm::Status);
    return reply ? std::optional<uint16_t>(reply->status) : std::nullopt;
}

std::optional<uint32_t> ControlClient::rawSize(uint32_t id) {
    std::optional<Reply> reply = call(ControlFrame::request(17, nextRequestId(), id), ReplyForm::Value);
    if (!reply || !reply->ok()) {
        return std::nullopt;
    }
    return ControlFrame::le32(reply->body, 0);
}

std::optional<std::vector<uint8_t>> ControlClient::rawSlice(uint32_t id, uint32_t offset, uint32_t count) {
    std::optional<Reply> reply =
        call(ControlFrame::rawSliceRequest(nextRequestId(), id, offset, count), ReplyForm::RawSlice, count);
    if (!reply || !reply->ok()) {
        return std::nullopt;
    }
    return reply->body;
}

std::optional<std::vector<uint8_t>> ControlClient::readRaw(uint32_t id, uint32_t chunk) {
    std::optional<uint32_t> size = rawSize(id);
    if (!size || chunk == 0) {
        return std::nullopt;
    }
    std::vector<uint8_t> data;
    for (uint32_t offset = 0; offset < *size; offset += chunk) {
        std::optional<std::vector<uint8_t>> slice = rawSlice(id, offset, std::min(chunk, *size - offset));
        if (!slice) {
            return std::nullopt;
        }
        data.insert(data.end(), slice->begin(), slice->end());
    }
    return data;
}

std::optional<std::string> ControlClient::deviceInfo() {
    std::optional<std::vector<uint8_t>> bytes = rawSlice(4041, 0, 512);
    if (!bytes) {
        return std::nullopt;
    }
    const auto end = std::find(bytes->begin(), bytes->end(), uint8_t{0});
    return std::string(bytes->begin(), end);
}


namespace {

constexpr uint32_t kUploadId = 4039;
constexpr size_t kUploadPacketBytes = 8168;
constexpr size_t kUploadHeadBytes = 16;

// One upload packet: header, id, byte offset, data, zero padding up to packetBytes. The size field
// counts id, offset and data in 16-bit words, rounded up for an odd data length.
std::vector<uint8_t> uploadPacket(uint16_t requestId, uint32_t offset, std::span<const uint8_t> data,
                                  size_t packetBytes) {
    std::vector<uint8_t> out;
    out.reserve(packetBytes);
    ControlFrame::putLe16(out, 0x4252);
    ControlFrame::putLe16(out, static_cast<uint16_t>((8 + data.size() + 1) / 2));
    ControlFrame::putLe16(out, 21);
    ControlFrame::putLe16(out, requestId);
    ControlFrame::putLe32(out, kUploadId);
    ControlFrame::putLe32(out, offset);
    out.insert(out.end(), data.begin(), data.end());
    out.resize(std::max(out.size(), packetBytes), 0);
    return out;
}

}  // namespace

std::optional<uint16_t> ControlClient::uploadImage(std::span<const uint8_t> image,
                                                   const std::function<void(size_t, size_t)>& progress,
                                                   const std::function<bool()>& cancelled) {
    std::vector<uint8_t> length;
    ControlFrame::putLe32(length, static_cast<uint32_t>(image.size()));
    std::optional<Reply> started = call(ControlFrame::request(20, nextRequestId(), kUploadId, length), ReplyForm::Status);
    if (!started || !started->ok()) {
        return started ? std::optional<uint16_t>(started->status) : std::nullopt;
    }
    size_t sent = 0;
    bool first = true;
    while (sent < image.size()) {
        if (cancelled && cancelled()) {
            // The slot reads fixed-length packets now, so nothing but the end of the connection
            // gets it out of the upload; the box discards what it received.
            close();
            return std::nullopt;
        }
        const size_t left = image.size() - sent;
        // The box reads full packets until fewer than one packet's data is left (always the first).
        const size_t packetBytes = (first || left > kUploadPacketBytes - 1) ? kUploadPacketBytes : left + kUploadHeadBytes;
        const size_t count = std::min(left, packetBytes - kUploadHeadBytes);
        const std::vector<uint8_t> packet =
            uploadPacket(nextRequestId(), static_cast<uint32_t>(sent), image.subspan(sent, count), packetBytes);
        std::optional<Reply> reply = call(packet, ReplyForm::Status);
        if (!reply || !reply->ok()) {
            return reply ? std::optional<uint16_t>(reply->status) : std::nullopt;
        }
        sent += count;
        first = false;
        if (progress) progress(sent, image.size());
    }
    std::optional<Reply> ended = call(ControlFrame::request(22, nextRequestId(), kUploadId), ReplyForm::Status);
    return ended ? std::optional<uint16_t>(ended->status) : std::nullopt;
}

std::optional<std::pair<int32_t, int32_t>> ControlClient::linkStates() {
    std::optional<std::vector<uint8_t>> record = getStruct(1067);
    if (!record || record->size() < 8) {
        return std::nullopt;
    }
    return std::pair<int32_t, int32_t>{static_cast<int32_t>(ControlFrame::le32(*record, 0)),
                                       static_cast<int32_t>(ControlFrame::le32(*record, 4))};
}

std::optional<std::pair<int16_t, int16_t>> ControlClient::upgradeStatus() {
    std::optional<std::vector<uint8_t>> record = getStruct(1006);
    if (!record || record->size() < 4) {
        return std::nullopt;
    }
    return std::pair<int16_t, int16_t>{static_cast<int16_t>(ControlFrame::le16(*record, 0)),
                                       static_cast<int16_t>(ControlFrame::le16(*record, 2))};
}

}  // namespace zvclient
