// Names the simulator's threads so that profiles can tell the simulated camera's CPU time from the server's.
#include "sim/ThreadName.h"

#include <pthread.h>

namespace zv::sim {

void ThreadName::set(const std::string& role) {
    std::string name = "zvsim-" + role;
    if (name.size() > 15) {
        name.resize(15);
    }
    pthread_setname_np(pthread_self(), name.c_str());
}

}  // namespace zv::sim
