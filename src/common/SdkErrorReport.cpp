// The two SDK error log forms and the exception type names.
#include "common/SdkErrorReport.h"

#include <sstream>

#include "common/Log.h"

namespace {

// Maps each of the ten known enumerators to its own spelling; any other value, such as an integer
// cast to the type, falls out of the switch.
const char* exceptionTypeName(ZVExceptionType type) {
    switch (type) {
        case ZV_EXCEPTION_TYPE_UNKNOWN: return "ZV_EXCEPTION_TYPE_UNKNOWN";
        case ZV_EXCEPTION_TYPE_CAMERA_DISCONNECTED: return "ZV_EXCEPTION_TYPE_CAMERA_DISCONNECTED";
        case ZV_EXCEPTION_TYPE_PLATFORM: return "ZV_EXCEPTION_TYPE_PLATFORM";
        case ZV_EXCEPTION_TYPE_INVALID_VALUE: return "ZV_EXCEPTION_TYPE_INVALID_VALUE";
        case ZV_EXCEPTION_TYPE_WRONG_API_CALL_SEQUENCE: return "ZV_EXCEPTION_TYPE_WRONG_API_CALL_SEQUENCE";
        case ZV_EXCEPTION_TYPE_NOT_IMPLEMENTED: return "ZV_EXCEPTION_TYPE_NOT_IMPLEMENTED";
        case ZV_EXCEPTION_TYPE_IO: return "ZV_EXCEPTION_TYPE_IO";
        case ZV_EXCEPTION_TYPE_MEMORY: return "ZV_EXCEPTION_TYPE_MEMORY";
        case ZV_EXCEPTION_TYPE_UNSUPPORTED_OPERATION: return "ZV_EXCEPTION_TYPE_UNSUPPORTED_OPERATION";
        case ZV_EXCEPTION_TYPE_DEVICE_BUSY: return "ZV_EXCEPTION_TYPE_DEVICE_BUSY";
    }
    return nullptr;
}

}  // namespace

std::ostream& operator<<(std::ostream& os, ZVExceptionType type) {
    const char* name = exceptionTypeName(type);
    if (name != nullptr) {
        return os << name;
    }
    // Values outside the table print their number, e.g. 42 gives zv_exception_type_42.
    return os << "zv_exception_type_" << static_cast<int32_t>(type);
}

void reportSdkError(const zv::Error& e, const char* functionLabel) {
    std::ostringstream text;
    // The label is written directly before the name with no separator, so the default yields
    // function:<name>, and the type goes through the operator above, by name. The text is
    // assembled first so that Log::err sends it in one write.
    text << functionLabel << e.getName() << "\nargs:" << e.getArgs() << "\nmessage:" << e.getMessage()
         << "\ntype:" << e.getExceptionType() << '\n';
    Log::err(text.str());
}

void printSdkErrorLine(int line, const zv::Error& e) {
    // Unlike reportSdkError, this form prints the type as its integer value.
    Log::outf("[%d] Get ZarvoSDK exception,function:%s\nargs:%s\nmessage:%s\ntype:%d\n", line, e.getName(),
              e.getArgs(), e.getMessage(), static_cast<int>(e.getExceptionType()));
}
