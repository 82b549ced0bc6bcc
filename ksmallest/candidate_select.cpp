#include "candidate_select.h"

#include "column_scan.h"
#include "radix_order.h"

namespace {

// ---- Reduction: the procedure's state in closed form --------------------------
//
// The state the insertion procedure holds after any prefix of the column is
// known in closed form. Let v be the k-th smallest value taken so far (the
// values below the fill, counted with repetition), L the number of them below
// v, and t the row at which, counting rows in order, the k-th value at most v
// arrives. Until row t the procedure's last value is above v, so every value
// at most v up to t is taken, and none of them is dropped while a larger
// value is held; from row t on its last value is v, so later rows of value v
// are refused, and each later value below v drops the earliest held entry of
// value v. The state is therefore: every entry below v, and the latest k - L
// entries of value v among the rows up to t. With fewer than k values taken,
// the state is all of them.
//
// A reduction computes that from the candidates. Candidates never lose an
// entry below the current bound, so every entry at most v is there (v is
// below the bound whenever the bound has come down to some earlier v' > v),
// and v, L and t come out as over the whole prefix. When v equals the bound
// itself, the candidates of value v are the latest entries of value v held
// when the bound was set (by the ring or a reduction), and later rows of value
// v were refused; each later value below v drops the earliest of them, so the
// latest k - L of them are the state's.

// Reduces the candidates rows[0 .. count-1] (ascending rows, count > k) to the
// k entries of the procedure's state. Keeps them in ascending row order and
// returns the new bound, their largest value. `work` has room for count rows.
double reduceCandidates(const double* column, SlotRow* rows, int32_t& count, int32_t k, double bound, SlotRow* work,
                        int& shift)
{
    const RankedValue ranked = rankedValue(column, rows, count, k - 1, work, shift);
    const double value = column[ranked.row];
    const uint64_t v = orderKey(value);
    const int32_t below = ranked.below;

    int32_t kept = 0;
    if (below + ranked.equal == k) {
        // Exactly k entries at most v: all of them are the state. (No
        // candidate is NaN, and <= on doubles ties -0 with +0 as the key does.)
        for (int32_t i = 0; i < count; ++i) {
            const int32_t row = rows[i];
            rows[kept] = row;
            kept += column[row] <= value;
        }
        count = kept;
        return value;
    }

    // The candidates of value v that belong to the state: the latest k - L of
    // those up to row t, where the k-th value at most v arrives; when v is the
    // bound, all of them. The window is the candidates up to row t.
    const int32_t window = v == orderKey(bound) ? count : k;
    int32_t atMost = 0;
    int32_t last = 0;   // candidates in the window
    int32_t equal = 0;  // of value v in the window
    for (int32_t i = 0; i < count; ++i) {
        const uint64_t key = orderKey(column[rows[i]]);
        const int32_t inWindow = atMost < window;
        last += inWindow;
        equal += (key == v) & inWindow;
        atMost += key <= v;
    }
    const int32_t skip = equal - (k - below);  // the earliest ones are dropped

    int32_t seen = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t row = rows[i];
        const uint64_t key = orderKey(column[row]);
        const int32_t considered = (key == v) & (i < last);
        const int32_t keep = (key < v) | (considered & (seen >= skip));
        seen += considered;
        rows[kept] = row;
        kept += keep;
    }
    count = kept;
    return value;
}

// Writes the final state from the candidates rows[0 .. count-1] (ascending
// rows, count <= k): all k positions of both blocks. `rows` lies in the
// values block, `work` in the row-number block; `shift` is a guess of the
// highest digit in which their keys differ.
void placeCandidates(const double* column, SlotRow* rows, int32_t count, int32_t k, double fill, double* values,
                     double* rowNumbers, SlotRow* work, int shift)
{
    // Sorted stably from descending rows: later rows first among equal values.
    for (int32_t i = 0; i < count; ++i)
        work[i] = rows[count - 1 - i];
    sortRowsByValue(column, work, rows, count, shift);
    // In place, from the end: row number i covers the 32-bit slots 2i and
    // 2i+1, which hold only rows already placed.
    for (int32_t i = count - 1; i >= 0; --i) {
        const int32_t row = work[i];
        rowNumbers[i] = static_cast<double>(row + 1);
    }
    for (int32_t i = 0; i < count; ++i)
        values[i] = column[static_cast<int32_t>(rowNumbers[i]) - 1];
    for (int32_t i = count; i < k; ++i) {
        values[i] = fill;
        rowNumbers[i] = 0.0;
    }
}

// Turns the state after rows 0 .. from-1 into the first candidates, in
// ascending row order, and returns their number.
int32_t heldCandidates(const double* column, int32_t from, int32_t k, double bound, bool fillsLeft,
                       const double* rowNumbers, SlotRow* rows, SlotRow* work)
{
    int32_t count = 0;
    if (fillsLeft) {
        // Only fill entries have been dropped: the entries held are every row
        // so far whose value lies below the fill, which is the bound.
        for (int32_t r = 0; r < from; ++r) {
            rows[count] = r;
            count += column[r] < bound;
        }
        return count;
    }
    // Reads the row-number block as doubles and writes 32-bit rows into the
    // values block, whose values are no longer needed: they are in the column.
    // Slot i of rows lies in values, never in the row-number block.
    for (int32_t i = 0; i < k; ++i) {
        const double row = rowNumbers[i];
        rows[count] = static_cast<int32_t>(row) - 1;
        count += row != 0.0;
    }
    sortRowsAscending(rows, work, count);
    return count;
}

// Appends the rows r .. r+7 whose values lie below bound to rows[count ..],
// in order, and returns the new count; rows[count .. count+7] must be room.
struct ScalarBlockAppend {
    static int32_t belowBound(const double* column, int32_t r, double bound, SlotRow* rows, int32_t count)
    {
        // Each row is written and kept when below.
        for (const int32_t end = r + kSkipBlock; r < end; ++r) {
            rows[count] = r;
            count += column[r] < bound;
        }
        return count;
    }
};

// The append on a set: every set decides (SetTraits's kCompressAppend).
template <InstructionSet Set> struct BlockAppend;

template <> struct BlockAppend<InstructionSet::portable> : ScalarBlockAppend {
    static_assert(!SetTraits<InstructionSet::portable>::kCompressAppend);
};

#if NBKERNELS_X86_PATHS
template <> struct BlockAppend<InstructionSet::avx2> : ScalarBlockAppend {
    static_assert(!SetTraits<InstructionSet::avx2>::kCompressAppend);
};

// coverage: avx512 paths begin
// Written for AVX-512 by hand: it packs the rows below into a register with
// a compress instruction, which the other sets lack.
template <> struct BlockAppend<InstructionSet::avx512> {
    static_assert(SetTraits<InstructionSet::avx512>::kCompressAppend);
    // One compare, and the rows below packed into a register and stored
    // whole (a packing store to memory is slow on some machines).
    NBKERNELS_TARGET_AVX512 static int32_t belowBound(const double* column, int32_t r, double bound, SlotRow* rows,
                                                      int32_t count)
    {
        const __mmask8 below = _mm512_cmp_pd_mask(_mm512_loadu_pd(column + r), _mm512_set1_pd(bound), _CMP_LT_OQ);
        const __m256i block = _mm256_add_epi32(_mm256_set1_epi32(r), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows + count), _mm256_maskz_compress_epi32(below, block));
        return count + __builtin_popcount(below);
    }
};
// coverage: avx512 paths end
#endif

// Runs the candidates from row `from` to the end of the column. When
// `needFull`, returns false, leaving the blocks as scratch, if fewer than k
// candidates are left at the end (no reduction ever ran); otherwise places
// the final state and returns true.
template <InstructionSet Set>
NBKERNELS_ALWAYS_INLINE bool candidateSelectWith(const double* column, int32_t from, int32_t m, int32_t k,
                                                 double fill, double bound, bool fillsLeft, bool needFull,
                                                 double* values, double* rowNumbers, int& shift)
{
    SlotRow* rows = reinterpret_cast<SlotRow*>(values);      // room for 2k rows
    SlotRow* work = reinterpret_cast<SlotRow*>(rowNumbers);  // room for 2k rows
    const int64_t room = 2 * static_cast<int64_t>(k);
    int32_t count = heldCandidates(column, from, k, bound, fillsLeft, rowNumbers, rows, work);

    int32_t r = from;
    while (r < m) {
        while (wholeBlockFrom(r, m) && SkipTest<Set>::noneBelow(column + r, bound))
            r += kSkipBlock;
        if (wholeBlockFrom(r, m) && count <= room - kSkipBlock) {
            // Room for the whole block.
            count = BlockAppend<Set>::belowBound(column, r, bound, rows, count);
            r += kSkipBlock;
            continue;
        }
        const int32_t end = blockEnd(r, m);
        for (; r < end; ++r) {
            if (!(column[r] < bound))
                continue;
            if (count == room) {
                // The row is offered again to the bound of the reduced set.
                bound = reduceCandidates(column, rows, count, k, bound, work, shift);
                if (!(column[r] < bound))
                    continue;
            }
            rows[count++] = r;
        }
    }
    if (needFull && count < k)
        return false;
    if (count > k)
        reduceCandidates(column, rows, count, k, bound, work, shift);
    placeCandidates(column, rows, count, k, fill, values, rowNumbers, work, shift);
    return true;
}

template <InstructionSet Set> struct CandidateSelect {
    static NBKERNELS_ALWAYS_INLINE bool run(const double* column, int32_t from, int32_t m, int32_t k, double fill,
                                            double bound, bool fillsLeft, bool needFull, double* values,
                                            double* rowNumbers, int& shift)
    {
        return candidateSelectWith<Set>(column, from, m, k, fill, bound, fillsLeft, needFull, values, rowNumbers,
                                        shift);
    }
};

// ---- A bound from a sample --------------------------------------------------
//
// The final state of a column is, in the closed form above, fixed by its
// entries at most v, the k-th smallest value. When at least k entries lie
// below some b (b <= fill), v lies below b, so the procedure run on the
// entries below b alone, as if b were the fill, ends in the same state: the
// same v, the same L and the same row t. A bound b from a sample of the
// column therefore lets the candidates start at row 0 with b, taking about
// 1.6 k rows where the procedure would take many more, and only
// when fewer than k entries lie below b is the column run the usual way.

// Rows sampled, at an even stride (about every line of a column of 4000),
// and the least rows per position for the sample to be used: with fewer, the
// ring's start costs little anyway.
constexpr int32_t kSampleRows = 512;
constexpr int32_t kSampledMinRowsPerPosition = 16;
// Entries below the sampled bound aimed at, in tenths of k: 1.6 k, so that
// most columns need no reduction before the end (their room is 2 k) and, in
// random order, about one in twenty falls short of k.
constexpr int32_t kSampleTargetTenths = 16;
// Rank of the sampled bound, at most this.
constexpr int32_t kSampleRankLimit = kSampleRows * kSampleTargetTenths / (10 * kSampledMinRowsPerPosition);

// Samples looked at before the sample's order is judged.
constexpr int32_t kOrderProbe = 16;

// The value of 0-based rank `rank` among the sampled values below the fill,
// or the fill when fewer are sampled or when the first kOrderProbe samples
// mostly descend: such a column is the ring's, which takes a descending run
// in one step, while here each sampled value would go to the front.
double sampledBound(const double* column, int32_t m, int32_t rank, double fill)
{
    const int32_t stride = m / kSampleRows;
    double smallest[kSampleRankLimit + 1];  // ascending, `held` of them
    int32_t held = 0;
    int32_t descents = 0;
    double previous = column[0];
    for (int32_t i = 0; i < kSampleRows; ++i) {
        const double x = column[static_cast<int64_t>(i) * stride];
        descents += x < previous;
        previous = x;
        if (i == kOrderProbe && descents > kOrderProbe * 3 / 4)
            return fill;
        if (!(x < fill) || (held > rank && !(x < smallest[rank])))
            continue;
        int32_t p = held <= rank ? held++ : rank;
        for (; p > 0 && smallest[p - 1] > x; --p)
            smallest[p] = smallest[p - 1];
        smallest[p] = x;
    }
    return held > rank ? smallest[rank] : fill;
}

}  // namespace

void candidateSelectOn(InstructionSet set, const double* column, int32_t from, int32_t m, int32_t k, double fill,
                       double bound, bool fillsLeft, double* values, double* rowNumbers, int& shift)
{
    runOn<CandidateSelect>(set, column, from, m, k, fill, bound, fillsLeft, false, values, rowNumbers, shift);
}

bool sampledCandidateSelectOn(InstructionSet set, const double* column, int32_t m, int32_t k, double fill,
                              double* values, double* rowNumbers, int& shift)
{
    if (m < kSampleRows || m / kSampledMinRowsPerPosition < k)
        return false;
    const int32_t rank = static_cast<int32_t>(static_cast<int64_t>(k) * kSampleRows * kSampleTargetTenths
                                              / (10 * static_cast<int64_t>(m)));
    const double bound = sampledBound(column, m, rank, fill);
    if (!(bound < fill))
        return false;
    return runOn<CandidateSelect>(set, column, 0, m, k, fill, bound, true, true, values, rowNumbers, shift);
}
