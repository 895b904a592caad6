// A client of the box's control channel: one connection, one request at a time, each answered
// by one reply (or by none, where the box withholds it).
#pragma once

#include <netinet/in.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zvclient/ControlFrame.h"

namespace zvclient {

// What became of the last request: answered (see lastStatus()), left unanswered until the
// time-out while the connection stayed open (as a paused box does), or the connection ended.
enum class CallOutcome { Answered, Silent, Closed };

class ControlClient {
public:
    ControlClient() = default;
    ~ControlClient();
    ControlClient(const ControlClient&) = delete;
    ControlClient& operator=(const ControlClient&) = delete;

    // Connects to an IPv4 address; false on failure or time-out.
    bool connect(const std::string& address, int port, std::chrono::milliseconds timeout = std::chrono::seconds(3));
    void close();
    bool connected() const { return mFd >= 0; }
    // How long a reply may take.
    void setReplyTimeout(std::chrono::milliseconds timeout) { mReplyTimeout = timeout; }

    // Sends the request bytes and reads one reply of the given form; nothing when the box sent
    // no reply within the time-out or closed the connection.
    std::optional<Reply> call(std::span<const uint8_t> request, ReplyForm form, size_t rawCount = 0);
    // Sends bytes as they are (for malformed requests) without reading.
    bool sendBytes(std::span<const uint8_t> bytes);
    // Whatever arrives within wait (one read); empty on time-out.
    std::vector<uint8_t> receiveAny(std::chrono::milliseconds wait);
    // True once the box has closed the connection (checked within wait).
    bool waitClosed(std::chrono::milliseconds wait);

    // The requests of the protocol.
    std::optional<Reply> heartbeat();
    // A typed get (opcode 1): the five slots of the range reply.
    std::optional<std::array<uint32_t, 5>> getRange(uint32_t id);
    std::optional<uint16_t> setBool(uint32_t id, bool value);
    std::optional<uint16_t> setInt(uint32_t id, int32_t value);
    // A structured get (opcode 3): the record, or nothing on failure.
    std::optional<std::vector<uint8_t>> getStruct(uint32_t id);
    std::optional<uint16_t> setStruct(uint32_t id, std::span<const uint8_t> record);
    // Raw data: its size (opcode 17), one slice (opcode 18), or all of it in chunks.
    std::optional<uint32_t> rawSize(uint32_t id);
    std::optional<std::vector<uint8_t>> rawSlice(uint32_t id, uint32_t offset, uint32_t count);
    std::optional<std::vector<uint8_t>> readRaw(uint32_t id, uint32_t chunk = 512);
    // A camera command: any opcode the box does not interpret itself goes to the camera with the
    // id and value, and comes back as the camera's own answer.
    std::optional<Reply> command(uint16_t opcode, uint32_t id, std::span<const uint8_t> value = {});
    // The device-information document (raw data 4041), without its padding.
    std::optional<std::string> deviceInfo();
    // Uploads a firmware image: the start with its length, the packets the box reads (8,168 bytes,
    // the last one the bytes left plus its 16-byte head), the end. progress(sent, total) after
    // each packet; cancelled() before each packet, and when it says true the connection is closed,
    // which makes the box abandon the upload. The first refusing status (0xFFFF), 0 when the box
    // took it all, nothing when it stopped answering or the upload was cancelled.
    std::optional<uint16_t> uploadImage(std::span<const uint8_t> image,
                                        const std::function<void(size_t sent, size_t total)>& progress = {},
                                        const std::function<bool()>& cancelled = {});
    // The upgrade status record (1006): status and percentage.
    std::optional<std::pair<int16_t, int16_t>> upgradeStatus();

    // The camera link states the box reports in property 1067 (answered even while the box is
    // paused): before and after the last camera event; 255 before any event.
    std::optional<std::pair<int32_t, int32_t>> linkStates();

    uint16_t nextRequestId() { return ++mRequestId; }
    std::chrono::milliseconds replyTimeout() const { return mReplyTimeout; }
    CallOutcome lastOutcome() const { return mLastOutcome; }
    // The status of the last answered request (0 success, 0xFFFF refused).
    uint16_t lastStatus() const { return mLastStatus; }

private:
    bool finishConnect(const sockaddr_in& peer, std::chrono::milliseconds timeout);
    bool readExactly(std::vector<uint8_t>& out, size_t count, std::chrono::steady_clock::time_point deadline);

    int mFd = -1;  // owned
    std::chrono::milliseconds mReplyTimeout{3000};
    uint16_t mRequestId = 0;
    CallOutcome mLastOutcome = CallOutcome::Answered;
    uint16_t mLastStatus = 0;
};

}  // namespace zvclient
