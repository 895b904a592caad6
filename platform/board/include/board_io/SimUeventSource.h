// A uevent source fed by the simulator's channel instead of the kernel.
#pragma once

#include "board_io/UeventSource.h"
#include "board_io/UniqueFd.h"

namespace board {

class SimUeventSource : public UeventSource {
public:
    ~SimUeventSource() override;
    bool open() override;
    int fd() const override { return mRead.get(); }
    ssize_t receive(char* buf, size_t len) override;
    void close() override;

private:
    UniqueFd mRead;   // this source's end
    UniqueFd mWrite;  // the channel's end
};

}  // namespace board
