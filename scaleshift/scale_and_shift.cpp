#include "scale_and_shift.h"

#include "common/lanes.h"

// Every path walks the elements column by column and gives each one the same
// three operations, each rounded before the next: r = k * a, r = r + u[j],
// r = r + v[i]. The rows of a column are independent, so the wider paths take
// several rows at a time in vector lanes; nothing is fused (the build uses
// -ffp-contract=off and the lane layer separate multiply and add
// instructions). Positions are 64-bit, so no bound computation can pass
// 2^31 - 1. A single row, where each column holds one element, is taken
// several columns at a time instead, with the same operations in the same
// order. One body serves every set; on the portable set a vector is one
// double.

namespace {

// Results of this many elements or more (32 MB, the size of a large last-level
// cache) are written around the caches on the sets of 256-bit vectors and
// wider: the result is not read first, and nothing would be left in the
// caches of what was there. The portable set stores plainly.
constexpr int64_t kStreamingElements = int64_t(1) << 22;

template <InstructionSet Set> struct ScaleAndShift {
    using L = Lanes<Set>;
    using Vector = typename L::Vector;
    static constexpr int32_t W = L::kWidth;

    // One lane: r = k * a, then r + u, then r + v. The product is written
    // a * k, which is the same bits: k is a whole number, never NaN, so the
    // order of its operands cannot choose between two NaNs; and on the
    // portable set of x86-64, whose instructions overwrite their first
    // operand, it saves a copy of k per vector.
    static NBKERNELS_ALWAYS_INLINE Vector element(Vector k, Vector a, Vector u, Vector v)
    {
        return L::add(L::add(L::mul(a, k), u), v);
    }

    // A single row, where each column holds one element: W columns at a
    // time, the last ones through masked loads and stores.
    static NBKERNELS_ALWAYS_INLINE void row(const double* matrix, int32_t columns, Vector k,
                                            const double* columnOffsets, double v, double* result)
    {
        const Vector vv = L::set(v);
        int64_t j = 0;
        for (; columns - j >= W; j += W)
            L::store(result + j, element(k, L::load(matrix + j), L::load(columnOffsets + j), vv));
        if (j < columns) {
            const typename L::Mask left = L::firstLanes(static_cast<int32_t>(columns - j));
            L::storeFirst(result + j, left,
                          element(k, L::loadFirst(matrix + j, left), L::loadFirst(columnOffsets + j, left), vv));
        }
    }

    // Rows first .. first+count-1 of one column (count <= W) through masked
    // loads and stores.
    static NBKERNELS_ALWAYS_INLINE void someRows(const double* a, Vector k, Vector u, const double* rowOffsets,
                                                 double* r, int64_t first, int32_t count)
    {
        const typename L::Mask lanes = L::firstLanes(count);
        L::storeFirst(r + first, lanes,
                      element(k, L::loadFirst(a + first, lanes), u, L::loadFirst(rowOffsets + first, lanes)));
    }

    // W rows at a time. Long columns (8 W rows or more) first take the rows
    // up to a boundary of W doubles of the result, so that no store of the
    // body straddles two cache lines (and a streaming store is aligned).
    static NBKERNELS_ALWAYS_INLINE void run(const double* matrix, int32_t rows, int32_t columns, double k,
                                            const double* columnOffsets, const double* rowOffsets, double* result)
    {
        const Vector kk = L::set(k);
        if (rows == 1) {
            row(matrix, columns, kk, columnOffsets, rowOffsets[0], result);
            return;
        }
        const bool streaming = W >= 4 && static_cast<int64_t>(rows) * columns >= kStreamingElements;
        constexpr uintptr_t kVectorBytes = W * sizeof(double);
        for (int32_t j = 0; j < columns; ++j) {
            const int64_t first = static_cast<int64_t>(j) * rows;
            const double* a = matrix + first;
            double* r = result + first;
            const Vector u = L::set(columnOffsets[j]);
            int64_t i = 0;
            const bool aligning = rows >= 8 * W;
            if (aligning) {
                const uintptr_t misaligned = reinterpret_cast<uintptr_t>(r) % kVectorBytes;
                if (misaligned != 0) {
                    i = static_cast<int64_t>((kVectorBytes - misaligned) / sizeof(double));
                    someRows(a, kk, u, rowOffsets, r, 0, static_cast<int32_t>(i));
                }
            }
            const int64_t body = i + (rows - i) / W * W;
            // Streaming stores are for sets of four lanes or more.
            // coverage: avx2 paths begin
            if (streaming && aligning)
                for (; i < body; i += W)
                    L::stream(r + i, element(kk, L::load(a + i), u, L::load(rowOffsets + i)));
            // coverage: avx2 paths end
            for (; i < body; i += W)
                L::store(r + i, element(kk, L::load(a + i), u, L::load(rowOffsets + i)));
            if (i < rows)
                someRows(a, kk, u, rowOffsets, r, i, static_cast<int32_t>(rows - i));
        }
        // coverage: avx2 paths begin
        if (streaming)
            L::streamFence();
        // coverage: avx2 paths end
    }
};

}  // namespace

void scaleAndShiftOn(InstructionSet set, const double* matrix, int32_t rows, int32_t columns, int32_t multiplier,
                     const double* columnOffsets, const double* rowOffsets, double* result)
{
    if (rows <= 0 || columns <= 0)
        return;
    const double k = static_cast<double>(multiplier);
    runOn<ScaleAndShift>(set, matrix, rows, columns, k, columnOffsets, rowOffsets, result);
}

void scaleAndShift(const double* matrix, int32_t rows, int32_t columns, int32_t multiplier,
                   const double* columnOffsets, const double* rowOffsets, double* result)
{
    scaleAndShiftOn(widestInstructionSet(), matrix, rows, columns, multiplier, columnOffsets, rowOffsets, result);
}
