// Version of the simulated camera SDK.
#include "zv/Version.hpp"

namespace zv {

int Version::getMajor() { return 1; }
int Version::getMinor() { return 7; }
int Version::getPatch() { return 0; }

}  // namespace zv
