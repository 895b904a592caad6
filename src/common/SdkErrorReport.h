// The two ways a caught camera SDK error is logged, and the names of the SDK exception types.
#pragma once

#include <ostream>

#include "zv/Error.hpp"
#include "zv/ZvTypes.h"

// Writes the type's name ("ZV_EXCEPTION_TYPE_IO"), or "zv_exception_type_<value>" for values
// outside the SDK's table.
std::ostream& operator<<(std::ostream& os, ZVExceptionType type);

// Stream form on standard error: <functionLabel><name>\nargs:...\nmessage:...\ntype:<type name>,
// then end of line and flush. The upgrade path passes its own label.
void reportSdkError(const zv::Error& e, const char* functionLabel = "function:");

// Line form on standard output:
// "[<line>] Get ZarvoSDK exception,function:...\nargs:...\nmessage:...\ntype:<number>\n".
void printSdkErrorLine(int line, const zv::Error& e);
