// The byte ranges of an upload file written so far.
#include "upgrade/WrittenRanges.h"

#include <algorithm>
#include <iterator>

void WrittenRanges::add(uint32_t offset, uint32_t length) {
    if (length == 0) {
        return;
    }
    uint64_t begin = offset;
    uint64_t end = static_cast<uint64_t>(offset) + length;
    // The first range that could touch [begin, end) starts at or before begin.
    auto it = mRanges.upper_bound(begin);
    if (it != mRanges.begin() && std::prev(it)->second >= begin) {
        --it;
    }
    while (it != mRanges.end() && it->first <= end) {
        begin = std::min(begin, it->first);
        end = std::max(end, it->second);
        mCovered -= it->second - it->first;
        it = mRanges.erase(it);
    }
    mRanges.emplace(begin, end);
    mCovered += end - begin;
}

bool WrittenRanges::complete(uint32_t total) const {
    if (total == 0) {
        return true;
    }
    return !mRanges.empty() && mRanges.begin()->first == 0 && mRanges.begin()->second >= total;
}

void WrittenRanges::clear() {
    mRanges.clear();
    mCovered = 0;
}
