// The five functions of the discovery library, on top of the discovery responder.
#include "ZVNetDiscover.h"

#include <cstring>

#include "netdiscover/DiscoverResponder.h"

namespace {

const char kVersion[] = "1.0.0";

}  // namespace

extern "C" {

int ZV_NetDiscoverVersion(char* version, int len) {
    if (version == nullptr || len <= 0) {
        return -1;
    }
    const size_t size = static_cast<size_t>(len);
    const size_t copy = sizeof(kVersion) <= size ? sizeof(kVersion) : size;  // with the terminator when it fits
    memcpy(version, kVersion, copy);
    return 0;
}

int ZV_NetDiscoverStart(const char* interfaceName, ZVC_EVENET_DISCOVER_CALLBACK_S_* callbacks) {
    return netdiscover::DiscoverResponder::instance().start(interfaceName, callbacks);
}

int ZV_NetDiscoverStop(void) {
    return netdiscover::DiscoverResponder::instance().stop();
}

int ZV_NetDiscoverSetPauseStatus(int paused) {
    netdiscover::DiscoverResponder::instance().setPaused(paused != 0);
    return 0;
}

int ZV_NetDiscoverGetPauseStatus(void) {
    return netdiscover::DiscoverResponder::instance().paused() ? 1 : 0;
}

}  // extern "C"
