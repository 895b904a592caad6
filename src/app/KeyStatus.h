// The key flag: set to 1 by SIGUSR1, read and cleared by the property handler.
#pragma once

#include <atomic>
#include <cstdint>

static_assert(std::atomic<int32_t>::is_always_lock_free, "a signal handler writes key_status");

extern std::atomic<int32_t> key_status;
