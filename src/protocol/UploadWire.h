// The firmware upload's packets on the control channel (raw data 4039, opcodes 20 to 22).
#pragma once

#include <cstddef>
#include <cstdint>

namespace protocol {

constexpr uint32_t kUploadRawDataId = 4039;
// A chunk packet: header, raw-data id, byte offset (16 bytes), then the data.
constexpr size_t kChunkHeadBytes = 16;
// A full packet carries 8,152 data bytes; while more than kLastPacketLimit bytes are missing the
// next packet is a full one, else it carries all of them.
constexpr size_t kFullPacketBytes = 8168;
constexpr uint32_t kLastPacketLimit = 8167;

}  // namespace protocol
