// The byte ranges of an upload file written so far: chunks may come in any order and repeat, and
// the upload is complete only once every byte of the announced length has been written.
#pragma once

#include <cstdint>
#include <map>

class WrittenRanges {
public:
    // Records [offset, offset + length); overlapping and adjacent ranges merge.
    void add(uint32_t offset, uint32_t length);
    // Distinct bytes written so far.
    uint64_t covered() const { return mCovered; }
    // True when [0, total) is written whole.
    bool complete(uint32_t total) const;
    void clear();

private:
    std::map<uint64_t, uint64_t> mRanges;  // begin -> end, disjoint and not touching
    uint64_t mCovered = 0;
};
