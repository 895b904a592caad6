// The device parameter record: assembling and storing it, the e2p repair and the small helpers.
#include "board/ZVWifiDeviceParam.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "board_io/BoardRoot.h"
#include "board_io/ShellRunner.h"
#include "board/WifiDeviceParamStorage.h"
#include "common/Log.h"

namespace {

constexpr const char* kVersionFile = "/etc/firmware_version";
constexpr const char* kDefaultVersion = "v0.0.0_00000000";
constexpr size_t kDefaultVersionCopy = 20;
// The first output line of hexdump for a file whose first 16 bytes are all 0xFF. CheckE2pFile
// compares only this prefix, which fits in its 50-byte buffer.
constexpr const char* kErasedHexdump = "0000000 ffff ffff ffff ffff ffff ffff ffff ffff";
// Also the count of Wi-Fi calibration bytes scanned by firstCalibrationByte.
constexpr int kMacBytes = 6;

// Copies at most 20 bytes of the 15-character default, and strncpy pads the rest with zeros. The
// last copied byte is always forced to NUL, so a small buffer gets a cut default: destSize 8
// copies "v0.0.0_0" and then ends it as "v0.0.0_". getFirmwareVersion rejects destSize 0 before
// calling this.
void copyDefaultVersion(char* dest, size_t destSize) {
    size_t n = destSize < kDefaultVersionCopy ? destSize : kDefaultVersionCopy;
    strncpy(dest, kDefaultVersion, n);
    dest[n - 1] = '\0';
}

// Reads the next whitespace-separated word into dest (cut to destSize - 1 characters);
// false at the end of the file.
bool readWord(FILE* file, char* dest, size_t destSize) {
    int c = fgetc(file);
    while (c != EOF && isspace(c)) {
        c = fgetc(file);
    }
    if (c == EOF) {
        return false;
    }
    // Characters past destSize - 1 are read and dropped, so the next call starts at the following
    // word. With destSize 4, the word "v1.2.3" gives "v1.".
    size_t length = 0;
    for (; c != EOF && !isspace(c); c = fgetc(file)) {
        if (length + 1 < destSize) {
            dest[length++] = static_cast<char>(c);
        }
    }
    dest[length] = '\0';
    return true;
}

// Digits map to 0-9. Other characters are upper-cased and have 55 subtracted, so in ASCII 'b'
// becomes 'B' (66) and then 11.
int hexValue(char c) {
    if (isdigit(static_cast<unsigned char>(c))) {
        return c - '0';
    }
    return toupper(static_cast<unsigned char>(c)) - 55;
}

// The value starts at zero, and the read's status is not checked.
int32_t readFlag(int index) {
    int32_t value = 0;
    readWifiDeviceParam(index, reinterpret_cast<char*>(&value), sizeof(value));
    return value;
}

// Writes the four bytes of the int in the machine's own byte order.
void writeFlag(int index, int32_t value) {
    writeWifiDeviceParam(index, reinterpret_cast<const char*>(&value), sizeof(value));
}

// Index of the first non-zero calibration byte, or 6 when the chip was never calibrated.
int firstCalibrationByte() {
    // Example: stored bytes 00 00 3a 00 00 00 give 2, and all six zero give 6.
    char calibration[kMacBytes] = {};
    readWifiDeviceParam(kParamWifiCalibration, calibration, sizeof(calibration));
    int i = 0;
    while (i < kMacBytes && calibration[i] == 0) {
        ++i;
    }
    return i;
}

// Logs the record just received by setWifiDeviceParamRecord, before any of it is stored.
void logRecord(const ZVWifiDeviceParam& param) {
    // Text fields may fill their whole array without a terminator.
    Log::outf("[%d] pParam->barcode = %.*s\n", 1541, static_cast<int>(sizeof(param.barcode)), param.barcode);
    Log::outf("[%d] pParam->wifiCorrectionFlag = %d\n", 1542, param.wifiCorrectionFlag);
    Log::outf("[%d] pParam->agingFlag = %d\n", 1543, param.agingFlag);
    Log::outf("[%d] pParam->deviceFunctionFlag = %d\n", 1544, param.deviceFunctionFlag);
    Log::outf("[%d] pParam->couplingFlag = %d\n", 1545, param.couplingFlag);
    Log::outf("[%d] pParam->mac = %.*s\n", 1546, static_cast<int>(sizeof(param.mac)), param.mac);
    Log::outf("[%d] pParam->firmwareVersion = %.*s\n", 1547, static_cast<int>(sizeof(param.firmwareVersion)),
              param.firmwareVersion);
    Log::outf("[%d] pParam->factoryResetFlag = %d\n", 1548, param.factoryResetFlag);
}

}  // namespace

// The record is zero-filled first, so reserved bytes and text padding go out as zeros. mac is then
// empty, which lets bytesToHexText's append start at offset 0. agingFlag is read from storage
// here, but setWifiDeviceParamRecord never writes it.
void getWifiDeviceParamRecord(uint8_t* buffer, uint32_t* length) {
    Log::outf("[%d] cmd 1054 enter get!\n", 1583);
    ZVWifiDeviceParam param;
    memset(&param, 0, sizeof(param));
    readWifiDeviceParam(kParamBarcode, param.barcode, sizeof(param.barcode));
    // Up to 128 bytes are read from the MAC offset, but only the first six are turned into text.
    // Example: 00 1a 2b 3c 4d 5e becomes "001a2b3c4d5e".
    char scratch[128] = {};
    readWifiDeviceParam(kParamMac, scratch, sizeof(scratch));
    bytesToHexText(param.mac, sizeof(param.mac), reinterpret_cast<const uint8_t*>(scratch), kMacBytes);
    getFirmwareVersion(param.firmwareVersion, sizeof(param.firmwareVersion));
    Log::outf("------->%s<-------\n", param.firmwareVersion);
    param.wifiCorrectionFlag = getWifiCorrectionFlag();
    param.agingFlag = readFlag(kParamAgingFlag);
    param.deviceFunctionFlag = readFlag(kParamDeviceFunctionFlag);
    param.couplingFlag = readFlag(kParamCouplingFlag);
    param.factoryResetFlag = readFlag(kParamFactoryResetFlag);
    memcpy(buffer, &param, sizeof(param));
    *length = sizeof(param);
}

// The e2p check runs before any write, so the values land in the restored file. The
// wifiCorrectionFlag and agingFlag fields of the incoming record are ignored.
void setWifiDeviceParamRecord(const uint8_t* buffer) {
    Log::outf("[%d] propertyId 1054 enter set!\n", 1530);
    CheckE2pFile();
    ZVWifiDeviceParam param;
    memcpy(&param, buffer, sizeof(param));
    logRecord(param);
    // Zeroed so that MAC text shorter than 12 digits leaves the remaining bytes zero. Upper- and
    // lower-case digits both convert.
    uint8_t mac[kMacBytes] = {};
    hexTextToBytes(mac, sizeof(mac), param.mac, 2 * kMacBytes);
    writeWifiDeviceParam(kParamBarcode, param.barcode, sizeof(param.barcode));
    writeFlag(kParamDeviceFunctionFlag, param.deviceFunctionFlag);
    writeFlag(kParamCouplingFlag, param.couplingFlag);
    writeWifiDeviceParam(kParamMac, reinterpret_cast<const char*>(mac), sizeof(mac));
    writeFlag(kParamFactoryResetFlag, param.factoryResetFlag);
}

// dest is not terminated here: copying at most n - 1 bytes leaves the caller's zeroed last byte in
// place. Example: n 50 and 200 bytes of output copy 49. When the capture fails, dest is left
// untouched.
void readCommandOutput(const char* command, char* dest, size_t n) {
    std::string output;
    if (board::ShellRunner::capture(command, output) < 0 || n == 0) {
        return;
    }
    size_t count = output.size() < n - 1 ? output.size() : n - 1;
    memcpy(dest, output.data(), count);
    Log::outf("%.*s\n", static_cast<int>(count), dest);
}

// Any output that differs from the erased pattern returns early, including an empty dest after a
// failed capture. The restore order is delete, copy from /dev/mtd3 with sync, then marker. The
// results of the three commands are not checked.
void CheckE2pFile(const char* markerCommand) {
    char hexdump[50] = {};
    readCommandOutput("hexdump /lib/firmware/e2p", hexdump, sizeof(hexdump));
    if (strncmp(hexdump, kErasedHexdump, strlen(kErasedHexdump)) != 0) {
        return;
    }
    Log::outf("[CheckE2pFile] ERROR -> /lib/firmware/e2p\n");
    board::ShellRunner::run("rm -f /lib/firmware/e2p");
    board::ShellRunner::run("dd if=/dev/mtd3 of=/lib/firmware/e2p && sync");
    board::ShellRunner::run(markerCommand);
}

void getFirmwareVersion(char* dest, size_t destSize) {
    if (dest == nullptr || destSize == 0) {
        return;
    }
    std::unique_ptr<FILE, int (*)(FILE*)> file(fopen(board::BoardRoot::path(kVersionFile).c_str(), "r"), fclose);
    if (!file) {
        copyDefaultVersion(dest, destSize);
        return;
    }
    // Each word overwrites dest, so the last word of the file remains. An empty file leaves dest
    // as it was.
    while (readWord(file.get(), dest, destSize)) {
        Log::outf("[getFirmwareVersion]%s\n", dest);
    }
    // Closed here rather than by the owner: a failed close means the read cannot be trusted.
    if (fclose(file.release()) != 0) {
        copyDefaultVersion(dest, destSize);
    }
}

// 1 when firstCalibrationByte stopped before the end, meaning some byte is non-zero.
int getWifiCorrectionFlag() {
    int i = firstCalibrationByte();
    Log::outf("[getWifiCorrectionFlag] i = %d\n", i);
    return i != kMacBytes ? 1 : 0;
}

int readWifiCorrectionFlag() { return firstCalibrationByte() != kMacBytes ? 1 : 0; }

void hexTextToBytes(uint8_t* dest, size_t destSize, const char* src, int digits) {
    size_t out = 0;
    int i = 0;
    // Example: digits 3 and "abc" give 0x0a from 'a' alone, then 0xbc from "bc".
    if (digits % 2 != 0) {
        if (destSize == 0 || src[0] == '\0') {
            return;
        }
        dest[out++] = static_cast<uint8_t>(hexValue(src[0]));
        i = 1;
    }
    // The loop also stops once destSize bytes have been written or fewer than two digits remain.
    for (; i + 1 < digits && out < destSize; i += 2) {
        if (src[i] == '\0' || src[i + 1] == '\0') {
            break;  // short text: the remaining bytes stay as they are
        }
        // Unsigned so that characters outside 0-9a-f wrap the way they always have instead of shifting
        // a negative value.
        unsigned high = static_cast<unsigned>(hexValue(src[i]));
        unsigned low = static_cast<unsigned>(hexValue(src[i + 1]));
        dest[out++] = static_cast<uint8_t>((high << 4) | low);
    }
}

// Each step needs room for two digits plus the terminator snprintf writes. With an empty dest and
// destSize 12, only five bytes fit: at the sixth, 10 + 2 < 12 fails. destSize 13 takes all six.
void bytesToHexText(char* dest, size_t destSize, const uint8_t* src, int count) {
    size_t length = strnlen(dest, destSize);
    for (int i = 0; i < count && length + 2 < destSize; ++i) {
        snprintf(dest + length, destSize - length, "%02x", src[i]);
        length += 2;
    }
}
