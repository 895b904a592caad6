// Picks the uevent source of this build.
#include "board/UeventSource.h"

#include "board/NetlinkUeventSource.h"
#if ZV_PLATFORM_SIM
#include "board/SimUeventSource.h"
#endif

namespace board {

std::unique_ptr<UeventSource> UeventSource::create() {
#if ZV_PLATFORM_SIM
    return std::make_unique<SimUeventSource>();
#else
    return std::make_unique<NetlinkUeventSource>();
#endif
}

}  // namespace board
