// The camera's calibration records.
#include "zv/Device.hpp"

#include <string>

#include "sim/ErrorThrower.h"

namespace zv {

ZVCameraParam CameraParamList::getCameraParam(uint32_t index) const {
    // Any index at or past the record count throws an invalid-value error naming the index, so a
    // successful call never reads past params_.
    if (index >= params_.size()) {
        sim::ErrorThrower::invalid("CameraParamList::getCameraParam", "index=" + std::to_string(index),
                                   "camera parameter index out of range");
    }
    return params_[index];
}

}  // namespace zv
