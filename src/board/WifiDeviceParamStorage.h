// Board parameters (bar code, MAC, calibration data, test flags) at fixed offsets of the e2p file.
#pragma once

// Parameter indices.
constexpr int kParamBarcode = 0;            // 128 bytes of text
constexpr int kParamWifiCalibration = 1;    // 6 bytes; calibrated when any is non-zero
constexpr int kParamAgingFlag = 2;          // 32-bit
constexpr int kParamDeviceFunctionFlag = 3; // 32-bit
constexpr int kParamCouplingFlag = 4;       // 32-bit
constexpr int kParamMac = 5;                // 6 raw bytes
constexpr int kParamFactoryResetFlag = 7;   // 32-bit

// The byte offset of a parameter index in the file, or -22 for an invalid index.
int ZVWifiDeviceParamOffset(int index);
// Writes length bytes of data at the index's offset of the overlay copy and syncs it; 0 or -1.
// The file must already exist; it is never created.
int writeWifiDeviceParam(int index, const char* data, int length);
// Reads up to length bytes from the index's offset into buffer; 0 or -1.
int readWifiDeviceParam(int index, char* buffer, unsigned long length);
