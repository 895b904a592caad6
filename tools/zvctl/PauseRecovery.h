// The client library's pause recovery, under the name the command-line client's code uses.
#pragma once

#include "zvclient/PauseRecovery.h"

namespace zvctl {

using zvclient::PauseRecovery;

}  // namespace zvctl
