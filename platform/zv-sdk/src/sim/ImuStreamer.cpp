// Delivers IMU blocks to the device's IMU callback on its own thread at the IMU sample rate.
#include "sim/ImuStreamer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

#include "sim/ThreadName.h"

namespace zv::sim {

namespace {

// Copies the value's bytes in host order into a possibly unaligned position.
template <typename T>
void put(uint8_t* at, T value) {
    std::memcpy(at, &value, sizeof(T));  // the simulator runs on little-endian hosts, as the camera does
}

}  // namespace

// The worker id is recorded right after the thread starts, so setCallback can recognise calls made
// from inside the callback.
ImuStreamer::ImuStreamer(std::shared_ptr<CameraStatus> status) : shared_(std::make_shared<Shared>()) {
    shared_->status = std::move(status);
    thread_ = std::thread(&ImuStreamer::run, shared_);
    workerId_ = thread_.get_id();
}

ImuStreamer::~ImuStreamer() { stop(); }

// A repeated stop finds the thread not joinable and only re-sets the flag.
void ImuStreamer::stop() {
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->stopping = true;
    }
    shared_->wake.notify_all();
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();
        } else {
            thread_.join();
        }
    }
}

// The worker holds callMutex while the callback runs, so locking it again from there would
// deadlock. run calls a copy, so replacing the callback here does not destroy the running one.
void ImuStreamer::setCallback(ImuDataCallback callback) {
    if (workerId_ == std::this_thread::get_id()) {
        shared_->callback = std::move(callback);  // inside the callback: callMutex is already ours
        return;
    }
    std::lock_guard<std::mutex> lock(shared_->callMutex);
    shared_->callback = std::move(callback);
}

void ImuStreamer::fillBlock(const CameraStatus& status, uint8_t* block, uint32_t sequence) {
    // nowMs has millisecond resolution, so timestamps are multiples of 1000 µs.
    const uint64_t micros = status.nowMs() * 1000;
    // Motion follows the sequence, not the clock: sequence 250 gives t = 2.5 s.
    const double t = static_cast<double>(sequence) / kSampleRateHz;
    // Zeroing leaves byte 1 at 0. The fields below overwrite everything else.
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

void ImuStreamer::run(std::shared_ptr<Shared> shared) {
    ThreadName::set("imu");
    // 1,000,000 / 100 gives a 10,000 µs period.
    const auto period = std::chrono::microseconds(1'000'000 / kSampleRateHz);
    auto next = std::chrono::steady_clock::now();
    // One buffer is reused for every sample and overwritten before each call.
    uint8_t block[kBlockSize];
    for (uint32_t sequence = 0;; ++sequence) {
        next += period;
        {
            std::unique_lock<std::mutex> lock(shared->mutex);
            if (shared->wake.wait_until(lock, next, [&] { return shared->stopping; })) {
                return;
            }
        }
        // After a late wakeup the next deadline restarts from now, so missed samples are skipped
        // rather than delivered in a burst.
        next = std::max(next, std::chrono::steady_clock::now());
        fillBlock(*shared->status, block, sequence);
        // callMutex is held across the whole call. That makes setCallback from another thread wait
        // for the current call, which gives the guarantee in its header comment.
        std::lock_guard<std::mutex> call(shared->callMutex);
        // A copy, so that a callback replacing itself does not destroy the function it runs in.
        const ImuDataCallback callback = shared->callback;
        // With no callback the sample is dropped, but the sequence still advances.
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
