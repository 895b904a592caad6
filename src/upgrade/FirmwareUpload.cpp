// The firmware upload of the control channel without its sockets: the start, chunk and end
// requests of one upload at a time into the board's /tmp/upgrade.bin, each answered with its reply
// bytes, and the upgrade run that follows a complete upload.
#include "upgrade/FirmwareUpload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "board_io/BoardRoot.h"
#include "common/Log.h"
#include "upgrade/UpgradeImageCheck.h"

namespace {

// While more than this many bytes are missing, the next packet is a full one.
constexpr uint32_t kLastPacketLimit = protocol::kLastPacketLimit;

// Writes all of data at offset unless the file refuses it.
bool writeAllAt(int fd, std::span<const uint8_t> data, off_t offset) {
    // Loops because pwrite may store fewer bytes than asked. Each pass moves the span and the
    // offset on by what was written, so a 100-byte chunk stored as 60 and then 40 bytes lands
    // contiguously.
    while (!data.empty()) {
        const ssize_t written = ::pwrite(fd, data.data(), data.size(), offset);
        // An interrupted call is retried with the same span and offset.
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A zero return also counts as failure; otherwise a file that accepts nothing would keep
        // the loop spinning.
        if (written <= 0) {
            return false;
        }
        data = data.subspan(static_cast<size_t>(written));
        offset += written;
    }
    return true;
}

}  // namespace

// mStatus, mLeds and mCamera are read from upgrade before mExecution moves it. Members initialize
// in declaration order and mExecution is declared last, so the moved-from object is never read.
FirmwareUpload::FirmwareUpload(ServerHooks server, UpgradeExecution::Dependencies upgrade)
    : mServer(std::move(server)),
      mHostPath(board::BoardRoot::path(kBoardImagePath)),
      mStatus(upgrade.status),
      mLeds(upgrade.leds),
      mCamera(upgrade.camera),
      mExecution(std::move(upgrade)) {}

// Joins the run's thread and abandons an open upload before any member is destroyed.
FirmwareUpload::~FirmwareUpload() { stop(); }

size_t FirmwareUpload::handleRequest(unsigned slot, std::span<const uint8_t> request, std::span<uint8_t> out) {
    // Only the opcode is read here; each handler builds its own UploadRequest view and checks the
    // raw data id itself.
    switch (UploadRequest(request).opcode()) {
        case UploadRequest::kOpcodeStart:
            return RawDataStartSetProc(slot, request, out);
        case UploadRequest::kOpcodeChunk:
            return RawDataSetProc(slot, request, out);
        case UploadRequest::kOpcodeEnd:
            return RawDataEndSetProc(slot, request, out);
        default:
            return 0;
    }
}

// The result is compared with the announced length plus kReservedTmpBytes, so the 0 returned on a
// statvfs failure makes every start fail.
uint64_t FirmwareUpload::freeSpaceFor(const std::string& hostPath) {
    const std::string dir = std::filesystem::path(hostPath).parent_path().string();
    struct statvfs fs {};
    if (::statvfs(dir.c_str(), &fs) != 0) {
        return 0;
    }
    // f_bavail counts the blocks free to unprivileged users, in units of f_frsize: 1000 blocks of
    // 4096 bytes give 4096000.
    uint64_t free = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
    struct stat old {};
    // An existing regular file counts as free because the start truncates it. lstat does not
    // follow a symlink, whose target the O_NOFOLLOW open would not replace.
    if (::lstat(hostPath.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        free += static_cast<uint64_t>(old.st_size);
    }
    return free;
}

size_t FirmwareUpload::RawDataStartSetProc(unsigned slot, std::span<const uint8_t> request, std::span<uint8_t> out) {
    const UploadRequest start(request);
    if (start.rawDataId() != kRawDataId) {
        Log::outf("raw_data_id error, raw_data_id=%d\n", static_cast<int>(start.rawDataId()));
        return reply(start, out, kStatusFailed);
    }
    const uint32_t announced = start.valueField();
    // Measured before the lock is taken, so a slow statvfs does not hold up the chunks of the
    // uploading slot.
    const uint64_t room = mServer.freeSpace ? mServer.freeSpace() : freeSpaceFor(mHostPath);
    std::unique_lock<std::mutex> lock(mMutex);
    // Checked under the lock that stop() also takes to set mStopped, so no start is accepted after
    // stop() has set it.
    if (mStopped) {
        Log::line("set fw rawdata refused: the server is stopping");
        return reply(start, out, kStatusFailed);
    }
    if (busyLocked()) {
        Log::line("set fw rawdata refused: an upload or an upgrade is running");
        return reply(start, out, kStatusFailed);
    }
    // The addition widens announced to 64 bits, so it cannot wrap. With 40 MiB free and 16 MiB
    // reserved, an image above 24 MiB is refused.
    if (announced == 0 || announced > kMaxImageBytes || announced + kReservedTmpBytes > room) {
        Log::outf("set fw rawdata refused: rawDataLength %u, largest image %llu, free space %llu\n", announced,
                  static_cast<unsigned long long>(kMaxImageBytes), static_cast<unsigned long long>(room));
        return reply(start, out, kStatusFailed);
    }
    // Starts the written-range record empty. mTotalLength bounds the chunks, while mImageLength
    // outlives the end request for the image check.
    mWritten.clear();
    mTotalLength = announced;
    mImageLength = announced;
    mLeds.setLedState(LedState::PairSteady);
    mStatus.setUpgradeStatus(UpgradePhase::Uploading, 0);
    // Not following a symlink: /tmp is writable by everyone on the board.
    mFile.reset(::open(mHostPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    Log::outf("set fw rawdata,fd: %d rawDataLength: %u!\n", mFile.get(), announced);
    if (!mFile.valid()) {
        Log::line("set fw rawdata open rawdata file error ");
        return reply(start, out, kStatusFailed);
    }
    // The phase and owner are set only after the file has opened, so a failed open leaves the
    // upload Idle and a new start possible.
    mPhase = Phase::Receiving;
    mOwner = static_cast<int>(slot);
    // From here the owning slot reads whole upload packets instead of normal requests, until
    // advance or abandonLocked clears this.
    setRawPacket(slot, kFullPacketBytes);
    // Stays true through the upgrade run; the run's callback or endWithoutRun clears it.
    setTransferActive(true);
    Log::line("set fw rawdata len ");
    return reply(start, out, kStatusOk);
}

size_t FirmwareUpload::RawDataSetProc(unsigned slot, std::span<const uint8_t> packet, std::span<uint8_t> out) {
    const UploadRequest chunk(packet);
    if (chunk.rawDataId() != kRawDataId) {
        Log::outf("raw_data_id error, raw_data_id=%d\n", static_cast<int>(chunk.rawDataId()));
        return reply(chunk, out, kStatusFailed);
    }
    std::lock_guard<std::mutex> lock(mMutex);
    // Other slots are refused without touching the upload. So is the owner once the upload is
    // Closing or abandoned.
    if (!ownsUpload(slot)) {
        Log::outf("upload chunk refused: slot %u is not uploading\n", slot);
        return reply(chunk, out, kStatusFailed);
    }
    // An empty hook counts as inactive, so without one every chunk abandons the upload.
    if (!mServer.serviceActive || !mServer.serviceActive()) {
        abandonLocked("services stopped");
        if (mCamera.markFailed) {
            mCamera.markFailed();
        }
        return reply(chunk, out, kStatusFailed);
    }
    const char* why = nullptr;
    // why is set only when -1 comes back.
    const long length = chunkLength(chunk, why);
    if (length < 0) {
        abandonLocked(why);
        return reply(chunk, out, kStatusFailed);
    }
    // Drops the padding byte of an odd-length chunk and anything else the packet holds past the
    // data length.
    const auto data = chunk.chunkBytes().first(static_cast<size_t>(length));
    // The chunk's value field is its byte offset in the image.
    if (!writeChunk(chunk.valueField(), data)) {
        abandonLocked("upload file write failed");
        return reply(chunk, out, kStatusFailed);
    }
    // Runs only after a successful write, so mWritten never covers bytes that are not in the file.
    advance(chunk, static_cast<uint32_t>(length));
    return reply(chunk, out, kStatusOk);
}

long FirmwareUpload::chunkLength(const UploadRequest& chunk, const char*& why) const {
    // carried is what the packet holds after its head. claimed is the data length the size field
    // stands for, and it is always even.
    const long carried = static_cast<long>(chunk.chunkBytes().size());
    const long claimed = 2L * chunk.sizeField() - 8;
    const long left = static_cast<long>(mTotalLength) - static_cast<long>(chunk.valueField());
    // An odd length rounds the size field up by one byte.
    const bool odd = claimed > 0 && (claimed > carried || claimed > left);
    const long length = odd ? claimed - 1 : claimed;
    // Refuses a packet shorter than the chunk head, a size field of 4 or less, and a length past
    // the carried bytes.
    if (chunk.receivedBytes() < UploadRequest::kChunkHeadBytes || length <= 0 || length > carried) {
        why = "upload chunk with an impossible length";
        return -1;
    }
    // left is computed as a long, so an offset past the announced end gives a negative value
    // instead of wrapping.
    if (left <= 0 || length > left) {
        why = "upload chunk outside the announced image";
        return -1;
    }
    return length;
}

bool FirmwareUpload::writeChunk(uint32_t offset, std::span<const uint8_t> data) {
    // The offset comes straight from the chunk, so a chunk sent again overwrites the same bytes.
    return writeAllAt(mFile.get(), data, static_cast<off_t>(offset));
}

void FirmwareUpload::advance(const UploadRequest& chunk, uint32_t length) {
    mWritten.add(chunk.valueField(), length);
    // Bytes not written yet: a repeated chunk adds none.
    const auto remaining = static_cast<uint32_t>(mTotalLength - mWritten.covered());
    // remaining counts every missing byte wherever it lies in the image. While more than
    // kLastPacketLimit are missing, the slot keeps reading full packets.
    if (remaining > kLastPacketLimit) {
        setRawPacket(static_cast<unsigned>(mOwner), kFullPacketBytes);
        return;
    }
    // Example: 300 missing bytes make the next packet 300 bytes plus the chunk head. 0 missing
    // switches the slot back to normal requests.
    Log::outf("set fw params ,Pay_loadLen = %d offset = %d data_len = %d recvRawDataLength = %d remain = %d\n",
              static_cast<int>(chunk.sizeField()), static_cast<int>(chunk.valueField()), static_cast<int>(length),
              static_cast<int>(mWritten.covered()), static_cast<int>(remaining));
    // The last byte in: the end request comes through a normal receive.
    setRawPacket(static_cast<unsigned>(mOwner), remaining == 0 ? 0 : remaining + UploadRequest::kChunkHeadBytes);
}

size_t FirmwareUpload::RawDataEndSetProc(unsigned slot, std::span<const uint8_t> request, std::span<uint8_t> out) {
    const UploadRequest end(request);
    if (end.rawDataId() != kRawDataId) {
        Log::outf("raw_data_id error, raw_data_id=%d\n", static_cast<int>(end.rawDataId()));
        return reply(end, out, kStatusFailed);
    }
    board::UniqueFd file;
    uint32_t imageLength = 0;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!ownsUpload(slot)) {
            Log::outf("upload end refused: slot %u is not uploading\n", slot);
            return reply(end, out, kStatusFailed);
        }
        // Checked against mTotalLength. An early end leaves the upload Receiving, so the missing
        // chunks can still come.
        if (!mWritten.complete(mTotalLength)) {
            Log::outf("upload end refused: %llu of %u bytes written\n",
                      static_cast<unsigned long long>(mWritten.covered()), mTotalLength);
            return reply(end, out, kStatusFailed);
        }
        // Closing keeps other slots out while the file is flushed without the lock.
        mPhase = Phase::Closing;
        // The descriptor moves out so finishUpload owns and closes it; mFile is left empty.
        file = std::move(mFile);
        // Copied under the lock. mImageLength itself is not reset and gives the run its image
        // length.
        imageLength = mImageLength;
        mTotalLength = 0;
        mWritten.clear();
    }
    // Called without the lock because fsync can take long; meanwhile the Closing phase keeps
    // starts and chunks out.
    return finishUpload(end, out, std::move(file), imageLength);
}

size_t FirmwareUpload::finishUpload(const UploadRequest& request, std::span<uint8_t> out, board::UniqueFd file,
                                    uint32_t imageLength) {
    // A failed flush or close can mean lost data, so nothing is flashed from such a file.
    const bool flushed = ::fsync(file.get()) == 0;
    // The descriptor is released so that close's result can be checked; UniqueFd then holds
    // nothing to close again.
    const bool closed = ::close(file.release()) == 0;
    Log::line("===============>[RawDataEndSetProc] Finsh raw data translate!!!");
    // Set before the checks, so even a failed finish reports Prepare first.
    mStatus.setUpgradeStatus(UpgradePhase::Prepare, 0);
    if (!flushed || !closed) {
        Log::line("upload file not stored completely, nothing is upgraded");
        ::unlink(mHostPath.c_str());
        endWithoutRun();
        return reply(request, out, kStatusFailed);
    }
    // An empty ready hook counts as no camera.
    const bool cameraReady = mCamera.ready && mCamera.ready();
    // With a camera ready, the image goes on to the run without this check. Without one, it goes
    // on only if zv_upgrade_ZiduzirImage_check accepts it with the announced length.
    if (!cameraReady && !UpgradeImageCheck::zv_upgrade_ZiduzirImage_check(mHostPath, imageLength)) {
        Log::line("no camera connected, the camera firmware is not upgraded");
        if (mCamera.markFailed) {
            mCamera.markFailed();
        }
        endWithoutRun();
        return reply(request, out, kStatusFailed);
    }
    // The run clears the transfer flag itself when it no longer needs it.
    if (!mExecution.start(mHostPath, imageLength, [this] { setTransferActive(false); })) {
        Log::line("create thread_net_update failed");
        endWithoutRun();
        return reply(request, out, kStatusFailed);
    }
    // The run may already have finished here; busyLocked turns Upgrading back to Idle once
    // running() is false.
    std::lock_guard<std::mutex> lock(mMutex);
    mPhase = Phase::Upgrading;
    // With the owner cleared, abandon() of this slot no longer reaches anything.
    mOwner = -1;
    return reply(request, out, kStatusOk);
}

// Every failed finish uses this to leave Closing, so a new start is accepted afterwards.
void FirmwareUpload::endWithoutRun() {
    std::lock_guard<std::mutex> lock(mMutex);
    mPhase = Phase::Idle;
    mOwner = -1;
    setTransferActive(false);
}

size_t FirmwareUpload::rawPacketBytes(unsigned slot) const {
    const uint32_t packed = mRawPacket.load();
    // Example: slot 2 with 8168 bytes packs (3 << 16) | 8168, and slot 1 reads 0 because its tag
    // would be 2. Slot 0 is tagged 1 so that 0 can mean none.
    return (packed >> 16) == slot + 1 ? (packed & 0xFFFF) : 0;
}

// Only the owner's departure abandons; an upload in Closing or a run in Upgrading is left as it
// is.
void FirmwareUpload::abandon(unsigned slot) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (ownsUpload(slot)) {
        abandonLocked("client gone");
    }
}

bool FirmwareUpload::busy() {
    std::lock_guard<std::mutex> lock(mMutex);
    return busyLocked();
}

void FirmwareUpload::stop() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Set first and under the lock, so no start gets through while the run is being ended.
        mStopped = true;
    }
    // Called without the lock, which is never held while the run's thread is waited for.
    mExecution.stop();
    std::lock_guard<std::mutex> lock(mMutex);
    // Only Receiving is abandoned; a Closing upload belongs to the thread inside finishUpload.
    if (mPhase == Phase::Receiving) {
        abandonLocked("server stopping");
    }
}

bool FirmwareUpload::busyLocked() {
    // The run ends on its own thread without touching the phase, so a finished run is folded back
    // to Idle on the next check.
    if (mPhase == Phase::Upgrading && !mExecution.running()) {
        mPhase = Phase::Idle;
    }
    return mPhase != Phase::Idle;
}

bool FirmwareUpload::ownsUpload(unsigned slot) const {
    return mPhase == Phase::Receiving && mOwner == static_cast<int>(slot);
}

// Callers hold mMutex and have seen the upload Receiving.
void FirmwareUpload::abandonLocked(const char* reason) {
    // The partial file stays; a later upload truncates it before anything is written.
    Log::outf("upload abandoned (%s)\n", reason);
    // Closes the descriptor without fsync, since nothing is flashed from this file.
    mFile.reset();
    mPhase = Phase::Idle;
    mOwner = -1;
    mTotalLength = 0;
    mWritten.clear();
    // The slot goes back to reading normal requests at once.
    mRawPacket.store(0);
    setTransferActive(false);
}

void FirmwareUpload::setRawPacket(unsigned slot, size_t bytes) {
    // bytes must stay below 65536, or it would spill into the slot bits. A count of 0 stores 0
    // whatever the slot.
    mRawPacket.store(bytes == 0 ? 0 : ((slot + 1) << 16) | static_cast<uint32_t>(bytes));
}

void FirmwareUpload::setTransferActive(bool active) const {
    // An empty hook is skipped. Where the caller holds mMutex, the hook runs with it held.
    if (mServer.setRawTransferActive) {
        mServer.setRawTransferActive(active);
    }
}
