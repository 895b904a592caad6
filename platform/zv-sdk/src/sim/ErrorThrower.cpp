// Builds and throws the SDK's zv::Error for the simulated camera's failures.
#include "sim/ErrorThrower.h"

#include "zv/Error.hpp"

namespace zv::sim {

void ErrorThrower::raise(const std::string& function, const std::string& args, const std::string& message,
                         ZVExceptionType type) {
    // Every helper below ends here, so each failure reaches the caller as a zv::Error carrying
    // function, args, message and type.
    throw zv::Error(function, args, message, type);
}

void ErrorThrower::disconnected(const std::string& function) {
    // A disconnection carries no arguments, only the function name.
    raise(function, "", "camera disconnected", ZV_EXCEPTION_TYPE_CAMERA_DISCONNECTED);
}

void ErrorThrower::unsupported(const std::string& function, const std::string& args) {
    raise(function, args, "operation not supported by this camera", ZV_EXCEPTION_TYPE_UNSUPPORTED_OPERATION);
}

void ErrorThrower::invalid(const std::string& function, const std::string& args, const std::string& message) {
    // Used for bad indices, undersized or null buffers and missing names and callbacks across the
    // SDK handles.
    raise(function, args, message, ZV_EXCEPTION_TYPE_INVALID_VALUE);
}

}  // namespace zv::sim
