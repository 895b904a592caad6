// Picks the uevent source of this build.
#include "board_io/UeventSource.h"

#include "board_io/NetlinkUeventSource.h"
#if ZV_PLATFORM_SIM
#include "board_io/SimUeventSource.h"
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
