#include "packed_symmetric.h"

#include "common/lanes.h"

// The sweep applies `count` vectors to the packed array: element (k, t) takes
// rows_b[k] * columns_b[t] for b = 0 .. count-1 in turn, each product one
// multiplication and each step sum + product one addition. (The product is
// written with the row's value first, so that the column's value, the same in
// every lane, can be read straight from memory into the multiplication.) The elements are
// independent of one another, so the sweep holds a tile of them in registers,
// one vector of rows (one row on the portable set, 4 on AVX2, 8 on AVX-512)
// of up to 8 columns, while every vector passes: the packed array is read and
// written once per call, and each element keeps its own running sum in the
// order of b. Lanes past a column's end (rows k > t)
// are masked off: they are neither read from the column nor written, and what
// they compute is dropped.

namespace {

// Element (0, t) of upper packed storage.
inline int64_t columnStart(int32_t t)
{
    return static_cast<int64_t>(t) * (t + 1) / 2;
}

inline int32_t smaller(int32_t a, int32_t b)
{
    return a < b ? a : b;
}

// The steps of a tile, written once per column c = 0 .. 7 of the tile and
// taken for the columns it has (c < C). Column t0 + c starts c*t0 + c(c+1)/2
// elements after column t0 and holds the tile's rows up to t0 + c. A column
// that fills every lane is stored whole: masked stores are slow on some
// processors. The column sums are named variables, s0 to s7, so that they
// stay in registers.
#define TILE_COLUMNS(STEP) STEP(0) STEP(1) STEP(2) STEP(3) STEP(4) STEP(5) STEP(6) STEP(7)
#define TILE_CELL(c) (first + ((c) * static_cast<int64_t>(t0) + (c) * ((c) + 1) / 2))
#define TILE_ROWS(c) (t0 + (c)-k0 + 1)
#define TILE_LOAD(c)       \
    if constexpr (C > (c)) \
        s##c = L::loadFirst(TILE_CELL(c), L::firstLanes(smaller(W, TILE_ROWS(c))));
#define TILE_UPDATE(c)     \
    if constexpr (C > (c)) \
        s##c = L::add(s##c, L::mulBroadcast(x, w + (c)));
#define TILE_STORE(c)                                                       \
    if constexpr (C > (c)) {                                                \
        if (TILE_ROWS(c) >= W)                                              \
            L::store(TILE_CELL(c), s##c);                                   \
        else                                                                \
            L::storeFirst(TILE_CELL(c), L::firstLanes(TILE_ROWS(c)), s##c); \
    }

template <InstructionSet Set> struct PackedSweep {
    using L = Lanes<Set>;
    using Vector = typename L::Vector;
    static constexpr int32_t W = L::kWidth;

    // Rows k0 .. k0+W-1 (those below n) of columns t0 .. t0+C-1, t0 >= k0.
    template <int C>
    static NBKERNELS_ALWAYS_INLINE void tile(double* ap, const double* rows, const double* columns, int64_t stride,
                                             int32_t count, int32_t k0, int32_t t0, int32_t n)
    {
        const typename L::Mask rowLanes = L::firstLanes(smaller(W, n - k0));
        double* const first = ap + columnStart(t0) + k0;
        const Vector zero = L::zero();
        Vector s0 = zero, s1 = zero, s2 = zero, s3 = zero, s4 = zero, s5 = zero, s6 = zero, s7 = zero;
        TILE_COLUMNS(TILE_LOAD)
        const double* r = rows + k0;
        const double* w = columns + t0;
        for (int32_t b = 0; b < count; ++b, r += stride, w += stride) {
            const Vector x = L::loadFirst(r, rowLanes);
            TILE_COLUMNS(TILE_UPDATE)
        }
        TILE_COLUMNS(TILE_STORE)
    }

    static NBKERNELS_ALWAYS_INLINE void run(double* ap, const double* rows, const double* columns, int64_t stride,
                                            int32_t count, int32_t n)
    {
        for (int32_t k0 = 0; k0 < n; k0 += W)
            for (int32_t t0 = k0; t0 < n; t0 += 8) {
                switch (smaller(8, n - t0)) {
                case 1:
                    tile<1>(ap, rows, columns, stride, count, k0, t0, n);
                    break;
                case 2:
                    tile<2>(ap, rows, columns, stride, count, k0, t0, n);
                    break;
                case 3:
                    tile<3>(ap, rows, columns, stride, count, k0, t0, n);
                    break;
                case 4:
                    tile<4>(ap, rows, columns, stride, count, k0, t0, n);
                    break;
                case 5:
                    tile<5>(ap, rows, columns, stride, count, k0, t0, n);
                    break;
                case 6:
                    tile<6>(ap, rows, columns, stride, count, k0, t0, n);
                    break;
                case 7:
                    tile<7>(ap, rows, columns, stride, count, k0, t0, n);
                    break;
                default:
                    tile<8>(ap, rows, columns, stride, count, k0, t0, n);
                    break;
                }
            }
    }
};

#undef TILE_COLUMNS
#undef TILE_CELL
#undef TILE_ROWS
#undef TILE_LOAD
#undef TILE_UPDATE
#undef TILE_STORE

}  // namespace

void packedBlockUpdateOn(InstructionSet set, double* ap, const double* rows, const double* columns, int32_t stride,
                         int32_t count, int32_t n)
{
    if (n <= 0 || count <= 0)
        return;
    runOn<PackedSweep>(set, ap, rows, columns, static_cast<int64_t>(stride), count, n);
}

void packedBlockUpdate(double* ap, const double* rows, const double* columns, int32_t stride, int32_t count,
                       int32_t n)
{
    packedBlockUpdateOn(widestInstructionSet(), ap, rows, columns, stride, count, n);
}
