// The key flag set by SIGUSR1.
#include "app/KeyStatus.h"

std::atomic<int32_t> key_status{0};
