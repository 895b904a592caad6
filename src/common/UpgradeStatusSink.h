// Where the camera manager reports upgrade progress; the control server keeps the record clients read.
#pragma once

class UpgradeStatusSink {
public:
    virtual ~UpgradeStatusSink() = default;
    // Stores the status and its percentage; thread-safe.
    virtual void setUpgradeStatus(int status, int progress) = 0;
};
