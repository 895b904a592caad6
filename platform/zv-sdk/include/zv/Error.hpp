// The one exception type every SDK operation throws.
#pragma once

#include <exception>
#include <string>

#include "zv/ZvTypes.h"

namespace zv {

// what() returns the message, so code catching std::exception sees the same text as getMessage;
// name and args are kept apart from it.
class Error : public std::exception {
public:
    // All four parts are fixed at construction; there are no setters.
    Error(std::string name, std::string args, std::string message, ZVExceptionType type)
        : name_(std::move(name)), args_(std::move(args)), message_(std::move(message)), type_(type) {}

    const char* getName() const noexcept { return name_.c_str(); }
    const char* getArgs() const noexcept { return args_.c_str(); }
    const char* getMessage() const noexcept { return message_.c_str(); }
    ZVExceptionType getExceptionType() const noexcept { return type_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string name_;
    std::string args_;
    std::string message_;
    ZVExceptionType type_;
};

}  // namespace zv
