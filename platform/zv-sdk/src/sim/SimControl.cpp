// Controls of the simulated camera for the simulator CLI and tests.
#include "zv/sim/SimControl.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>

#include "sim/ErrorThrower.h"
#include "sim/FirmwareImage.h"
#include "sim/SimBus.h"

namespace zv::sim {

void setModel(const std::string& model) { SimBus::instance()->setModel(model); }

std::vector<std::string> modelNames() { return SimModel::names(); }

void unplug() { SimBus::instance()->unplug(); }

void plug() { SimBus::instance()->plug(); }

void plugBootMode() { SimBus::instance()->plugBootMode(); }

bool attached() { return SimBus::instance()->attachedCamera() != nullptr; }

void injectFault(const std::string& operation, ZVExceptionType type) { SimBus::instance()->injectFault(operation, type); }

void clearFaults() { SimBus::instance()->clearFaults(); }

// Unlike the other controls, this one goes through a static SimBus member instead of the bus
// instance.
void setFramesStopped(bool stopped) { SimBus::setFramesStopped(stopped); }

void setUpgradeDuration(std::chrono::milliseconds duration) { SimBus::instance()->setUpgradeDuration(duration); }

// Creates only the last directory level and accepts one that already exists. It writes two images,
// each built from a trailer with the vendor id, product id, name and version. The first uses the
// boot product id, which modelForImage maps to the default model. The second uses 0x06DA, which it
// maps to vondel. Each file is truncated before writing, and a failed write returns false at once,
// so files already written stay in place.
bool writeRecoveryImages(const std::string& dir) {
    if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
        return false;
    }
    const struct {
        const char* file;
        uint16_t productId;
        const char* name;
        const char* version;
    } images[] = {{"VI-Vuvi_Kestro_App_V1.3.3.bin", SimModel::kBootProductId, "Kestro_App", "V1.3.3"},
                  {"VI-Vuvi_Vondel_App_V1.1.8.bin", 0x06DA, "Vondel_App", "V1.1.8"}};
    for (const auto& image : images) {
        const FirmwareImage::Trailer trailer{static_cast<uint16_t>(SimModel::kVendorId), image.productId, image.name,
                                             image.version};
        const auto bytes = FirmwareImage::build(trailer, 64 * 1024);
        std::ofstream out(dir + "/" + image.file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            return false;
        }
    }
    return true;
}

// With no camera on the bus, this raises the disconnected error. The left and right IR light-type
// ids are answered from the camera's per-sensor light type instead of getIntProperty. Every other
// id goes to the camera's integer property path.
int32_t intProperty(ZVPropertyID id) {
    auto camera = SimBus::instance()->attachedCamera();
    if (!camera) {
        ErrorThrower::disconnected("sim::intProperty");
    }
    if (id == ZV_PROP_IR_LEFT_LIGHT_TYPE_INT || id == ZV_PROP_IR_RIGHT_LIGHT_TYPE_INT) {
        return camera->lightType(id == ZV_PROP_IR_LEFT_LIGHT_TYPE_INT ? ZV_SENSOR_IR_LEFT : ZV_SENSOR_IR_RIGHT);
    }
    return camera->getIntProperty(id);
}

}  // namespace zv::sim
