// Delivers IMU blocks to the device's IMU callback on its own thread at the IMU sample rate.
#include "sim/ImuStreamer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

#include "sim/ThreadName.h"

namespace zv::sim {

namespace {

template <typename T>
void put(uint8_t* at, T value) {
    std::memcpy(at, &value, sizeof(T));  // the simulator runs on little-endian hosts, as the camera does
}

}  // namespace

ImuStreamer::ImuStreamer(std::shared_ptr<CameraStatus> status) : status_(std::move(status)) {
    thread_ = std::thread(&ImuStreamer::run, this);
    workerId_ = thread_.get_id();
}

ImuStreamer::~ImuStreamer() { stop(); }

void ImuStreamer::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();
        } else {
            thread_.join();
        }
    }
}

void ImuStreamer::setCallback(ImuDataCallback callback) {
    if (workerId_ == std::this_thread::get_id()) {
        callback_ = std::move(callback);  // inside the callback: callMutex_ is already ours
        return;
    }
    std::lock_guard<std::mutex> lock(callMutex_);
    callback_ = std::move(callback);
}

void ImuStreamer::fillBlock(uint8_t* block, uint32_t sequence) const {
    const uint64_t micros = status_->nowMs() * 1000;
    const double t = static_cast<double>(sequence) / kSampleRateHz;
    std::memset(block, 0, kBlockSize);
    block[0] = 1;
    block[2] = 16;
    block[3] = 1;
    put<uint32_t>(block + 4, sequence);
    put<uint32_t>(block + 8, 0x4321);
    put<uint64_t>(block + 12, micros);
    put<float>(block + 20, static_cast<float>(0.3 * std::sin(t)));
    put<float>(block + 24, static_cast<float>(-9.81 + 0.05 * std::cos(3 * t)));
    put<float>(block + 28, static_cast<float>(0.2 * std::cos(t)));
    put<float>(block + 32, static_cast<float>(0.1 * std::cos(t)));
    put<float>(block + 36, static_cast<float>(0.05 * std::sin(2 * t)));
    put<float>(block + 40, 0.0f);
    put<float>(block + 44, 36.5f);
}

void ImuStreamer::run() {
    ThreadName::set("imu");
    const auto period = std::chrono::microseconds(1'000'000 / kSampleRateHz);
    auto next = std::chrono::steady_clock::now();
    uint8_t block[kBlockSize];
    for (uint32_t sequence = 0;; ++sequence) {
        next += period;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (wake_.wait_until(lock, next, [this] { return stopping_; })) {
                return;
            }
        }
        next = std::max(next, std::chrono::steady_clock::now());
        fillBlock(block, sequence);
        std::lock_guard<std::mutex> call(callMutex_);
        // A copy, so that a callback replacing itself does not destroy the function it runs in.
        const ImuDataCallback callback = callback_;
        if (!callback) {
            continue;
        }
        try {
            callback(block, kBlockSize);
        } catch (...) {
            std::fprintf(stderr, "zvsim: IMU callback threw\n");
        }
    }
}

}  // namespace zv::sim
