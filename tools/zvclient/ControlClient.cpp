// A client of the box's control channel.
#include "zvclient/ControlClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "protocol/ControlWire.h"
#include "protocol/PropertyCatalogue.h"
#include "protocol/UploadWire.h"

namespace zvclient {

namespace {

// Clamped at 0 because a negative poll time-out waits forever; a passed deadline thus gives an
// immediate check instead.
int remainingMs(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return static_cast<int>(std::max<int64_t>(left, 0));
}

// A signal the caller handles (Ctrl-C in a command-line tool) must not pass for a silent box, so
// interrupted waits go on until their deadline.
bool waitReadable(int fd, std::chrono::steady_clock::time_point deadline) {
    // Each pass recomputes the time left, so retries after EINTR stay within the one deadline. A
    // hang-up also makes poll report ready, and the following recv then sees the end of the
    // stream.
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

ControlClient::~ControlClient() { close(); }

// Any earlier connection is closed first. The socket is non-blocking only while connecting, so the
// time-out can apply; afterwards it blocks, and reads are bounded by poll deadlines. inet_pton
// takes dotted IPv4 only, so host names need BoxSession::resolve first.
bool ControlClient::connect(const std::string& address, int port, std::chrono::milliseconds timeout) {
    close();
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    mFd = fd;  // owned from here on, so every failure below closes it
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, address.c_str(), &peer.sin_addr) != 1 || !finishConnect(peer, timeout)) {
        close();
        return false;
    }
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return true;
}

// EINPROGRESS means the connect finishes in the background, so the socket is polled for
// writability and SO_ERROR then gives the connect's own result. Any other errno, a poll time-out
// or a nonzero SO_ERROR fails.
bool ControlClient::finishConnect(const sockaddr_in& peer, std::chrono::milliseconds timeout) {
    if (::connect(mFd, reinterpret_cast<const sockaddr*>(&peer), sizeof(peer)) == 0) {
        return true;
    }
    if (errno != EINPROGRESS) {
        return false;
    }
    pollfd p{mFd, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof(error);
    return poll(&p, 1, static_cast<int>(timeout.count())) == 1 &&
           getsockopt(mFd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

// Can be called repeatedly. mFd is -1 afterwards, which call() and receiveAny() treat as closed.
void ControlClient::close() {
    if (mFd >= 0) {
        ::close(mFd);
    }
    mFd = -1;
}

// Loops because send may take only part of the buffer. MSG_NOSIGNAL makes a write to a closed peer
// return an error instead of raising SIGPIPE. EINTR retries; 0 or any other error fails.
bool ControlClient::sendBytes(std::span<const uint8_t> bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(mFd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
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

// count is the total size out must reach, not the number of bytes to add. Each recv asks only for
// what is missing, so a following message stays in the socket. A missed deadline records Silent;
// end of stream or a read error records Closed.
bool ControlClient::readExactly(std::vector<uint8_t>& out, size_t count,
                                std::chrono::steady_clock::time_point deadline) {
    while (out.size() < count) {
        if (!waitReadable(mFd, deadline)) {
            mLastOutcome = CallOutcome::Silent;
            return false;
        }
        uint8_t buffer[2048];
        const ssize_t n = recv(mFd, buffer, std::min(sizeof(buffer), count - out.size()), 0);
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

// One deadline covers the whole reply. The fixed part comes first because replyLength needs it,
// and the length it returns is again a total. A reply that arrives but does not parse still counts
// as Answered, with kStatusFailed as its status.
std::optional<Reply> ControlClient::call(std::span<const uint8_t> request, ReplyForm form, size_t rawCount) {
    mLastStatus = 0;
    if (mFd < 0 || !sendBytes(request)) {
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
        waitReadable(mFd, 20)) {
        // The deadline is now, so the byte already signalled readable is taken without waiting
        // again. If this read fails it records Silent, but the outcome is set to Answered right
        // after.
        readExactly(bytes, length + 1, std::chrono::steady_clock::now());
    }
    std::optional<Reply> reply = ControlFrame::parse(bytes);
    mLastOutcome = CallOutcome::Answered;
    mLastStatus = reply ? reply->status : kStatusFailed;
    return reply;
}

// A single recv of up to 4096 bytes, with no framing. Empty when there is no socket, nothing
// arrives in time, the recv fails or the stream has ended.
std::vector<uint8_t> ControlClient::receiveAny(std::chrono::milliseconds wait) {
    std::vector<uint8_t> out;
    if (mFd < 0 || !waitReadable(mFd, static_cast<int>(wait.count()))) {
        return out;
    }
    out.resize(4096);
    const ssize_t n = recv(mFd, out.data(), out.size(), 0);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

// Incoming bytes are discarded until recv reports the end of the stream or an error (true). False
// when the deadline passes first or there is no socket.
bool ControlClient::waitClosed(std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (mFd >= 0 && waitReadable(mFd, deadline)) {
        uint8_t buffer[512];
        const ssize_t n = recv(mFd, buffer, sizeof(buffer), 0);
        if (n <= 0) {
            return true;
        }
    }
    return false;
}

std::optional<Reply> ControlClient::heartbeat() {
    return call(ControlFrame::request(protocol::kOpHeartbeat, nextRequestId(), 0), ReplyForm::Heartbeat);
}

// Needs an ok status and at least 20 body bytes: five little-endian 32-bit slots at offsets 0, 4,
// 8, 12 and 16.
std::optional<std::array<uint32_t, 5>> ControlClient::getRange(uint32_t id) {
    std::optional<Reply> reply = call(ControlFrame::request(protocol::kOpGet, nextRequestId(), id), ReplyForm::Range);
    if (!reply || !reply->ok() || reply->body.size() < 20) {
        return std::nullopt;
    }
    std::array<uint32_t, 5> slots{};
    for (size_t i = 0; i < slots.size(); ++i) {
        slots[i] = ControlFrame::le32(reply->body, 4 * i);
    }
    return slots;
}

// The value goes as one byte, 1 or 0. A refusal still returns its status; nothing comes back only
// when no reply was parsed.
std::optional<uint16_t> ControlClient::setBool(uint32_t id, bool value) {
    const uint8_t byte = value ? 1 : 0;
    std::optional<Reply> reply =
        call(ControlFrame::request(protocol::kOpSet, nextRequestId(), id, std::span<const uint8_t>(&byte, 1)), ReplyForm::Status);
    return reply ? std::optional<uint16_t>(reply->status) : std::nullopt;
}

// Sent as four little-endian two's-complement bytes, so -1 goes as FF FF FF FF.
std::optional<uint16_t> ControlClient::setInt(uint32_t id, int32_t value) {
    std::vector<uint8_t> bytes;
    ControlFrame::putLe32(bytes, static_cast<uint32_t>(value));
    std::optional<Reply> reply = call(ControlFrame::request(protocol::kOpSet, nextRequestId(), id, bytes), ReplyForm::Status);
    return reply ? std::optional<uint16_t>(reply->status) : std::nullopt;
}

std::optional<std::vector<uint8_t>> ControlClient::getStruct(uint32_t id) {
    std::optional<Reply> reply = call(ControlFrame::request(protocol::kOpStructGet, nextRequestId(), id), ReplyForm::Payload);
    if (!reply || !reply->ok()) {
        return std::nullopt;
    }
    return reply->body;
}

std::optional<uint16_t> ControlClient::setStruct(uint32_t id, std::span<const uint8_t> record) {
    std::optional<Reply> reply = call(ControlFrame::request(protocol::kOpStructSet, nextRequestId(), id, record), ReplyForm::Status);
    return reply ? std::optional<uint16_t>(reply->status) : std::nullopt;
}

std::optional<uint32_t> ControlClient::rawSize(uint32_t id) {
    std::optional<Reply> reply = call(ControlFrame::request(protocol::kOpRawSize, nextRequestId(), id), ReplyForm::Value);
    if (!reply || !reply->ok()) {
        return std::nullopt;
    }
    return ControlFrame::le32(reply->body, 0);
}

// count also goes to call(), since this reply form needs it to know the body length.
std::optional<std::vector<uint8_t>> ControlClient::rawSlice(uint32_t id, uint32_t offset, uint32_t count) {
    std::optional<Reply> reply =
        call(ControlFrame::rawSliceRequest(nextRequestId(), id, offset, count), ReplyForm::RawSlice, count);
    if (!reply || !reply->ok()) {
        return std::nullopt;
    }
    return reply->body;
}

// A zero chunk is refused, since the offset would never advance. Any failed slice drops everything
// read so far, and a size of 0 gives an empty vector. Example: 10000 bytes with a 4096-byte chunk
// are read as 4096, 4096 and 1808.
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

std::optional<Reply> ControlClient::command(uint16_t opcode, uint32_t id, std::span<const uint8_t> value) {
    return call(ControlFrame::request(opcode, nextRequestId(), id, value), ReplyForm::Camera);
}

// One fixed-size slice from offset 0, cut at the first zero byte; with no zero byte the whole
// slice becomes the text.
std::optional<std::string> ControlClient::deviceInfo() {
    std::optional<std::vector<uint8_t>> bytes = rawSlice(protocol::kPropDeviceInfo, 0, protocol::kDeviceInfoSize);
    if (!bytes) {
        return std::nullopt;
    }
    const auto end = std::find(bytes->begin(), bytes->end(), uint8_t{0});
    return std::string(bytes->begin(), end);
}


namespace {

constexpr uint32_t kUploadId = protocol::kUploadRawDataId;
constexpr size_t kUploadPacketBytes = protocol::kFullPacketBytes;
constexpr size_t kUploadHeadBytes = protocol::kChunkHeadBytes;

// One upload packet: header, id, byte offset, data, zero padding up to packetBytes. The size field
// counts id, offset and data in 16-bit words, rounded up for an odd data length.
std::vector<uint8_t> uploadPacket(uint16_t requestId, uint32_t offset, std::span<const uint8_t> data,
                                  size_t packetBytes) {
    // For the size field, 5 data bytes give (8 + 5 + 1) / 2 = 7 words covering 13 bytes, and 4
    // give exactly 6. Padding only grows the packet, so content longer than packetBytes is left
    // unpadded.
    std::vector<uint8_t> out;
    out.reserve(packetBytes);
    ControlFrame::putLe16(out, protocol::kMagic);
    ControlFrame::putLe16(out, static_cast<uint16_t>((8 + data.size() + 1) / 2));
    ControlFrame::putLe16(out, protocol::kOpUploadChunk);
    ControlFrame::putLe16(out, requestId);
    ControlFrame::putLe32(out, kUploadId);
    ControlFrame::putLe32(out, offset);
    out.insert(out.end(), data.begin(), data.end());
    out.resize(std::max(out.size(), packetBytes), 0);
    return out;
}

}  // namespace

// The start request carries the image length as a little-endian 32-bit value, and a refusal
// returns before any data goes out. Each packet gets a new request id and must be answered ok
// before the next one is sent.
std::optional<uint16_t> ControlClient::uploadImage(std::span<const uint8_t> image,
                                                   const std::function<void(size_t, size_t)>& progress,
                                                   const std::function<bool()>& cancelled) {
    std::vector<uint8_t> length;
    ControlFrame::putLe32(length, static_cast<uint32_t>(image.size()));
    std::optional<Reply> started = call(ControlFrame::request(protocol::kOpUploadStart, nextRequestId(), kUploadId, length), ReplyForm::Status);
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
        const size_t packetBytes = (first || left > protocol::kLastPacketLimit) ? kUploadPacketBytes : left + kUploadHeadBytes;
        // When a later packet's size is left plus the head bytes, count equals left and it is the
        // last packet. A first packet for a short image is still full-sized, zero-padded.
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
    // The end request's status is the result; nothing when it went unanswered.
    std::optional<Reply> ended = call(ControlFrame::request(protocol::kOpUploadEnd, nextRequestId(), kUploadId), ReplyForm::Status);
    return ended ? std::optional<uint16_t>(ended->status) : std::nullopt;
}

// The first two little-endian 32-bit values of the link-state record; a record shorter than 8
// bytes gives nothing.
std::optional<std::pair<int32_t, int32_t>> ControlClient::linkStates() {
    std::optional<std::vector<uint8_t>> record = getStruct(protocol::kPropLinkState);
    if (!record || record->size() < 8) {
        return std::nullopt;
    }
    return std::pair<int32_t, int32_t>{static_cast<int32_t>(ControlFrame::le32(*record, 0)),
                                       static_cast<int32_t>(ControlFrame::le32(*record, 4))};
}

// Two signed 16-bit values at offsets 0 and 2, so bytes FF FF read as -1.
std::optional<std::pair<int16_t, int16_t>> ControlClient::upgradeStatus() {
    std::optional<std::vector<uint8_t>> record = getStruct(protocol::kPropUpgradeStatus);
    if (!record || record->size() < 4) {
        return std::nullopt;
    }
    return std::pair<int16_t, int16_t>{static_cast<int16_t>(ControlFrame::le16(*record, 0)),
                                       static_cast<int16_t>(ControlFrame::le16(*record, 2))};
}

}  // namespace zvclient
