// One enumeration of a simulated camera: identity, sensors, properties, pass-through, IMU, upgrade.
#include "sim/SimCamera.h"

#include <algorithm>
#include <cstring>

#include "sim/ErrorThrower.h"
#include "sim/FirmwareImage.h"
#include "sim/SimBus.h"

namespace zv::sim {

namespace {

// Copies at most width-1 bytes, so a long text is cut and the field's last byte keeps its prior
// value (zero in identityRecord). The caller must make sure at+width fits in out.
void putText(std::vector<uint8_t>& out, size_t at, size_t width, const std::string& text) {
    std::memcpy(out.data() + at, text.data(), std::min(text.size(), width - 1));
}

void fill(ZVCameraIntrinsic& in, float fx, float fy, int16_t w, int16_t h) {
    in.fx = fx;
    in.fy = fy;
    in.cx = w / 2.0f + 1.7f;
    in.cy = h / 2.0f - 0.9f;
    in.width = w;
    in.height = h;
}

}  // namespace

// Each sensor shares status_ with the camera, so detaching and frame-rate changes reach every
// sensor. Bootloader models get sensors but an empty property store.
SimCamera::SimCamera(SimModel model, std::string firmware)
    : model_(std::move(model)), firmware_(std::move(firmware)), status_(std::make_shared<CameraStatus>()),
      depthMode_(model_.currentDepthMode) {
    for (const auto& desc : model_.sensors) {
        sensors_.push_back(std::make_shared<SimSensor>(desc, status_));
    }
    if (!model_.bootMode) {
        properties_.loadCameraDefaults();
        properties_.defineRecord(kIdentityId, identityRecord(), ZV_PERMISSION_READ);
        properties_.defineRecord(kDepthModeId, {}, ZV_PERMISSION_READ_WRITE);
    }
}

// Marks the camera detached first, which wakes an upgrade waiting in waitUpgrade, then stops all
// streams.
SimCamera::~SimCamera() {
    markDetached();
    haltStreams();
}

std::shared_ptr<DeviceInfo> SimCamera::info() const {
    return std::make_shared<DeviceInfo>(model_.name, model_.pid, model_.vid, model_.serial, firmware_, "USB3.0");
}

// Returns the first sensor of that type, or null.
std::shared_ptr<SimSensor> SimCamera::sensor(ZVSensorType type) const {
    for (const auto& s : sensors_) {
        if (s->type() == type) {
            return s;
        }
    }
    return nullptr;
}

void SimCamera::requireAttached(const std::string& function) const {
    if (!status_->attached) {
        ErrorThrower::disconnected(function);
    }
}

// The flag is set under mutex_, so the predicate in waitUpgrade cannot miss it; waiters are
// notified after unlocking.
void SimCamera::markDetached() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        status_->attached = false;
    }
    departed_.notify_all();
}

// The IMU streamer is moved out under the lock and stopped outside it.
void SimCamera::haltStreams() {
    for (const auto& s : sensors_) {
        s->stop();
    }
    std::shared_ptr<ImuStreamer> imu;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        imu = std::move(imu_);
    }
    if (imu) {
        imu->stop();
    }
}

// On normal cameras, ids 197 and 198 report as supported for any permission without being in the
// store.
bool SimCamera::isPropertySupported(int32_t id, ZVPermissionType permission) const {
    if (!model_.bootMode && (id == 197 || id == 198)) {
        return true;  // light types, reached through the light-type calls
    }
    return properties_.supports(id, permission);
}

int32_t SimCamera::getIntProperty(int32_t id) {
    return static_cast<int32_t>(properties_.get(id, PropertyStore::Kind::Int, "Device::getIntProperty"));
}

// set throws on a bad id, kind or value, so the mirrored IR frame rate changes only after a
// successful set.
void SimCamera::setIntProperty(int32_t id, int32_t value) {
    properties_.set(id, PropertyStore::Kind::Int, value, "Device::setIntProperty");
    if (id == kFrameRateId) {
        status_->irFrameRate = value;
    }
}

// For the depth-mode id the stored record is empty and is read only to check permission. The bytes
// returned are the live mode followed by four zero bytes.
std::vector<uint8_t> SimCamera::structuredData(int32_t id) {
    if (id != kDepthModeId) {
        return properties_.record(id, "Device::getStructuredData");
    }
    properties_.record(id, "Device::getStructuredData");  // permission check
    const ZVDepthWorkMode mode = currentDepthMode();
    std::vector<uint8_t> out(sizeof(mode) + 4, 0);  // the mode record followed by a 32-bit option code
    std::memcpy(out.data(), &mode, sizeof(mode));
    return out;
}

void SimCamera::setStructuredData(int32_t id, const uint8_t* data, uint32_t size) {
    if (id != kDepthModeId) {
        properties_.setRecord(id, data, size, "Device::setStructuredData");
        return;
    }
    // The name is read as 32 bytes at offset 16, so 48 bytes is the minimum. The 33rd byte of name
    // stays zero, keeping it terminated even when all 32 are used.
    if (data == nullptr || size < 48) {
        ErrorThrower::invalid("Device::setStructuredData", "propertyId=1043", "depth mode record too short");
    }
    char name[33] = {};
    std::memcpy(name, data + 16, 32);
    switchDepthMode(name);
}

std::string SimCamera::depthModeName() {
    std::lock_guard<std::mutex> lock(mutex_);
    return depthMode_;
}

// Derives a deterministic checksum from the name: xor-and-multiply over each byte, then sixteen
// linear-congruential steps, each contributing its top byte. The same name always gives the same
// record.
ZVDepthWorkMode SimCamera::currentDepthMode() {
    if (model_.depthModes.empty()) {
        ErrorThrower::unsupported("Device::getCurrentDepthWorkMode", "");
    }
    const std::string name = depthModeName();
    ZVDepthWorkMode mode{};
    uint32_t h = 2166136261u;
    for (char c : name) {
        h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    }
    for (int i = 0; i < 16; ++i) {
        h = h * 1103515245u + 12345u;
        mode.checksum[i] = static_cast<uint8_t>(h >> 24);
    }
    // The name is cut to leave a terminating zero in the zero-initialised record.
    std::memcpy(mode.name, name.data(), std::min<size_t>(name.size(), sizeof(mode.name) - 1));
    return mode;
}

// Throws unsupported when the model has no modes and invalid for an unknown name; only a valid
// name is stored, under the lock.
void SimCamera::switchDepthMode(const std::string& name) {
    if (model_.depthModes.empty()) {
        ErrorThrower::unsupported("Device::switchDepthWorkMode", name);
    }
    if (std::find(model_.depthModes.begin(), model_.depthModes.end(), name) == model_.depthModes.end()) {
        ErrorThrower::invalid("Device::switchDepthWorkMode", name, "unknown depth work mode");
    }
    std::lock_guard<std::mutex> lock(mutex_);
    depthMode_ = name;
}

// Forwards the packet first. A depth-mode write is mirrored only when the send returned 0, the
// packet has at least kNameAt+1 = 31 bytes, bytes 4 and 5 are 28 and 0, and the id at offset 8 is
// the depth-mode id.
int SimCamera::sendData(const uint8_t* data, uint32_t length) {
    const int rc = control_.send(data, length);
    // Header (8), property id (4), then 2 leading bytes and the mode record: name at record offset 16.
    constexpr uint32_t kNameAt = 12 + 2 + 16;
    if (rc != 0 || length < kNameAt + 1 || data[4] != 28 || data[5] != 0) {
        return rc;
    }
    uint32_t id = 0;
    std::memcpy(&id, data + 8, 4);
    if (id == static_cast<uint32_t>(kDepthModeId)) {
        // The name is bounded by 32 bytes and by the packet's end. Unknown names are silently
        // ignored here, unlike in switchDepthMode.
        const std::string name(reinterpret_cast<const char*>(data + kNameAt),
                               strnlen(reinterpret_cast<const char*>(data + kNameAt), std::min(32u, length - kNameAt)));
        std::lock_guard<std::mutex> lock(mutex_);
        if (std::find(model_.depthModes.begin(), model_.depthModes.end(), name) != model_.depthModes.end()) {
            depthMode_ = name;
        }
    }
    return rc;
}

// Sends 512-byte chunks with their offset and the total, then a done call with no data. For
// example, the 1536-byte blob arrives as three chunks at offsets 0, 512 and 1024; an empty buffer
// gets only the done call.
void SimCamera::rawData(int32_t id, const RawDataCallback& callback) {
    std::vector<uint8_t> bytes = rawBytes(id);
    constexpr uint32_t kChunk = 512;
    const auto total = static_cast<uint32_t>(bytes.size());
    for (uint32_t offset = 0; offset < total; offset += kChunk) {
        ZVDataChunk chunk{bytes.data() + offset, std::min(kChunk, total - offset), offset, total};
        callback(ZV_DATA_TRAN_STAT_TRANSFERRING, &chunk);
    }
    ZVDataChunk done{nullptr, 0, total, total};
    callback(ZV_DATA_TRAN_STAT_DONE, &done);
}

// Only ids 4036 and 4038 on normal cameras; anything else throws unsupported. The log names the
// model's default depth mode, not depthMode_.
std::vector<uint8_t> SimCamera::rawBytes(int32_t id) const {
    if (model_.bootMode || (id != 4036 && id != 4038)) {
        ErrorThrower::unsupported("Device::getRawData", "propertyId=" + std::to_string(id));
    }
    if (id == 4038) {  // the camera's boot log
        const std::string log = "[0.000] " + model_.name + " firmware " + firmware_ +
                                "\n[0.012] sensors up\n[0.031] depth engine: " + model_.currentDepthMode +
                                "\n[0.040] usb: USB3.0 link\n";
        return std::vector<uint8_t>(log.begin(), log.end());
    }
    std::vector<uint8_t> blob(1536);  // factory calibration blob
    for (size_t i = 0; i < blob.size(); ++i) {
        // Computed from the index alone, so the blob is identical on every call and every camera.
        blob[i] = static_cast<uint8_t>((i * 31 + 7) ^ (i >> 3));
    }
    return blob;
}

// A streamer is created on the first call, and only while attached. On a detached camera with no
// streamer, the callback is dropped.
void SimCamera::setImuCallback(ImuDataCallback callback) {
    std::shared_ptr<ImuStreamer> imu;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!imu_ && status_->attached) {
            imu_ = std::make_shared<ImuStreamer>(status_);
        }
        imu = imu_;
    }
    if (imu) {
        imu->setCallback(std::move(callback));
    }
}

std::vector<ZVCameraParam> SimCamera::cameraParams() const {
    std::vector<ZVCameraParam> params;
    // Two entries: depth at 640x400 and at double scale 1280x800, both with the same 1280x720
    // colour intrinsics.
    for (int16_t scale : {1, 2}) {
        ZVCameraParam p{};
        fill(p.depthIntrinsic, 475.3f * scale, 475.1f * scale, static_cast<int16_t>(640 * scale),
             static_cast<int16_t>(400 * scale));
        fill(p.rgbIntrinsic, 690.8f, 690.2f, 1280, 720);
        p.depthDistortion = {0.012f, -0.021f, 0.004f, 0, 0, 0, 0.0004f, -0.0002f};
        p.rgbDistortion = {0.081f, -0.112f, 0.031f, 0, 0, 0, 0.0011f, 0.0003f};
        p.transform = {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {-25.1f, 0.2f, -0.4f}};
        p.isMirrored = 0;
        params.push_back(p);
    }
    return params;
}

int32_t SimCamera::lightType(ZVSensorType type) const {
    if (type != ZV_SENSOR_IR_LEFT && type != ZV_SENSOR_IR_RIGHT) {
        ErrorThrower::invalid("Device::getTrevlinIRFrameLightType", std::to_string(type), "not a side IR sensor");
    }
    // Index 0 holds the left sensor's light type, index 1 the right's, in the shared status.
    return status_->irLightType[type == ZV_SENSOR_IR_LEFT ? 0 : 1];
}

void SimCamera::setLightType(ZVSensorType type, int32_t value) {
    if (type != ZV_SENSOR_IR_LEFT && type != ZV_SENSOR_IR_RIGHT) {
        ErrorThrower::invalid("Device::setTrevlinIRFrameLightType", std::to_string(type), "not a side IR sensor");
    }
    status_->irLightType[type == ZV_SENSOR_IR_LEFT ? 0 : 1] = value;
}

// A 164-byte record of 16-byte text fields at offsets 0 to 80, a byte set to 1 at offset 96, and
// the model name at offset 100. Each field ends zero-terminated.
std::vector<uint8_t> SimCamera::identityRecord() const {
    std::vector<uint8_t> rec(164, 0);
    putText(rec, 0, 16, firmware_);
    putText(rec, 16, 16, "HW2.1");
    putText(rec, 32, 16, "1.7.0");
    putText(rec, 48, 16, "ZD-6");
    putText(rec, 64, 16, "ZS-4");
    putText(rec, 80, 16, model_.serial);
    rec[96] = 1;
    putText(rec, 100, 16, model_.name);
    return rec;
}

}  // namespace zv::sim

namespace zv::sim {

// Checks in order: the file exists (I/O error), it has a readable trailer (invalid), and the
// vendor and product match (invalid). On success it fills the image's product id and version.
void SimCamera::checkImage(const std::string& path, int& imageProductId, std::string& version) const {
    if (!FirmwareImage::exists(path)) {
        ErrorThrower::raise("Device::deviceUpgrade", path, "firmware file not found", ZV_EXCEPTION_TYPE_IO);
    }
    const auto trailer = FirmwareImage::readTrailer(path);
    if (!trailer) {
        ErrorThrower::invalid("Device::deviceUpgrade", path, "not a camera firmware image");
    }
    // An image built for the bootloader's product id also fits the running camera of the same line.
    const bool productFits = trailer->productId == model_.pid ||
                             (trailer->productId == SimModel::kBootProductId && model_.pid == 0x0C00);
    if (trailer->vendorId != model_.vid || !productFits) {
        ErrorThrower::invalid("Device::deviceUpgrade", path, "firmware image is for another camera");
    }
    imageProductId = trailer->productId;
    version = trailer->version;
}

// Splits the upgrade duration into ten steps, reporting 0, 10, ... 90 percent before each.
// Deadlines are measured from start, so callback time does not add up; with 2000 ms the steps end
// 200, 400, ... 2000 ms after start. A detach during any wait clears upgrading_, reports failure
// and throws disconnected.
void SimCamera::waitUpgrade(const UpgradeCallback& callback) {
    const auto duration = SimBus::instance()->upgradeDuration();
    const auto start = std::chrono::steady_clock::now();
    constexpr int kSteps = 10;
    for (int step = 0; step < kSteps; ++step) {
        if (callback) {
            callback(ZV_UPGRADE_STAT_IN_PROGRESS, "upgrading", static_cast<uint8_t>(step * 100 / kSteps));
        }
        std::unique_lock<std::mutex> lock(mutex_);
        if (departed_.wait_until(lock, start + duration * (step + 1) / kSteps, [this] { return !status_->attached; })) {
            upgrading_ = false;
            lock.unlock();
            if (callback) {
                callback(ZV_UPGRADE_STAT_FAILED, "camera disconnected", 0);
            }
            ErrorThrower::disconnected("Device::deviceUpgrade");
        }
    }
}

// The image is checked before the busy flag is set, so a rejected image leaves no flag behind; a
// concurrent second call throws busy. A bootloader restarts as the model matching the image's
// product id, a normal camera as its own key. The plan is kept in pending_ for restartPlan.
RestartPlan SimCamera::upgrade(const std::string& path, const UpgradeCallback& callback) {
    int imageProductId = 0;
    std::string version;
    checkImage(path, imageProductId, version);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (upgrading_) {
            ErrorThrower::raise("Device::deviceUpgrade", path, "upgrade already running", ZV_EXCEPTION_TYPE_DEVICE_BUSY);
        }
        upgrading_ = true;
    }
    waitUpgrade(callback);
    RestartPlan plan{model_.bootMode ? SimModel::modelForImage(imageProductId) : model_.key, version};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        upgrading_ = false;
        pending_ = plan;
    }
    if (callback) {
        callback(ZV_UPGRADE_STAT_DONE, "upgrade done", 100);
    }
    return plan;
}

// Without a finished upgrade, a restart brings back the same model and firmware.
RestartPlan SimCamera::restartPlan() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pending_ ? *pending_ : RestartPlan{model_.key, firmware_};
}

}  // namespace zv::sim
