#include "find_range_fault.h"

RangeFault findRangeFault(const int32_t* neighbours, int32_t neighbourCount, const int32_t* offsets,
                          int32_t targetCount, int32_t N)
{
    // N < 2^31-1, so i + 1 <= N never overflows.
    for (int32_t i = 0; i < N; ++i) {
        const int32_t start = offsets[i];
        const int32_t end = offsets[i + 1];  // one past the last position
        // Two entries or more: end - 1 > start, taken in 64 bits since end - 1
        // and start + 1 can each pass the int32 range.
        if (static_cast<int64_t>(end) - 1 <= start)
            continue;
        if (start < 0)
            return {RangeFaultKind::startBeforeEntries, i, i, start};
        if (end > neighbourCount)
            return {RangeFaultKind::endPastNeighbours, i, i + 1, end};
        if (end > targetCount)
            return {RangeFaultKind::endPastTargets, i, i + 1, end};
        // 0 <= start < end <= neighbourCount here, so j stays within int32.
        // One unsigned comparison tests both bounds: a negative number turns
        // into one above every count.
        const uint32_t columns = static_cast<uint32_t>(N);
        for (int32_t j = start; j < end; ++j)
            if (static_cast<uint32_t>(neighbours[j]) >= columns)
                return {RangeFaultKind::neighbourOutOfRange, i, j, neighbours[j]};
    }
    return {RangeFaultKind::none, 0, 0, 0};
}
