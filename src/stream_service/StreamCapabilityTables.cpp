// What a client can stream: the profile list, the stream port table, chunked raw-data reads.
#include "stream_service/StreamCapabilityTables.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "common/Log.h"
#include "common/SdkErrorReport.h"
#include "protocol/CapabilityTableWire.h"
#include "protocol/HighfreqWire.h"
#include "protocol/StreamKinds.h"
#include "stream_service/StreamVariants.h"

namespace {

using protocol::kPortEntrySize;
using protocol::kProfileEntrySize;
using protocol::kTableHeaderSize;

// Little-endian whatever the host: 0x1234 becomes the bytes 0x34, 0x12.
void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Little-endian as two 16-bit halves, low half first.
void put32(uint8_t* p, uint32_t v) {
    put16(p, static_cast<uint16_t>(v & 0xFFFF));
    put16(p + 2, static_cast<uint16_t>(v >> 16));
}

// False for types with no stream kind as well as for non-infrared kinds.
bool isInfrared(int type) {
    const std::optional<protocol::StreamKind> kind = protocol::streamKindOfSensor(type);
    return kind && protocol::streamKindRow(*kind).family == protocol::StreamFamily::Infrared;
}
bool isImu(int type) { return type == ZV_SENSOR_ACCEL || type == ZV_SENSOR_GYRO; }

// One port-table entry before it is serialised.
struct Port {
    uint32_t transport;
    uint32_t sensorType;
    uint16_t port;
};

// Every stream kind's RTSP port and the motion sensors' high-frequency port, by sensor type.
constexpr std::array<Port, protocol::kStreamKindCount + 1> portEntries() {
    std::array<Port, protocol::kStreamKindCount + 1> ports{};
    ports[0] = {protocol::kTransportHighfreq, static_cast<uint32_t>(protocol::kSensorTypeAccel),
                static_cast<uint16_t>(protocol::kHighfreqPort)};
    for (size_t i = 0; i < protocol::kStreamKinds.size(); ++i) {
        const protocol::StreamKindRow& row = protocol::kStreamKinds[i];
        ports[i + 1] = {protocol::kTransportRtsp, static_cast<uint32_t>(row.sensorType), row.port};
    }
    // In sensor type order, as clients have always received them.
    for (size_t i = 1; i < ports.size(); ++i) {
        for (size_t j = i; j > 0 && ports[j - 1].sensorType > ports[j].sensorType; --j) {
            const Port held = ports[j];
            ports[j] = ports[j - 1];
            ports[j - 1] = held;
        }
    }
    return ports;
}

// Appends entries behind a table header while they fit into the buffer.
class TableWriter {
public:
    TableWriter(uint8_t* data, uint32_t capacity, uint32_t entrySize)
        : mData(data), mCapacity(capacity), mEntrySize(entrySize) {}

    // The end is computed in 64 bits so that count times entry size cannot wrap. A refused entry
    // leaves the count as it was, and since all entries share one size, every later one is refused
    // too.
    bool append(const uint8_t* entry) {
        const uint64_t end = kTableHeaderSize + static_cast<uint64_t>(mCount + 1) * mEntrySize;
        if (end > mCapacity) {
            return false;
        }
        std::memcpy(mData + kTableHeaderSize + mCount * mEntrySize, entry, mEntrySize);
        ++mCount;
        return true;
    }
    // Writes the header; the table's length.
    uint32_t finish() {
        // The header is written last, once the count is known; entry size and count are cut to 16
        // bits.
        put16(mData + protocol::kTableEntrySizeOffset, static_cast<uint16_t>(mEntrySize));
        put16(mData + protocol::kTableEntryCountOffset, static_cast<uint16_t>(mCount));
        // Bytes used: the header plus count × entry size.
        return kTableHeaderSize + mCount * mEntrySize;
    }

private:
    uint8_t* mData;
    uint32_t mCapacity;
    uint32_t mEntrySize;
    uint32_t mCount = 0;
};

// Only the sensor-list query is guarded: an SDK error is logged and gives null.
std::shared_ptr<zv::SensorList> guardedSensorList(zv::Device& device) {
    try {
        return device.getSensorList();
    } catch (const zv::Error& e) {
        printSdkErrorLine(99, e);
        return nullptr;
    }
}

// The entries of one profile: the profile itself, then the extra infrared ones.
void appendProfile(TableWriter& table, int sensorType, int pid, const std::shared_ptr<zv::StreamProfile>& profile) {
    // Zeroed, so fields a profile does not set go out as 0.
    uint8_t entry[kProfileEntrySize] = {};
    put16(entry + protocol::kProfileSensorTypeOffset, static_cast<uint16_t>(sensorType));
    // IMU entries carry only range and rate; a profile that is neither accel nor gyro gives zeros.
    if (isImu(sensorType)) {
        uint32_t range = 0;
        uint32_t rate = 0;
        if (auto accel = profile->as<zv::AccelStreamProfile>()) {
            range = accel->fullScaleRange();
            rate = accel->sampleRate();
        } else if (auto gyro = profile->as<zv::GyroStreamProfile>()) {
            range = gyro->fullScaleRange();
            rate = gyro->sampleRate();
        }
        put16(entry + protocol::kProfileImuRangeOffset, static_cast<uint16_t>(range));
        put16(entry + protocol::kProfileImuRateOffset, static_cast<uint16_t>(rate));
        table.append(entry);
        return;
    }
    auto video = profile->as<zv::VideoStreamProfile>();
    // Non-video profiles and formats without a code are left out entirely.
    const uint32_t code = video ? StreamCapabilityTables::fourcc(video->format()) : 0;
    if (code == 0) {
        return;
    }
    put32(entry + protocol::kProfileWidthOffset, video->width());
    put32(entry + protocol::kProfileHeightOffset, video->height());
    put32(entry + protocol::kProfileFpsOffset, video->fps());
    put32(entry + protocol::kProfileCodeOffset, code);
    table.append(entry);
    // A Y8 infrared profile adds an MJPG entry with the same size and rate, and an RLE one when
    // the pid carries infrared RLE: up to three entries from one profile.
    if (isInfrared(sensorType) && video->format() == ZV_FMT_Y8) {
        put32(entry + protocol::kProfileCodeOffset, protocol::kFourccMjpg);
        table.append(entry);
        if (carriesInfraredRle(pid)) {
            put32(entry + protocol::kProfileCodeOffset, protocol::kFourccRle);
            table.append(entry);
        }
    }
}

}  // namespace

uint32_t StreamCapabilityTables::fourcc(ZVFormat format) {
    switch (format) {
        case ZV_FMT_MJPEG: return protocol::kFourccMjpg;
        case ZV_FMT_Y8: return protocol::kFourccY8;
        case ZV_FMT_Y10: return protocol::kFourccY10;
        case ZV_FMT_Y14: return protocol::kFourccY14;
        case ZV_FMT_RLE: return protocol::kFourccRle;
        default: return 0;
    }
}

void StreamCapabilityTables::profileList(zv::Device& device, uint8_t* data, uint32_t* length, uint32_t capacity) {
    std::shared_ptr<zv::SensorList> sensors = guardedSensorList(device);
    // With no sensor list or a buffer smaller than the header, nothing is written and *length is
    // untouched.
    if (!sensors || capacity < kTableHeaderSize) {
        return;
    }
    Log::outf("[%d] count = %d\n", 161, static_cast<int>(sensors->count()));
    // Not guarded: a device-info error propagates.
    const int pid = device.getDeviceInfo()->pid();
    TableWriter table(data, capacity, kProfileEntrySize);
    for (uint32_t i = 0; i < sensors->count(); ++i) {
        std::shared_ptr<zv::Sensor> sensor = sensors->getSensor(i);
        const int type = static_cast<int>(sensor->type());
        std::shared_ptr<zv::StreamProfileList> profiles = sensor->getStreamProfileList();
        Log::outf("[%d] Profiles->count() = %d\n", 168, static_cast<int>(profiles->count()));
        for (uint32_t j = 0; j < profiles->count(); ++j) {
            appendProfile(table, type, pid, profiles->getProfile(j));
        }
    }
    *length = table.finish();
}

void StreamCapabilityTables::portTable(zv::Device& device, uint8_t* data, uint32_t* length, uint32_t capacity) {
    Log::outf("[%d] cmd 4043 enter !\n", 177);
    // Built once; all entries have to fit or none are written.
    static constexpr auto kPorts = portEntries();
    // The sensor list is only queried as a check that the camera answers; its content is not used.
    if (!guardedSensorList(device) || capacity < kTableHeaderSize + kPorts.size() * kPortEntrySize) {
        return;
    }
    TableWriter table(data, capacity, kPortEntrySize);
    for (const Port& port : kPorts) {
        uint8_t entry[kPortEntrySize];
        put32(entry + protocol::kPortTransportOffset, port.transport);
        put32(entry + protocol::kPortSensorTypeOffset, port.sensorType);
        put16(entry + protocol::kPortPortOffset, port.port);
        table.append(entry);
    }
    *length = table.finish();
}

bool StreamCapabilityTables::readRawData(zv::Device& device, ZVPropertyID id, uint8_t* data, uint32_t* length,
                                         uint32_t capacity) {
    bool fits = true;
    auto onChunk = [data, length, capacity, &fits](ZVDataTranState state, ZVDataChunk* chunk) {
        // Only chunks that are being transferred and actually present are handled; other states
        // are ignored.
        if (state != ZV_DATA_TRAN_STAT_TRANSFERRING || chunk == nullptr) {
            return;
        }
        // Once any chunk reports a full size above capacity, the result stays false.
        fits = fits && chunk->fullDataSize <= capacity;
        *length = std::min(chunk->fullDataSize, capacity);
        if (chunk->data == nullptr || chunk->offset >= capacity) {
            return;
        }
        // A chunk is clipped at capacity: offset 4000, size 200, capacity 4096 copies 96 bytes.
        const uint32_t count = std::min(chunk->size, capacity - chunk->offset);
        std::memcpy(data + chunk->offset, chunk->data, count);
    };
    try {
        device.getRawData(id, onChunk, false);
    } catch (const zv::Error& e) {
        // The error is logged and not rethrown; the result then covers only the chunks seen before
        // it.
        printSdkErrorLine(211, e);
    }
    return fits;
}
