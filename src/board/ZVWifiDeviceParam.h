// The box's device parameter record (identity, MAC, production flags, firmware version) and its helpers.
#pragma once

#include <cstddef>
#include <cstdint>

// Wire and storage layout of the record exchanged as structured property 1054; little-endian,
// text fields NUL-padded (barcode may fill all 128 bytes without a terminator).
struct ZVWifiDeviceParam {
    char barcode[128];
    int32_t wifiCorrectionFlag;  // computed from the calibration bytes, never stored
    int32_t agingFlag;           // written only by the aging test
    int32_t deviceFunctionFlag;
    int32_t couplingFlag;
    char mac[128];  // 12 lowercase hex digits, no separators
    char firmwareVersion[128];
    int32_t factoryResetFlag;
    uint8_t reserved[64];
};
static_assert(sizeof(ZVWifiDeviceParam) == 468, "the record is 468 bytes on the wire");

constexpr uint32_t kWifiDeviceParamRecordSize = sizeof(ZVWifiDeviceParam);

// Assembles the record from the parameter file and the version file; writes 468 bytes to
// buffer (at least that large) and sets *length to 468. Runs on control-client threads.
void getWifiDeviceParamRecord(uint8_t* buffer, uint32_t* length);

// Stores a whole 468-byte record read from buffer (at least that large): barcode, the two
// flags, the MAC and the factory-reset flag. Repairs an erased parameter file first.
void setWifiDeviceParamRecord(const uint8_t* buffer);

// Runs a shell command and copies up to n - 1 bytes of its output into dest (zeroed by the
// caller), echoing what it read.
void readCommandOutput(const char* command, char* dest, size_t n);

// Shell command that leaves the marker after a repair triggered by a record set.
constexpr const char* kE2pRecoverMacCommand = "touch /mnt/mtdblock6/E2pRecoverMac && sync";
// Shell command that leaves the marker after a repair triggered by the aging test.
constexpr const char* kE2pRecoverAgingCommand = "touch /mnt/mtdblock6/E2pRecoverAging && sync";

// Restores /lib/firmware/e2p from the factory partition when its first 16 bytes are erased
// (all 0xFF), then runs markerCommand.
void CheckE2pFile(const char* markerCommand = kE2pRecoverMacCommand);

// Copies the board firmware version (the last word of /etc/firmware_version, or
// "v0.0.0_00000000") into dest, NUL-terminated and bounded by destSize (at least 20).
void getFirmwareVersion(char* dest, size_t destSize);

// 1 when any of the six Wi-Fi calibration bytes is non-zero, else 0; logs the position found.
int getWifiCorrectionFlag();
// The same check without the log line (aging test).
int readWifiCorrectionFlag();

// Converts `digits` hex characters of src into bytes (an odd count makes the first digit a
// byte of its own); writes at most destSize bytes and stops at the end of src.
void hexTextToBytes(uint8_t* dest, size_t destSize, const char* src, int digits);

// Appends two lowercase hex digits per byte of src to the NUL-terminated text in dest,
// never beyond destSize bytes including the terminator.
void bytesToHexText(char* dest, size_t destSize, const uint8_t* src, int count);
