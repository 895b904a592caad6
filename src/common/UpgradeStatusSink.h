// Where the camera manager reports upgrade progress; the control server keeps the record clients read.
#pragma once

#include "protocol/UpgradeStatusRecord.h"

class UpgradeStatusSink {
public:
    virtual ~UpgradeStatusSink() = default;
    // Stores the phase and its percentage; thread-safe.
    virtual void setUpgradeStatus(UpgradePhase phase, int progress) = 0;
};
