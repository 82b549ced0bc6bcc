// The first fault of a compressed neighbour list, for the quadgather entry to
// report before anything is created.
//
// Point i (0-based) owns the entries at positions offsets[i] .. offsets[i+1]-1
// of the neighbours and of the targets. Only a range of two entries or more
// contributes to the coefficients, so only such a range is tested, and within
// it, in this order: its start, its end against the neighbours, its end
// against the targets, then each neighbour number in ascending position, which
// must be a column of the points, 0 .. N-1. Points are taken in ascending
// order, and the first fault found is returned.
#ifndef NBKERNELS_QUADGATHER_FIND_RANGE_FAULT_H
#define NBKERNELS_QUADGATHER_FIND_RANGE_FAULT_H

#include <cstdint>

enum class RangeFaultKind {
    none,                 // every contributing range and neighbour number is sound
    startBeforeEntries,   // offsets[point] < 0
    endPastNeighbours,    // offsets[point+1] > neighbourCount: the range passes the end of the neighbours
    endPastTargets,       // offsets[point+1] > targetCount: the range passes the end of the targets
    neighbourOutOfRange,  // neighbours[position] outside 0 .. N-1
};

struct RangeFault {
    RangeFaultKind kind;
    int32_t point;     // 0-based point whose range holds the fault
    int32_t position;  // 0-based position of the failing element: in offsets for the three
                       // range kinds (point, or point+1 for an end), in neighbours otherwise
    int32_t value;     // the failing element
};

// Returns the first fault, or kind none (the other fields 0) when there is none.
//   neighbours      [in]  neighbourCount int32 neighbour numbers
//   neighbourCount  [in]  >= 0
//   offsets         [in]  N+1 int32 range starts (not read when N == 0)
//   targetCount     [in]  number of targets, >= 0
//   N               [in]  point count, 0 <= N < 2^31-1
// Reads only the neighbours within ranges whose start and end have passed.
RangeFault findRangeFault(const int32_t* neighbours, int32_t neighbourCount, const int32_t* offsets,
                          int32_t targetCount, int32_t N);

#endif
