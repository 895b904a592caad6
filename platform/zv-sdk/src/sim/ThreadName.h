// Names the simulator's threads so that profiles can tell the simulated camera's CPU time from the server's.
#pragma once

#include <string>

namespace zv::sim {

class ThreadName {
public:
    // Names the calling thread "zvsim-<role>" (cut to the 15 characters Linux keeps).
    static void set(const std::string& role);
};

}  // namespace zv::sim
