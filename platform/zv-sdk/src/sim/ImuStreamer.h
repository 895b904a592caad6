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
    // No callback runs once this returns (when called from the IMU callback itself, none runs after
    // the current one; the thread is then left to finish on its own state).
    void stop();

private:
    // Everything the thread touches, so it outlives this object when stopped from its own callback.
    struct Shared {
        std::shared_ptr<CameraStatus> status;
        std::mutex mutex;
        std::condition_variable wake;
        bool stopping = false;     // guarded by mutex
        ImuDataCallback callback;  // guarded by callMutex
        std::mutex callMutex;      // held while the callback runs
    };

    static void run(std::shared_ptr<Shared> shared);
    static void fillBlock(const CameraStatus& status, uint8_t* block, uint32_t sequence);

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
    std::thread::id workerId_;  // set once at construction; read without a lock
};

}  // namespace zv::sim
