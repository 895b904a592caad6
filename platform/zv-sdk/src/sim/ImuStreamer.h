// Delivers IMU blocks to the device's IMU callback on its own thread at the IMU sample rate.
//
// One block per sample, 48 bytes, little-endian:
//   0  uint8   record type 1 (IMU)
//   1  uint8   0
//   2  uint8   16
//   3  uint8   1
//   4  uint32  sample sequence number (from 0 at registration)
//   8  uint32  0x4321
//   12 uint64  sample time in microseconds since the camera enumerated
//   20 float32 acceleration x, y, z in m/s^2 (gravity along -y plus a slow sway)
//   32 float32 angular rate x, y, z in rad/s
//   44 float32 IMU temperature in degrees Celsius
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "sim/CameraStatus.h"
#include "zv/Device.hpp"

namespace zv::sim {

class ImuStreamer {
public:
    static constexpr uint32_t kSampleRateHz = 100;
    static constexpr uint32_t kBlockSize = 48;

    explicit ImuStreamer(std::shared_ptr<CameraStatus> status);
    // Stops and joins the thread.
    ~ImuStreamer();
    ImuStreamer(const ImuStreamer&) = delete;
    ImuStreamer& operator=(const ImuStreamer&) = delete;

    // Replaces the callback (empty stops delivery). Once this returns the old callback is not running
    // and will not be called again, unless this is called from inside it.
    void setCallback(ImuDataCallback callback);
    void stop();

private:
    void run();
    void fillBlock(uint8_t* block, uint32_t sequence) const;

    std::shared_ptr<CameraStatus> status_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;       // guarded by mutex_
    ImuDataCallback callback_;    // guarded by callMutex_
    std::mutex callMutex_;        // held while the callback runs
    std::thread thread_;
    std::thread::id workerId_;  // set once at construction; read without a lock
};

}  // namespace zv::sim
