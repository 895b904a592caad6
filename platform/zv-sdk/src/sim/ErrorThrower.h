// Builds and throws the SDK's zv::Error for the simulated camera's failures.
#pragma once

#include <string>

#include "zv/ZvTypes.h"

namespace zv::sim {

class ErrorThrower {
public:
    [[noreturn]] static void raise(const std::string& function, const std::string& args, const std::string& message,
                                   ZVExceptionType type);
    [[noreturn]] static void disconnected(const std::string& function);
    [[noreturn]] static void unsupported(const std::string& function, const std::string& args);
    [[noreturn]] static void invalid(const std::string& function, const std::string& args, const std::string& message);
};

}  // namespace zv::sim
