// Board reports as high-frequency records.
#include "highfreq/BoardRecordFeed.h"

#include "highfreq/HighfrqRecords.h"

BoardRecordFeed::BoardRecordFeed(std::shared_ptr<RecordInlet> inlet) : mInlet(std::move(inlet)) {}

// Copies the reading's capacity and voltage into a battery record and pushes the whole record into
// the inlet.
void BoardRecordFeed::batteryReading(const BatteryReading& reading) {
    const HighfrqRecords::Record record = HighfrqRecords::batteryRecord(reading.capacity, reading.voltage);
    mInlet->push(record.data(), record.size());
}

void BoardRecordFeed::keyEvent(BoardKey key, int kind) {
    // Any key other than First is reported under the reset key id, so a key record carries one of
    // only two ids.
    const uint16_t keyId = key == BoardKey::First ? HighfrqRecords::kFirstKeyId : HighfrqRecords::kResetKeyId;
    const HighfrqRecords::Record record = HighfrqRecords::keyRecord(keyId, kind);
    mInlet->push(record.data(), record.size());
}
