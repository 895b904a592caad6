// Turns what the board's key monitors and battery thread report into key and battery records in
// the high-frequency server's inlet.
#pragma once

#include <memory>

#include "board/BoardEventSink.h"
#include "highfreq/RecordInlet.h"

// Holds the inlet, not the server: reports that come after the server has gone find no cache.
class BoardRecordFeed : public BoardEventSink {
public:
    explicit BoardRecordFeed(std::shared_ptr<RecordInlet> inlet);

    void batteryReading(const BatteryReading& reading) override;
    void keyEvent(BoardKey key, int kind) override;

private:
    const std::shared_ptr<RecordInlet> mInlet;  // constant after construction; the inlet locks itself
};
