// One sensor of the simulated camera: its profile list and the frame delivery of a started stream.
#include "sim/SimSensor.h"

#include "sim/ErrorThrower.h"

namespace zv::sim {

namespace {

// Converts by numeric value, so each sensor type becomes the stream type with the same number.
ZVStreamType streamTypeOf(ZVSensorType type) { return static_cast<ZVStreamType>(type); }

// Video profiles come first, in the order the description lists them, followed by the IMU
// profiles. An IMU entry becomes an accel profile only on the accel sensor and a gyro profile on
// any other sensor.
std::shared_ptr<StreamProfileList> buildProfiles(const SensorDesc& desc) {
    std::vector<std::shared_ptr<StreamProfile>> list;
    for (const auto& v : desc.video) {
        list.push_back(std::make_shared<VideoStreamProfile>(streamTypeOf(desc.type), v.format, v.width, v.height, v.fps));
    }
    for (const auto& i : desc.imu) {
        if (desc.type == ZV_SENSOR_ACCEL) {
            list.push_back(std::make_shared<AccelStreamProfile>(i.fullScaleRange, i.sampleRate));
        } else {
            list.push_back(std::make_shared<GyroStreamProfile>(i.fullScaleRange, i.sampleRate));
        }
    }
    return std::make_shared<StreamProfileList>(std::move(list));
}

}  // namespace

// Profiles are built from the member desc_, because the parameter has already been moved from.
// This works only because desc_ is declared before profiles_.
SimSensor::SimSensor(SensorDesc desc, std::shared_ptr<CameraStatus> status)
    : desc_(std::move(desc)), status_(std::move(status)), profiles_(buildProfiles(desc_)) {}

// Stopping here ends frame delivery before the sensor's members are destroyed.
SimSensor::~SimSensor() { stop(); }

void SimSensor::requireAttached(const std::string& function) const {
    if (!status_->attached) {
        ErrorThrower::disconnected(function);
    }
}

// A null or non-video profile skips the loop and gets the same invalid-profile error as an
// unmatched one. All four fields must match. For example, Y8 1280x800 at 30 fps matches on a
// kestro side-IR sensor, but the same size at 15 fps does not.
VideoProfileDesc SimSensor::matchProfile(const std::shared_ptr<StreamProfile>& profile) const {
    auto video = profile ? profile->as<VideoStreamProfile>() : nullptr;
    if (video) {
        for (const auto& v : desc_.video) {
            if (v.format == video->format() && v.width == video->width() && v.height == video->height() &&
                v.fps == video->fps()) {
                return v;
            }
        }
    }
    ErrorThrower::invalid("Sensor::start", "profile", "profile not offered by this sensor");
}

// The IMU, profile and callback checks run before the lock is taken, so an IMU sensor given a bad
// profile reports unsupported, not invalid. The attached and already-started checks run under the
// mutex, so two concurrent starts cannot both create a streamer.
void SimSensor::start(const std::shared_ptr<StreamProfile>& profile, FrameCallback callback) {
    if (desc_.type == ZV_SENSOR_ACCEL || desc_.type == ZV_SENSOR_GYRO) {
        ErrorThrower::unsupported("Sensor::start", "imu sensor");
    }
    const VideoProfileDesc desc = matchProfile(profile);
    if (!callback) {
        ErrorThrower::invalid("Sensor::start", "callback", "empty frame callback");
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (!status_->attached) {
        ErrorThrower::disconnected("Sensor::start");
    }
    if (streamer_) {
        ErrorThrower::raise("Sensor::start", "", "sensor already started", ZV_EXCEPTION_TYPE_WRONG_API_CALL_SEQUENCE);
    }
    streamer_ = std::make_unique<FrameStreamer>(desc_.type, desc, status_, std::move(callback));
}

// The streamer is taken out under the lock, so a repeated or concurrent stop finds the member
// empty and does nothing.
void SimSensor::stop() {
    std::unique_ptr<FrameStreamer> streamer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        streamer = std::move(streamer_);
    }
    // Joined outside the lock so a callback that touches this sensor cannot deadlock the stop.
    if (streamer) {
        streamer->stop();
    }
}

}  // namespace zv::sim
