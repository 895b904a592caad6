// The firmware upload of the control channel without its sockets: the start, chunk and end
// requests of one upload at a time into the board's /tmp/upgrade.bin, each answered with its reply
// bytes, and the upgrade run that follows a complete upload.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>

#include "board_io/UniqueFd.h"
#include "upgrade/UpgradeExecution.h"
#include "upgrade/UploadRequest.h"
#include "upgrade/WrittenRanges.h"

class FirmwareUpload {
public:
    // What the control server lends the upload. The functions are called with the upload's lock
    // held, so they must not block or call back into the upload.
    struct ServerHooks {
        std::function<bool()> serviceActive;             // uploads are refused while false
        std::function<void(bool)> setRawTransferActive;  // true from an accepted start to the run's end
        // Bytes the upload file may take; empty: measured on the file system of the upload file.
        std::function<uint64_t()> freeSpace;
    };

    static constexpr uint32_t kRawDataId = protocol::kUploadRawDataId;
    static constexpr uint16_t kStatusOk = protocol::kStatusOk;
    static constexpr uint16_t kStatusFailed = protocol::kStatusFailed;
    // Upload packets: 16 bytes of head and up to 8152 data bytes; the last one carries what is left.
    static constexpr size_t kFullPacketBytes = protocol::kFullPacketBytes;
    static constexpr const char* kBoardImagePath = "/tmp/upgrade.bin";
    // The largest image the board's flash takes, and the RAM /tmp must keep free besides the
    // upload: /tmp is memory on the board, and the box must go on working while it holds an image.
    static constexpr uint64_t kMaxImageBytes = 32ull << 20;
    static constexpr uint64_t kReservedTmpBytes = 16ull << 20;

    // The upload file is the board's /tmp/upgrade.bin, resolved through the board root now.
    FirmwareUpload(ServerHooks server, UpgradeExecution::Dependencies upgrade);
    // Ends a running upgrade run (see stop()).
    ~FirmwareUpload();
    FirmwareUpload(const FirmwareUpload&) = delete;
    FirmwareUpload& operator=(const FirmwareUpload&) = delete;

    // Each handler takes the slot the request came from, the bytes received for it and the reply
    // buffer; it writes the status reply (10 bytes: status 0 or 0xFFFF) and returns its length.
    // Safe to call from any slot's thread.

    // Any of the three by the request's opcode (20, 21, 22); 0 and no reply for other opcodes.
    size_t handleRequest(unsigned slot, std::span<const uint8_t> request, std::span<uint8_t> reply);
    // Opcode 20: announced length at offset 12, from 1 to kMaxImageBytes, leaving at least
    // kReservedTmpBytes free. Refused while another upload or an upgrade run is going on, which
    // is left as it is.
    size_t RawDataStartSetProc(unsigned slot, std::span<const uint8_t> request, std::span<uint8_t> reply);
    // Opcode 21, one whole upload packet (read as rawPacketBytes(slot) bytes). The data length is
    // size field × 2 − 8; a chunk of odd length rounds its size field up, and the odd length is
    // taken when the even one would run past the packet or the announced end. Accepted only from
    // the uploading slot, with 0 < length <= packet bytes − 16 and offset + length <= announced;
    // the chunk is written at its offset, so chunks may come in any order and be sent again. Any
    // other chunk of that slot abandons the upload.
    size_t RawDataSetProc(unsigned slot, std::span<const uint8_t> packet, std::span<uint8_t> reply);
    // Opcode 22: accepted from the uploading slot once every announced byte was written; closes
    // the file and starts the upgrade run. Early, it is refused and the upload goes on, so that
    // the client can send what is missing.
    size_t RawDataEndSetProc(unsigned slot, std::span<const uint8_t> request, std::span<uint8_t> reply);

    // Bytes the slot must read as its next upload packet; 0 when it reads normal requests.
    // Lock-free, for the slot's receive loop.
    size_t rawPacketBytes(unsigned slot) const;
    // The slot's client is gone or went silent: an upload it was sending is abandoned (flags
    // cleared; the partial file stays, and nothing is flashed from it). A run that already
    // started is not affected.
    void abandon(unsigned slot);
    // True while an upload is received or an upgrade run is going on.
    bool busy();
    // Ends a running upgrade run early (its pauses cut short) and abandons an open upload; no
    // upload starts afterwards.
    void stop();

    // Free bytes for an upload file at hostPath: the free space of its file system plus what a
    // regular file already there holds (it is replaced).
    static uint64_t freeSpaceFor(const std::string& hostPath);

private:
    enum class Phase { Idle, Receiving, Closing, Upgrading };

    // Expect mMutex held.
    bool busyLocked();
    void abandonLocked(const char* reason);
    void setRawPacket(unsigned slot, size_t bytes);
    void setTransferActive(bool active) const;
    bool ownsUpload(unsigned slot) const;

    // Chunk steps: the data length, or -1 when the chunk is not acceptable (reason in why).
    long chunkLength(const UploadRequest& chunk, const char*& why) const;
    bool writeChunk(uint32_t offset, std::span<const uint8_t> data);
    void advance(const UploadRequest& chunk, uint32_t length);

    // End steps, without the lock.
    size_t finishUpload(const UploadRequest& request, std::span<uint8_t> reply, board::UniqueFd file,
                        uint32_t imageLength);
    void endWithoutRun();

    size_t reply(const UploadRequest& request, std::span<uint8_t> out, uint16_t status) const {
        return request.writeStatusReply(out, status);
    }

    // Constant after construction.
    const ServerHooks mServer;
    const std::string mHostPath;
    UpgradeStatusSink& mStatus;
    LedSink& mLeds;
    const CameraUpgradeHooks mCamera;

    // (slot + 1) << 16 | packet bytes of the slot in raw mode, 0 when none; written under mMutex.
    std::atomic<uint32_t> mRawPacket{0};

    // mMutex guards the fields below. It is held over a chunk's file write (a local write of at
    // most one packet) but never while joining the run's thread or waiting for a client.
    mutable std::mutex mMutex;
    Phase mPhase = Phase::Idle;
    bool mStopped = false;      // set by stop()
    int mOwner = -1;           // slot of the running upload
    board::UniqueFd mFile;     // open while Receiving
    uint32_t mImageLength = 0;  // announced; kept for the board image's length check
    uint32_t mTotalLength = 0;  // announced; zeroed by the end request
    WrittenRanges mWritten;     // what the chunks wrote so far

    UpgradeExecution mExecution;  // declared last: its thread ends before the fields above go
};
