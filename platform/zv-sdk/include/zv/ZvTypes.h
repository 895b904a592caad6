// Plain values and records of the camera SDK: sensor types, formats, property ids and range records.
#pragma once

#include <cstdint>

// Sensor types from 1 to 7 share their numbers with the matching ZVStreamType values, while 0 is
// the unknown sensor but the generic video stream.
enum ZVSensorType : int32_t {
    ZV_SENSOR_UNKNOWN = 0,
    ZV_SENSOR_IR = 1,
    ZV_SENSOR_COLOR = 2,
    ZV_SENSOR_DEPTH = 3,
    ZV_SENSOR_ACCEL = 4,
    ZV_SENSOR_GYRO = 5,
    ZV_SENSOR_IR_LEFT = 6,
    ZV_SENSOR_IR_RIGHT = 7,
};

enum ZVStreamType : int32_t {
    ZV_STREAM_UNKNOWN = -1,
    ZV_STREAM_VIDEO = 0,
    ZV_STREAM_IR = 1,
    ZV_STREAM_COLOR = 2,
    ZV_STREAM_DEPTH = 3,
    ZV_STREAM_ACCEL = 4,
    ZV_STREAM_GYRO = 5,
    ZV_STREAM_IR_LEFT = 6,
    ZV_STREAM_IR_RIGHT = 7,
};

// ZV_FMT_ACCEL and ZV_FMT_GYRO are the formats that AccelStreamProfile and GyroStreamProfile
// always carry.
enum ZVFormat : int32_t {
    ZV_FMT_UNKNOWN = -1,
    ZV_FMT_YUYV = 0,
    ZV_FMT_MJPEG = 5,
    ZV_FMT_H264 = 6,
    ZV_FMT_Y16 = 8,
    ZV_FMT_Y8 = 9,
    ZV_FMT_Y10 = 10,
    ZV_FMT_ACCEL = 19,
    ZV_FMT_GYRO = 20,
    ZV_FMT_RLE = 21,
    ZV_FMT_Y14 = 24,
};

// Read and write are bits, so READ_WRITE is READ | WRITE (1 | 2 = 3).
enum ZVPermissionType : int32_t {
    ZV_PERMISSION_DENY = 0,
    ZV_PERMISSION_READ = 1,
    ZV_PERMISSION_WRITE = 2,
    ZV_PERMISSION_READ_WRITE = 3,
};

enum ZVExceptionType : int32_t {
    ZV_EXCEPTION_TYPE_UNKNOWN = 0,
    ZV_EXCEPTION_TYPE_CAMERA_DISCONNECTED = 1,
    ZV_EXCEPTION_TYPE_PLATFORM = 2,
    ZV_EXCEPTION_TYPE_INVALID_VALUE = 3,
    ZV_EXCEPTION_TYPE_WRONG_API_CALL_SEQUENCE = 4,
    ZV_EXCEPTION_TYPE_NOT_IMPLEMENTED = 5,
    ZV_EXCEPTION_TYPE_IO = 6,
    ZV_EXCEPTION_TYPE_MEMORY = 7,
    ZV_EXCEPTION_TYPE_UNSUPPORTED_OPERATION = 8,
    ZV_EXCEPTION_TYPE_DEVICE_BUSY = 9,
};

// Property ids are plain 32-bit numbers; the named ones are those the program refers to by name.
enum ZVPropertyID : int32_t {
    ZV_PROP_LASER_BOOL = 3,
    ZV_PROP_DEPTH_MIRROR_BOOL = 18,
    ZV_PROP_HEARTBEAT_BOOL = 89,
    ZV_PROP_COLOR_AUTO_EXPOSURE_BOOL = 112,
    ZV_PROP_IR_LEFT_LIGHT_TYPE_INT = 197,
    ZV_PROP_IR_RIGHT_LIGHT_TYPE_INT = 198,
    ZV_PROP_FRAME_RATE_INT = 207,
    ZV_STRUCT_DEVICE_IDENTITY = 1000,
    ZV_STRUCT_CURRENT_DEPTH_ALG_MODE = 1043,
    ZV_RAW_DATA_STREAM_PROFILE_LIST = 4033,
    ZV_RAW_DATA_STREAM_PORT_TABLE = 4043,
    ZV_PROP_WIFI_RESTART_STREAM_SERVER = 6000,
};

enum ZVDataTranState : int32_t {
    ZV_DATA_TRAN_STAT_TRANSFERRING = 0,
    ZV_DATA_TRAN_STAT_DONE = 1,
    ZV_DATA_TRAN_STAT_FAILED = 2,
};

enum ZVConnectionType : int32_t {
    ZV_CONNECTION_USB2 = 2,
    ZV_CONNECTION_USB3 = 3,
};

// DONE is 0 and FAILED is negative here, unlike ZVDataTranState, where 0 means transferring.
enum ZVUpgradeState : int32_t {
    ZV_UPGRADE_STAT_DONE = 0,
    ZV_UPGRADE_STAT_IN_PROGRESS = 1,
    ZV_UPGRADE_STAT_FAILED = -1,
};

#pragma pack(push, 1)

// One piece of a chunked raw-data transfer.
struct ZVDataChunk {
    // offset places this chunk's bytes within the whole transfer of fullDataSize bytes; e.g. a
    // 1300-byte transfer in chunks of 512 arrives at offsets 0, 512 and 1024, the last chunk 276
    // bytes.
    uint8_t* data;
    uint32_t size;
    uint32_t offset;
    uint32_t fullDataSize;
};

// Range records are packed, so field order is the byte layout: cur, max, min, step, def, with max
// before min.
struct ZVBoolPropertyRange {
    uint8_t cur;
    uint8_t max;
    uint8_t min;
    uint8_t step;
    uint8_t def;
};

struct ZVIntPropertyRange {
    int32_t cur;
    int32_t max;
    int32_t min;
    int32_t step;
    int32_t def;
};

struct ZVFloatPropertyRange {
    float cur;
    float max;
    float min;
    float step;
    float def;
};

// Depth work mode as the camera reports it: a checksum, then the mode's name.
struct ZVDepthWorkMode {
    uint8_t checksum[16];
    char name[32];
};

// Four floats plus two int16_t make 20 bytes per intrinsic.
struct ZVCameraIntrinsic {
    float fx;
    float fy;
    float cx;
    float cy;
    int16_t width;
    int16_t height;
};

struct ZVCameraDistortion {
    float k1, k2, k3, k4, k5, k6;
    float p1, p2;
};

struct ZVD2CTransform {
    float rot[9];
    float trans[3];
};

// One calibration record of the camera parameter list (153 bytes).
struct ZVCameraParam {
    // The packed sizes add up to 153: two intrinsics of 20, two distortions of 8 floats (32 each),
    // the transform of 12 floats (48) and one byte, i.e. 40 + 64 + 48 + 1.
    ZVCameraIntrinsic depthIntrinsic;
    ZVCameraIntrinsic rgbIntrinsic;
    ZVCameraDistortion depthDistortion;
    ZVCameraDistortion rgbDistortion;
    ZVD2CTransform transform;
    uint8_t isMirrored;
};

#pragma pack(pop)

// Compile-time checks that packing gives these sizes, so a field change that alters a layout fails
// to build.
static_assert(sizeof(ZVBoolPropertyRange) == 5);
static_assert(sizeof(ZVIntPropertyRange) == 20);
static_assert(sizeof(ZVFloatPropertyRange) == 20);
static_assert(sizeof(ZVDepthWorkMode) == 48);
static_assert(sizeof(ZVCameraParam) == 153);
