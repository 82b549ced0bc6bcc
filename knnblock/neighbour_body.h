// The body of the nearest-neighbour kernel, written once over a set's lane
// operations. It is included once per instruction set, inside that set's
// namespace, after the set has defined:
//   Lanes              the vector type and its operations (see below)
//   kTileVectors       vectors of candidate points per register tile
//   kTileQueries       query points per register tile
// Lanes provides: V; kWidth (lanes per V); zero(); load(const double*);
// broadcast(double); mul(V, V); add(V, V); store(double*, V); and
// lessMask(V a, V b), the bit l set when a[l] < b[l] (false for NaN).
//
// Every lane does what the plain procedure does to one element, in the same
// order: acc = acc + x*y for each coordinate, then ((-2 * acc) + sqy) + sqx.

constexpr int32_t kTilePoints = Lanes::kWidth * kTileVectors;

// Packs candidate points first .. first+count-1 (count <= panelPoints) into
// panel, tile by tile: for tile t and coordinate r, the kTilePoints values
// x(r) of the tile's points side by side; lanes past the last point hold 0.
inline void packPanel(const double* points, int64_t m, int64_t first, int64_t count, double* panel)
{
    const int64_t tiles = (count + kTilePoints - 1) / kTilePoints;
    for (int64_t t = 0; t < tiles; ++t) {
        double* tile = panel + t * m * kTilePoints;
        for (int64_t l = 0; l < kTilePoints; ++l) {
            const int64_t i = t * kTilePoints + l;
            if (i < count) {
                const double* x = points + (first + i) * m;
                for (int64_t r = 0; r < m; ++r)
                    tile[r * kTilePoints + l] = x[r];
            } else {
                for (int64_t r = 0; r < m; ++r)
                    tile[r * kTilePoints + l] = 0.0;
            }
        }
    }
}

// acc[v][c] = sum over r of tile(r, v) * y_c(r), from 0, coordinates in order.
inline void gramRegisterTile(const double* tile, const double* const y[kTileQueries], int64_t m,
                             typename Lanes::V acc[kTileVectors][kTileQueries])
{
    for (int v = 0; v < kTileVectors; ++v)
        for (int c = 0; c < kTileQueries; ++c)
            acc[v][c] = Lanes::zero();
    for (int64_t r = 0; r < m; ++r) {
        typename Lanes::V x[kTileVectors];
        for (int v = 0; v < kTileVectors; ++v)
            x[v] = Lanes::load(tile + r * kTilePoints + v * Lanes::kWidth);
        for (int c = 0; c < kTileQueries; ++c) {
            const typename Lanes::V b = Lanes::broadcast(y[c][r]);
            for (int v = 0; v < kTileVectors; ++v)
                acc[v][c] = Lanes::add(acc[v][c], Lanes::mul(x[v], b));
        }
    }
}

// ksmallest's step for one entry x of row `row` (0-based) in a column of
// `kept` values and row numbers, sorted, with the fill behind the entries.
inline void insertCandidate(double x, int64_t row, double* values, double* rows, int64_t kept)
{
    if (!(x < values[kept - 1]))
        return;
    int64_t p = 0;
    while (!(values[p] >= x))
        ++p;
    for (int64_t s = kept - 1; s > p; --s) {
        values[s] = values[s - 1];
        rows[s] = rows[s - 1];
    }
    values[p] = x;
    rows[p] = static_cast<double>(row + 1);
}

// The neighbours of queries first .. last-1 over every candidate, panel by
// panel of candidates (ascending), so that each query sees its candidates in
// ascending order.
inline void neighboursOfQueries(const Work& w, int64_t first, int64_t last, double* panel)
{
    typedef typename Lanes::V V;
    const V minusTwo = Lanes::broadcast(-2.0);
    for (int64_t c0 = 0; c0 < w.n; c0 += w.panelPoints) {
        const int64_t count = w.n - c0 < w.panelPoints ? w.n - c0 : w.panelPoints;
        packPanel(w.points, w.m, c0, count, panel);
        const int64_t tiles = (count + kTilePoints - 1) / kTilePoints;
        for (int64_t q0 = first; q0 < last; q0 += kTileQueries) {
            const int64_t queriesHere = last - q0 < kTileQueries ? last - q0 : kTileQueries;
            const double* y[kTileQueries];
            double selfRow[kTileQueries];
            V sqy[kTileQueries];
            for (int c = 0; c < kTileQueries; ++c) {
                const int64_t q = q0 + (c < queriesHere ? c : queriesHere - 1);
                const int64_t column = static_cast<int64_t>(w.queryNumbers[q]) - 1;
                y[c] = w.queries + column * w.m;
                selfRow[c] = w.excludeSelf ? static_cast<double>(column) : -1.0;
                sqy[c] = Lanes::broadcast(w.queryNorms[q]);
            }
            for (int64_t t = 0; t < tiles; ++t) {
                V acc[kTileVectors][kTileQueries];
                gramRegisterTile(panel + t * w.m * kTilePoints, y, w.m, acc);
                const int64_t base = c0 + t * kTilePoints;
                V sqx[kTileVectors];
                for (int v = 0; v < kTileVectors; ++v)
                    sqx[v] = Lanes::load(w.pointNorms + base + v * Lanes::kWidth);
                for (int c = 0; c < queriesHere; ++c) {
                    double* values = w.distances + (q0 + c) * w.k;
                    double* rows = w.neighbours + (q0 + c) * w.k;
                    const V threshold = Lanes::broadcast(values[w.kept - 1]);
                    for (int v = 0; v < kTileVectors; ++v) {
                        V d = Lanes::mul(minusTwo, acc[v][c]);
                        d = Lanes::add(d, sqy[c]);
                        d = Lanes::add(d, sqx[v]);
                        unsigned taken = Lanes::lessMask(d, threshold);
                        if (taken == 0)
                            continue;
                        double lane[Lanes::kWidth];
                        Lanes::store(lane, d);
                        for (; taken != 0; taken &= taken - 1) {
                            const int l = __builtin_ctz(taken);
                            const int64_t i = base + v * Lanes::kWidth + l;
                            if (i >= w.n || static_cast<double>(i) == selfRow[c])
                                continue;
                            insertCandidate(lane[l], i, values, rows, w.kept);
                        }
                    }
                }
            }
        }
    }
}

// G of candidates first .. first+count-1 and every query, for the benchmark.
inline void gramTile(const double* points, int64_t m, int64_t first, int64_t count, const double* queries,
                     const double* queryNumbers, int64_t queryCount, double* panel, double* gram)
{
    packPanel(points, m, first, count, panel);
    const int64_t tiles = (count + kTilePoints - 1) / kTilePoints;
    for (int64_t q0 = 0; q0 < queryCount; q0 += kTileQueries) {
        const int64_t queriesHere = queryCount - q0 < kTileQueries ? queryCount - q0 : kTileQueries;
        const double* y[kTileQueries];
        for (int c = 0; c < kTileQueries; ++c) {
            const int64_t q = q0 + (c < queriesHere ? c : queriesHere - 1);
            y[c] = queries + (static_cast<int64_t>(queryNumbers[q]) - 1) * m;
        }
        for (int64_t t = 0; t < tiles; ++t) {
            typename Lanes::V acc[kTileVectors][kTileQueries];
            gramRegisterTile(panel + t * m * kTilePoints, y, m, acc);
            for (int c = 0; c < queriesHere; ++c)
                for (int v = 0; v < kTileVectors; ++v) {
                    double lane[Lanes::kWidth];
                    Lanes::store(lane, acc[v][c]);
                    for (int l = 0; l < Lanes::kWidth; ++l) {
                        const int64_t i = t * kTilePoints + v * Lanes::kWidth + l;
                        if (i < count)
                            gram[(q0 + c) * count + i] = lane[l];
                    }
                }
        }
    }
}
