// Hardware address of a network interface through the kernel's interface query.
#include "control/InterfaceMac.h"

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "board_io/UniqueFd.h"
#include "common/Log.h"

namespace control {

// Each step that fails logs errno's text and returns early, so a missing interface or a failed
// socket both give the zero address.
InterfaceMac::Address InterfaceMac::read(const char* interfaceName) {
    // Value-initialised, so every early return hands back six zero bytes.
    Address mac{};
    board::UniqueFd fd(socket(AF_INET, SOCK_DGRAM, 0));
    if (!fd.valid()) {
        Log::outf("socket error: %s\n", strerror(errno));
        return mac;
    }
    ifreq request{};
    // snprintf cuts a name longer than ifr_name and always terminates it, so the kernel gets a
    // bounded name.
    snprintf(request.ifr_name, sizeof(request.ifr_name), "%s", interfaceName);
    if (ioctl(fd.get(), SIOCGIFHWADDR, &request) < 0) {
        Log::outf("get mac addr err %s\n", strerror(errno));
        return mac;
    }
    // Only the first six bytes of sa_data are copied, whatever hardware type the interface
    // reports.
    std::memcpy(mac.data(), request.ifr_hwaddr.sa_data, mac.size());
    Log::outf("mac addr: %02x:%02x:%02x:%02x:%02x:%02x\n", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return mac;
}

}  // namespace control
