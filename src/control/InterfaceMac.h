// Hardware address of a network interface through the kernel's interface query.
#pragma once

#include <array>
#include <cstdint>

namespace control {

class InterfaceMac {
public:
    using Address = std::array<uint8_t, 6>;
    // The interface's hardware address, logged as "mac addr: ..."; all zeros (with the error
    // logged) when the interface or the query is not available.
    static Address read(const char* interfaceName);
};

}  // namespace control
