// selectSmallestPerColumn and each of its strategies against the worked cases
// and the plain insertion procedure, on every instruction set this machine
// runs; and the radix pieces of the candidate path against the standard
// library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/instruction_set.h"
#include "ksmallest/candidate_select.h"
#include "ksmallest/insertion_select.h"
#include "ksmallest/radix_order.h"
#include "ksmallest/ring_select.h"
#include "ksmallest/select_smallest_per_column.h"
#include "support/instruction_sets.h"
#include "support/bits.h"
#include "support/ksmallest_reference.h"

using testsupport::AwkwardDoubles;
using testsupport::kInf;
using testsupport::kNaN;
using testsupport::sameBits;
using testsupport::sameBitsVector;

using testsupport::supportedSets;

namespace {

// What the outputs hold before a call: never zero, never the fill, so that a
// position the kernel fails to write shows.
double poison()
{
    const uint64_t bits = 0x7ff4dead0000beefu;  // a signalling NaN
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

struct Selection {
    std::vector<double> values;
    std::vector<double> rowNumbers;
};

// Output blocks of k x n, every element poisoned.
Selection poisoned(int32_t k, int32_t n)
{
    const size_t count = static_cast<size_t>(k) * static_cast<size_t>(n);
    return Selection{std::vector<double>(count, poison()), std::vector<double>(count, -poison())};
}

Selection selectOn(InstructionSet set, const std::vector<double>& A, int32_t m, int32_t n, int32_t k,
                   double fill = kInf)
{
    Selection out = poisoned(k, n);
    selectSmallestPerColumnOn(set, A.empty() ? nullptr : A.data(), m, n, k, fill,
                              out.values.empty() ? nullptr : out.values.data(),
                              out.rowNumbers.empty() ? nullptr : out.rowNumbers.data());
    return out;
}

Selection select(const std::vector<double>& A, int32_t m, int32_t n, int32_t k, double fill = kInf)
{
    Selection out = poisoned(k, n);
    selectSmallestPerColumn(A.empty() ? nullptr : A.data(), m, n, k, fill,
                            out.values.empty() ? nullptr : out.values.data(),
                            out.rowNumbers.empty() ? nullptr : out.rowNumbers.data());
    return out;
}

// The insertion procedure written out plainly (tests/support/ksmallest_reference.h).
Selection reference(const std::vector<double>& A, int32_t m, int32_t n, int32_t k, double fill = kInf)
{
    reference::Selection plain = reference::selectSmallestPerColumn(A.data(), m, n, k, fill);
    return Selection{plain.values, plain.rowNumbers};
}

::testing::AssertionResult sameSelection(const Selection& expected, const Selection& got)
{
    ::testing::AssertionResult values = sameBitsVector(expected.values, got.values);
    if (!values)
        return values << " (values)";
    ::testing::AssertionResult rows = sameBitsVector(expected.rowNumbers, got.rowNumbers);
    if (!rows)
        return rows << " (row numbers)";
    return ::testing::AssertionSuccess();
}

// The public routine on every supported set against the plain procedure.
::testing::AssertionResult matchesOnEverySet(const std::vector<double>& A, int32_t m, int32_t n, int32_t k,
                                             double fill = kInf)
{
    const Selection expected = reference(A, m, n, k, fill);
    for (InstructionSet set : supportedSets()) {
        ::testing::AssertionResult same = sameSelection(expected, selectOn(set, A, m, n, k, fill));
        if (!same)
            return same << " on " << instructionSetName(set);
    }
    return ::testing::AssertionSuccess();
}

// ---- Worked cases ------------------------------------------------------------

struct WorkedCase {
    const char* what;
    int32_t m, n, k;
    std::vector<double> A;
    std::vector<double> values;
    std::vector<double> rowNumbers;
};

TEST(SelectSmallestPerColumn, WorkedCases)
{
    const std::vector<WorkedCase> cases = {
        {"equal values: row 3 equals the last and is not taken", 3, 1, 2, {5, 5, 5}, {5, 5}, {2, 1}},
        {"a smaller value pushes the earlier 5 out", 4, 1, 2, {5, 5, 5, 1}, {1, 5}, {4, 2}},
        {"ascending with a tie at the end", 4, 1, 2, {1, 2, 2, 3}, {1, 2}, {1, 2}},
        {"k = 3, later 2 in front", 6, 1, 3, {4, 2, 7, 2, 9, 1}, {1, 2, 2}, {6, 4, 2}},
        {"k beyond m", 2, 1, 4, {3, 1}, {1, 3, kInf, kInf}, {2, 1, 0, 0}},
        {"no rows", 0, 2, 2, {}, {kInf, kInf, kInf, kInf}, {0, 0, 0, 0}},
        {"no columns", 3, 0, 2, {}, {}, {}},
        {"NaN and +Inf never taken", 4, 1, 3, {3, kNaN, kInf, 2}, {2, 3, kInf}, {4, 1, 0}},
        {"a column of NaN", 3, 1, 2, {kNaN, -kNaN, kNaN}, {kInf, kInf}, {0, 0}},
        {"-Inf taken first, the later one in front", 4, 1, 3, {1, -kInf, 0, -kInf}, {-kInf, -kInf, 0}, {4, 2, 3}},
        {"signed zeros are equal and keep their sign", 2, 1, 2, {0.0, -0.0}, {-0.0, 0.0}, {2, 1}},
        {"-0 equal to a full last 0 is not taken", 3, 1, 1, {0.0, -0.0, -0.0}, {0.0}, {1}},
        {"row numbers count within each column", 3, 2, 2, {3, 1, 2, 9, 8, 7}, {1, 2, 7, 8}, {2, 3, 3, 2}},
        {"k = 1 keeps the first minimum", 5, 1, 1, {4, 1, 3, 1, 2}, {1}, {2}},
        {"descending column, k = m", 4, 1, 4, {4, 3, 2, 1}, {1, 2, 3, 4}, {4, 3, 2, 1}},
    };
    for (const WorkedCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (InstructionSet set : supportedSets()) {
            SCOPED_TRACE(instructionSetName(set));
            const Selection got = selectOn(set, c.A, c.m, c.n, c.k);
            EXPECT_TRUE(sameBitsVector(c.values, got.values));
            EXPECT_TRUE(sameBitsVector(c.rowNumbers, got.rowNumbers));
        }
        EXPECT_TRUE(sameSelection(Selection{c.values, c.rowNumbers}, select(c.A, c.m, c.n, c.k)));
    }
}

TEST(SelectSmallestPerColumn, FillValueIsTheAdmissionBound)
{
    // With a finite fill only values below it are taken; the fill is copied bit
    // for bit into the positions left over.
    for (InstructionSet set : supportedSets()) {
        SCOPED_TRACE(instructionSetName(set));
        const Selection got = selectOn(set, {3, -1, 2, 5, 2}, 5, 1, 4, 2.0);
        EXPECT_TRUE(sameBitsVector({-1, 2, 2, 2}, got.values));
        EXPECT_TRUE(sameBitsVector({2, 0, 0, 0}, got.rowNumbers));
    }
}

// ---- One table of column kinds ---------------------------------------------------

enum class ColumnKind {
    manySpecials,           // anything, a quarter NaN or infinities
    fewValues,              // nothing but ties among -1, -0, 0, 1, 2, NaN, +Inf, -Inf
    ordinary,               // ordinary values with occasional specials
    uniform,                // uniform in [0, 1), as in the benchmarks
    ascending,              // finite values, sorted
    descending,             // finite values, sorted down: every row is taken
    ascendingIntegerRuns,   // sorted integers -20 .. 20: runs of equal values
    descendingIntegerRuns,  // the same, sorted down
    sawtooth,               // descending runs of 37 with signed zeros
    ascendingRestarts,      // ascending runs of 97 that restart lower
    descendingThenRandom,   // the ring hands over part-way, full
    randomThenDescending,   // the bound falls at every row late in the column
    signedZeros,            // only -0 and +0: which sign survives is decided by rows alone
    zerosAndMinusInf,       // only +0, -0 and -Inf
    plateau,                // nine in ten equal to 3: many ties at the k-th value
    negativeZeroPlateau,    // nineteen in twenty -0, the rest around it
    oneUlpApart,            // values one ulp apart around 1, with repeats
    negativeMagnitudes,     // negative values of every magnitude, with NaN
    allEqual,               // every value 2.5
    nanAndPlusInf,          // nothing that can be taken
    nanThenUniform,         // a long start of NaN and +Inf, then uniform values
};

constexpr ColumnKind kColumnKinds[] = {
    ColumnKind::manySpecials,
    ColumnKind::fewValues,
    ColumnKind::ordinary,
    ColumnKind::uniform,
    ColumnKind::ascending,
    ColumnKind::descending,
    ColumnKind::ascendingIntegerRuns,
    ColumnKind::descendingIntegerRuns,
    ColumnKind::sawtooth,
    ColumnKind::ascendingRestarts,
    ColumnKind::descendingThenRandom,
    ColumnKind::randomThenDescending,
    ColumnKind::signedZeros,
    ColumnKind::zerosAndMinusInf,
    ColumnKind::plateau,
    ColumnKind::negativeZeroPlateau,
    ColumnKind::oneUlpApart,
    ColumnKind::negativeMagnitudes,
    ColumnKind::allEqual,
    ColumnKind::nanAndPlusInf,
    ColumnKind::nanThenUniform,
};
constexpr int kColumnKindCount = sizeof kColumnKinds / sizeof kColumnKinds[0];

std::vector<double> drawColumn(AwkwardDoubles& source, int32_t m, ColumnKind kind)
{
    constexpr double kUlp = 2.220446049250313e-16;
    std::vector<double> column(m);
    const auto descendingOrder = [](double a, double b) { return a > b; };
    switch (kind) {
    case ColumnKind::manySpecials:
        for (double& x : column)
            x = source.next(0.25);
        break;
    case ColumnKind::fewValues:
        for (double& x : column) {
            const double few[] = {-1.0, -0.0, 0.0, 1.0, 2.0, kNaN, kInf, -kInf};
            x = few[source.integer(0, 7)];
        }
        break;
    case ColumnKind::ordinary:
        for (double& x : column)
            x = source.next(0.05);
        break;
    case ColumnKind::uniform:
        for (double& x : column)
            x = source.uniform();
        break;
    case ColumnKind::ascending:
    case ColumnKind::descending:
        for (double& x : column)
            x = source.nextFinite();
        std::sort(column.begin(), column.end());
        if (kind == ColumnKind::descending)
            std::reverse(column.begin(), column.end());
        break;
    case ColumnKind::ascendingIntegerRuns:
    case ColumnKind::descendingIntegerRuns:
        for (double& x : column)
            x = static_cast<double>(source.integer(-20, 20));
        std::sort(column.begin(), column.end());
        if (kind == ColumnKind::descendingIntegerRuns)
            std::reverse(column.begin(), column.end());
        break;
    case ColumnKind::sawtooth:
        for (int32_t r = 0; r < m; ++r)
            column[r] = static_cast<double>((m - r) % 37) + (r % 3 == 0 ? -0.0 : 0.0);
        break;
    case ColumnKind::ascendingRestarts:
        for (int32_t r = 0; r < m; ++r)
            column[r] = static_cast<double>(r % 97) - static_cast<double>(r / 97);
        break;
    case ColumnKind::descendingThenRandom:
        for (double& x : column)
            x = source.next(0.05);
        std::sort(column.begin(), column.begin() + m / 2, descendingOrder);
        break;
    case ColumnKind::randomThenDescending:
        for (double& x : column)
            x = source.uniform();
        std::sort(column.begin() + m / 3, column.end(), descendingOrder);
        break;
    case ColumnKind::signedZeros:
        for (double& x : column)
            x = source.integer(0, 1) ? 0.0 : -0.0;
        break;
    case ColumnKind::zerosAndMinusInf:
        for (double& x : column) {
            const double few[] = {0.0, -0.0, -kInf};
            x = few[source.integer(0, 2)];
        }
        break;
    case ColumnKind::plateau:
        for (double& x : column)
            x = source.uniform() < 0.9 ? 3.0 : source.nextFinite();
        break;
    case ColumnKind::negativeZeroPlateau:
        for (double& x : column)
            x = source.uniform() < 0.95 ? -0.0 : source.uniform() - 0.5;
        break;
    case ColumnKind::oneUlpApart:
        for (double& x : column)
            x = 1.0 + source.integer(0, 300) * kUlp;
        break;
    case ColumnKind::negativeMagnitudes:
        for (double& x : column)
            x = source.uniform() < 0.1 ? kNaN : -std::ldexp(source.uniform(), source.integer(-1060, 1000));
        break;
    case ColumnKind::allEqual:
        std::fill(column.begin(), column.end(), 2.5);
        break;
    case ColumnKind::nanAndPlusInf:
        for (double& x : column) {
            const double none[] = {kNaN, -kNaN, kInf};
            x = none[source.integer(0, 2)];
        }
        break;
    case ColumnKind::nanThenUniform:
        for (int32_t r = 0; r < m; ++r)
            column[r] = r < 3 * m / 4 ? (r % 2 ? kNaN : kInf) : source.uniform();
        break;
    }
    return column;
}

ColumnKind anyKind(AwkwardDoubles& source)
{
    return kColumnKinds[source.integer(0, kColumnKindCount - 1)];
}

// A matrix of n columns of one kind.
std::vector<double> drawMatrix(AwkwardDoubles& source, int32_t m, int32_t n, ColumnKind kind)
{
    std::vector<double> A;
    for (int32_t j = 0; j < n; ++j) {
        const std::vector<double> column = drawColumn(source, m, kind);
        A.insert(A.end(), column.begin(), column.end());
    }
    return A;
}

// ---- Each strategy on its own ------------------------------------------------------

// The state the ring leaves when it stops early, read from logical position 0.
Selection ringState(const Selection& blocks, const RingStop& stop)
{
    Selection state = blocks;
    std::rotate(state.values.begin(), state.values.begin() + stop.start, state.values.end());
    std::rotate(state.rowNumbers.begin(), state.rowNumbers.begin() + stop.start, state.rowNumbers.end());
    return state;
}

TEST(SelectionStrategies, EachMatchesThePlainProcedureOverTheTableOfColumnKinds)
{
    // Every strategy takes any k >= 1. Small k is the insertion procedure's
    // (up to kInsertionLimit), larger k the ring's; the ring, on columns of
    // random order and a k past a few dozen, stops part-way, where the
    // candidate path takes over. The candidate path is also run on whole
    // columns, and k = 1 and 2 give it its smallest room. On columns of
    // 512 rows and more, 16 per position at least, a bound from a sample
    // lets the candidates take the whole column when k entries lie below it.
    static_assert(kInsertionLimit == 24, "the k below straddle the insertion limit");
    const int32_t lengths[] = {0, 1, 7, 9, 40, 700, 2500};
    const double fills[] = {kInf, kInf, 0.0, -kInf};
    AwkwardDoubles source(20261221);
    int ringStops = 0;
    int ringStopsWithFillsLeft = 0;
    int ringFinishes = 0;
    int sampledFinishes = 0;
    int sampledDeclines = 0;
    for (ColumnKind kind : kColumnKinds) {
        for (int32_t m : lengths) {
            const std::vector<double> column = drawColumn(source, m, kind);
            const int32_t ks[] = {
                1,    2, 3, 8, 24, 25, 31, 64, 100, 257, std::max(1, m / 2), std::max(1, m - 1), std::max(1, m),
                m + 3};
            for (int32_t k : ks) {
                const double fill = fills[source.integer(0, 3)];
                SCOPED_TRACE(::testing::Message() << "kind " << static_cast<int>(kind) << ", m " << m << ", k " << k
                                                  << ", fill " << fill);
                const Selection expected = reference(column, m, 1, k, fill);
                for (InstructionSet set : supportedSets()) {
                    SCOPED_TRACE(instructionSetName(set));

                    Selection insertion = poisoned(k, 1);
                    insertionSelectOn(set, column.data(), m, k, fill, insertion.values.data(),
                                      insertion.rowNumbers.data());
                    ASSERT_TRUE(sameSelection(expected, insertion)) << " (insertion)";

                    Selection ring = poisoned(k, 1);
                    const RingStop stop =
                        ringSelectOn(set, column.data(), m, k, fill, ring.values.data(), ring.rowNumbers.data());
                    if (stop.row == m) {
                        ++ringFinishes;
                        ASSERT_TRUE(sameSelection(expected, ring)) << " (ring)";
                    } else {
                        // Stopped: the state after the rows offered so far.
                        ++ringStops;
                        ringStopsWithFillsLeft += stop.taken < k;
                        ASSERT_LT(stop.row, m);
                        ASSERT_TRUE(sameSelection(reference(column, stop.row, 1, k, fill), ringState(ring, stop)))
                            << " (ring stopped after row " << stop.row << ")";
                    }

                    Selection candidates = poisoned(k, 1);
                    int shift = kFirstDigitShift;
                    candidateSelectOn(set, column.data(), 0, m, k, fill, fill, true, candidates.values.data(),
                                      candidates.rowNumbers.data(), shift);
                    ASSERT_TRUE(sameSelection(expected, candidates)) << " (candidates from row 0)";

                    Selection sampled = poisoned(k, 1);
                    int sampledShift = kFirstDigitShift;
                    if (sampledCandidateSelectOn(set, column.data(), m, k, fill, sampled.values.data(),
                                                 sampled.rowNumbers.data(), sampledShift)) {
                        ++sampledFinishes;
                        ASSERT_TRUE(sameSelection(expected, sampled)) << " (candidates under a sampled bound)";
                    } else {
                        ++sampledDeclines;
                    }

                    // The dispatcher: the ring and, where it stops, the candidates.
                    ASSERT_TRUE(sameSelection(expected, selectOn(set, column, m, 1, k, fill))) << " (dispatcher)";
                }
            }
        }
    }
    // The table reaches the ring's hand-over, with and without fills left,
    // and columns that the ring finishes.
    EXPECT_GT(ringStops, 0);
    EXPECT_GT(ringStopsWithFillsLeft, 0);
    EXPECT_GT(ringFinishes, 0);
    EXPECT_GT(sampledFinishes, 0);
    EXPECT_GT(sampledDeclines, 0);
}

TEST(SelectionStrategies, TheRingHandsOverOnRandomColumnsOnly)
{
    // Which strategy a long column reaches at k = 100, on every set: the
    // ring finishes a descending column (every row goes to the front) and one
    // of equal values, and hands over a random one and an ascending one
    // (each row goes behind those held: the shorter side moves).
    AwkwardDoubles source(3);
    const int32_t m = 4000, k = 100;
    for (InstructionSet set : supportedSets()) {
        SCOPED_TRACE(instructionSetName(set));
        for (ColumnKind kind :
             {ColumnKind::descending, ColumnKind::allEqual, ColumnKind::uniform, ColumnKind::ascending}) {
            const std::vector<double> column = drawColumn(source, m, kind);
            Selection blocks = poisoned(k, 1);
            const RingStop stop =
                ringSelectOn(set, column.data(), m, k, kInf, blocks.values.data(), blocks.rowNumbers.data());
            const bool handsOver = kind == ColumnKind::uniform || kind == ColumnKind::ascending;
            EXPECT_EQ(handsOver, stop.row < m) << "kind " << static_cast<int>(kind);
        }
    }
}

// ---- The public routine over many random calls -----------------------------------

TEST(SelectSmallestPerColumn, MatchesThePlainProcedureBitForBit)
{
    AwkwardDoubles source(20261220);
    for (int trial = 0; trial < 3000; ++trial) {
        const int32_t m = source.integer(0, 40);
        const int32_t n = source.integer(0, 4);
        const int32_t k = source.integer(1, m + 4);
        std::vector<double> A;
        for (int32_t j = 0; j < n; ++j) {
            const std::vector<double> column = drawColumn(source, m, anyKind(source));
            A.insert(A.end(), column.begin(), column.end());
        }
        SCOPED_TRACE(::testing::Message() << "trial " << trial << ": m " << m << ", n " << n << ", k " << k);
        ASSERT_TRUE(matchesOnEverySet(A, m, n, k));
    }
}

TEST(SelectSmallestPerColumn, KeepsTheSmallestEntriesWithTheirRows)
{
    // Independently of the procedure: each column holds, ascending, the smallest
    // min(k, q) of its q entries that are neither NaN nor +Inf, each beside a
    // distinct row holding exactly that value, then +Inf beside row number 0.
    AwkwardDoubles source(7);
    for (int trial = 0; trial < 2000; ++trial) {
        const int32_t m = source.integer(0, 30);
        const int32_t k = source.integer(1, m + 3);
        const std::vector<double> A = drawColumn(source, m, anyKind(source));
        const Selection got = select(A, m, 1, k);

        std::vector<double> eligible;
        for (double x : A)
            if (!std::isnan(x) && x != kInf)
                eligible.push_back(x);
        std::sort(eligible.begin(), eligible.end());
        const int32_t taken = std::min<int32_t>(k, static_cast<int32_t>(eligible.size()));

        SCOPED_TRACE(::testing::Message() << "trial " << trial << ": m " << m << ", k " << k);
        std::vector<bool> used(m, false);
        for (int32_t i = 0; i < k; ++i) {
            const double row = got.rowNumbers[i];
            if (i >= taken) {
                ASSERT_TRUE(sameBits(kInf, got.values[i]));
                ASSERT_TRUE(sameBits(0.0, row));
                continue;
            }
            ASSERT_EQ(eligible[i], got.values[i]);  // equal as numbers: -0 == 0
            ASSERT_TRUE(row >= 1 && row <= m && row == std::floor(row));
            const int32_t r = static_cast<int32_t>(row) - 1;
            ASSERT_FALSE(used[r]) << "row " << row << " appears twice";
            used[r] = true;
            ASSERT_TRUE(sameBits(A[r], got.values[i]));
            if (i > 0 && got.values[i] == got.values[i - 1]) {
                ASSERT_LT(row, got.rowNumbers[i - 1]) << "equal values must put the later row first";
            }
        }
    }
}

TEST(SelectSmallestPerColumn, LargerKMatchesThePlainProcedureBitForBit)
{
    // k above the insertion limit, columns up to 700 rows: some stay on the
    // ring throughout, others move on to the candidates.
    AwkwardDoubles source(9001);
    for (int trial = 0; trial < 1500; ++trial) {
        const int32_t m = source.integer(0, 700);
        const int32_t kChoices[] = {25,
                                    26,
                                    31,
                                    64,
                                    100,
                                    257,
                                    std::max(25, m - 1),
                                    std::max(25, m),
                                    std::max(25, m + 3),
                                    source.integer(25, 800)};
        const int32_t k = kChoices[source.integer(0, 9)];
        const int32_t n = source.integer(1, 3);
        const ColumnKind kind = anyKind(source);
        const std::vector<double> A = drawMatrix(source, m, n, kind);
        // A finite fill bounds what is taken, and is copied into the positions left over.
        const double fills[] = {kInf, kInf, 0.0, 2.5, -kInf};
        const double fill = fills[source.integer(0, 4)];
        SCOPED_TRACE(::testing::Message() << "trial " << trial << ": m " << m << ", n " << n << ", k " << k
                                          << ", kind " << static_cast<int>(kind) << ", fill " << fill);
        ASSERT_TRUE(matchesOnEverySet(A, m, n, k, fill));
    }
}

TEST(SelectSmallestPerColumn, SkippedBlocksMatchThePlainProcedure)
{
    // Values just above the bound for whole blocks, then one below it at every
    // place within a block, for small and larger k.
    for (int32_t k : {1, 3, 16, 17, 24, 25, 40}) {
        for (int32_t at = 0; at < 24; ++at) {
            const int32_t m = 3 * k + 24;
            std::vector<double> A(m);
            for (int32_t r = 0; r < m; ++r)
                A[r] = r < 2 * k ? static_cast<double>(r % 5) : 10.0;
            A[2 * k + at] = -0.0;
            SCOPED_TRACE(::testing::Message() << "k " << k << ", at " << at);
            ASSERT_TRUE(matchesOnEverySet(A, m, 1, k));
        }
    }
}

TEST(SelectSmallestPerColumn, LongColumnsWithManyReductionsMatchThePlainProcedure)
{
    // Columns up to 4000 rows: the candidates fill their room of 2k rows again
    // and again, and the radix select and sort meet keys that share long
    // prefixes, that tie, or that differ in their last bits only.
    constexpr double kUlp = 2.220446049250313e-16;
    AwkwardDoubles source(424242);
    for (int trial = 0; trial < 400; ++trial) {
        const int32_t m = source.integer(0, 4000);
        const int32_t kChoices[] = {
            17, 25, 40, 100, 129, 300, std::max(25, m / 2), std::max(25, m), m + 5, source.integer(17, 1200)};
        const int32_t k = kChoices[source.integer(0, 9)];
        const int32_t n = source.integer(1, 3);
        const ColumnKind kind = anyKind(source);
        const std::vector<double> A = drawMatrix(source, m, n, kind);
        const double fills[] = {kInf, kInf, kInf, 0.5, -0.0, 0.0, -kInf, 1.0 + 150 * kUlp};
        const double fill = fills[source.integer(0, 7)];
        SCOPED_TRACE(::testing::Message() << "trial " << trial << ": m " << m << ", n " << n << ", k " << k
                                          << ", kind " << static_cast<int>(kind) << ", fill " << fill);
        ASSERT_TRUE(matchesOnEverySet(A, m, n, k, fill));
    }
}

TEST(SelectSmallestPerColumn, ColumnsOfEveryMagnitudeInOneCall)
{
    // Work carried from one column to the next must not change a result:
    // columns of very different magnitudes and signs, each long enough for
    // the candidate path, in one call.
    AwkwardDoubles source(77);
    const int32_t m = 1500;
    const int32_t n = 8;
    for (int32_t k : {17, 64, 700}) {
        std::vector<double> A(static_cast<size_t>(m) * n);
        for (int32_t j = 0; j < n; ++j) {
            const int exponent = (j % 2 ? 1 : -1) * 300 * (j / 2) / 3;
            for (int32_t r = 0; r < m; ++r)
                A[static_cast<size_t>(j) * m + r] =
                    (j % 3 == 2 ? -1.0 : 1.0) * std::ldexp(source.uniform(), exponent);
        }
        SCOPED_TRACE(::testing::Message() << "k " << k);
        ASSERT_TRUE(matchesOnEverySet(A, m, n, k));
    }
}

TEST(SelectSmallestPerColumn, RowsBeyondSixteenBits)
{
    // Row numbers above 65536 on the ring (a long descending start, then
    // random values, which the ring finishes: the descending rows count as
    // taken), and through the move to candidates and the sort by row (a long
    // start of NaN, then random values).
    AwkwardDoubles source(5);
    const int32_t m = 70000;
    std::vector<double> descendingStart(m);
    std::vector<double> nanStart(m);
    for (int32_t r = 0; r < m; ++r) {
        const double x = source.uniform() * 5000.0;
        descendingStart[r] = r < 66000 ? static_cast<double>(m - r) : x;
        nanStart[r] = r < 66000 ? kNaN : x;
    }
    for (int32_t k : {25, 300}) {
        SCOPED_TRACE(::testing::Message() << "k " << k);
        Selection blocks = poisoned(k, 1);
        const RingStop stop = ringSelectOn(widestInstructionSet(), nanStart.data(), m, k, kInf,
                                           blocks.values.data(), blocks.rowNumbers.data());
        ASSERT_LT(stop.row, m) << "the NaN start must reach the candidates";
        ASSERT_TRUE(matchesOnEverySet(descendingStart, m, 1, k));
        ASSERT_TRUE(matchesOnEverySet(nanStart, m, 1, k));
    }
}

TEST(SelectSmallestPerColumn, DescendingRunsMatchThePlainProcedure)
{
    // Strictly descending runs go to the front of the block (insertion, small
    // k) or of the ring in one step, and of a run longer than k only its last
    // k rows stay. Runs of every length around k, starting above or below what
    // is held, broken by repeats, signed zeros, NaN and -Inf.
    AwkwardDoubles source(31337);
    for (int trial = 0; trial < 800; ++trial) {
        const int32_t kChoices[] = {1, 2, 5, 16, 24, 25, 29, 64, 100};
        const int32_t k = kChoices[source.integer(0, 8)];
        const int32_t m = source.integer(0, 6 * k);
        std::vector<double> A;
        double level = static_cast<double>(source.integer(-50, 50));
        while (static_cast<int32_t>(A.size()) < m) {
            const int32_t length = source.integer(1, 3 * k);
            const double step = source.integer(0, 3) == 0 ? 0.5 : 1.0;
            for (int32_t i = 0; i < length && static_cast<int32_t>(A.size()) < m; ++i) {
                const int breaker = source.integer(0, 40);
                if (breaker == 0)
                    A.push_back(kNaN);
                else if (breaker == 1)
                    A.push_back(A.empty() ? 0.0 : A.back());  // a repeat
                else if (breaker == 2)
                    A.push_back(source.integer(0, 1) ? 0.0 : -0.0);
                else if (breaker == 3)
                    A.push_back(-kInf);
                else
                    A.push_back(level - step * i);
            }
            level = static_cast<double>(source.integer(-50, 50));
        }
        const double fills[] = {kInf, kInf, 0.0, 20.0, -kInf};
        const double fill = fills[source.integer(0, 4)];
        SCOPED_TRACE(::testing::Message() << "trial " << trial << ": m " << m << ", k " << k << ", fill " << fill);
        ASSERT_TRUE(matchesOnEverySet(A, m, 1, k, fill));
    }
}

// ---- The radix pieces ----------------------------------------------------------------

double fromBits(uint64_t bits)
{
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

TEST(RadixOrder, OrderKeyIsMonotoneOverAllDoublesWithTheZerosEqual)
{
    // Doubles of every class, ascending: the key must order them the same way,
    // strictly where they differ and equal where they compare equal.
    std::vector<double> xs = {-kInf,  -1.7976931348623157e308, -1.0, -2.2250738585072014e-308, -5e-324, -0.0, 0.0,
                              5e-324, 2.2250738585072014e-308, 1.0,  1.7976931348623157e308,   kInf};
    AwkwardDoubles source(11);
    for (int i = 0; i < 20000; ++i) {
        uint64_t bits = (static_cast<uint64_t>(source.engine()()) << 32) | source.engine()();
        const double x = fromBits(bits);
        if (std::isnan(x))
            continue;
        xs.push_back(x);
        xs.push_back(std::nextafter(x, kInf));  // neighbours differ in the last bit only
        xs.push_back(std::nextafter(x, -kInf));
    }
    std::sort(xs.begin(), xs.end());
    for (size_t i = 1; i < xs.size(); ++i) {
        const double a = xs[i - 1], b = xs[i];
        SCOPED_TRACE(::testing::Message() << a << " then " << b);
        if (a == b)
            ASSERT_EQ(orderKey(a), orderKey(b));
        else
            ASSERT_LT(orderKey(a), orderKey(b));
    }
    EXPECT_EQ(orderKey(-0.0), orderKey(0.0));
    EXPECT_LT(orderKey(-5e-324), orderKey(0.0));
    EXPECT_LT(orderKey(0.0), orderKey(5e-324));
}

// Columns and row lists for the radix pieces: sizes around the insertion
// sort's limit and the digit widths, keys that tie, that share long prefixes,
// or that span every magnitude; rows in any order.
struct RowList {
    std::vector<double> column;
    std::vector<int32_t> rows;
};

RowList drawRowList(AwkwardDoubles& source)
{
    const int32_t sizes[] = {1, 2, 15, 16, 17, 40, 255, 256, 257, 1000, 5000};
    const int32_t count = sizes[source.integer(0, 10)];
    const ColumnKind kinds[] = {ColumnKind::ordinary,    ColumnKind::uniform,           ColumnKind::oneUlpApart,
                                ColumnKind::signedZeros, ColumnKind::zerosAndMinusInf,  ColumnKind::allEqual,
                                ColumnKind::plateau,     ColumnKind::negativeMagnitudes};
    RowList list;
    list.column = drawColumn(source, 2 * count, kinds[source.integer(0, 7)]);
    for (double& x : list.column)
        if (std::isnan(x))
            x = -kInf;
    for (int32_t r = 0; r < 2 * count; ++r)
        if (source.integer(0, 1) || static_cast<int32_t>(list.rows.size()) + (2 * count - r) <= count)
            list.rows.push_back(r);
    list.rows.resize(count);
    std::shuffle(list.rows.begin(), list.rows.end(), source.engine());
    return list;
}

TEST(RadixOrder, SelectAgreesWithTheStandardLibrary)
{
    AwkwardDoubles source(12);
    for (int trial = 0; trial < 600; ++trial) {
        const RowList list = drawRowList(source);
        const int32_t count = static_cast<int32_t>(list.rows.size());
        const int32_t rank = source.integer(0, count - 1);
        std::vector<double> sorted;
        for (int32_t row : list.rows)
            sorted.push_back(list.column[row]);
        std::nth_element(sorted.begin(), sorted.begin() + rank, sorted.end());
        const double expected = sorted[rank];
        const int32_t below = static_cast<int32_t>(
            std::count_if(sorted.begin(), sorted.end(), [&](double x) { return x < expected; }));
        const int32_t equal = static_cast<int32_t>(
            std::count_if(sorted.begin(), sorted.end(), [&](double x) { return x == expected; }));
        for (int shift : {kFirstDigitShift, 63, 31, 0}) {
            SCOPED_TRACE(::testing::Message()
                         << "trial " << trial << ": count " << count << ", rank " << rank << ", shift " << shift);
            std::vector<int32_t> rows = list.rows;
            std::vector<int32_t> work(count, -1);
            int guess = shift;
            const RankedValue ranked =
                rankedValue(list.column.data(), rows.data(), count, rank, work.data(), guess);
            ASSERT_TRUE(rows == list.rows) << "the rows must not change";
            ASSERT_TRUE(std::find(rows.begin(), rows.end(), ranked.row) != rows.end());
            ASSERT_EQ(expected, list.column[ranked.row]);
            ASSERT_EQ(below, ranked.below);
            ASSERT_EQ(equal, ranked.equal);
        }
    }
}

TEST(RadixOrder, SortsAgreeWithTheStandardLibrary)
{
    AwkwardDoubles source(13);
    for (int trial = 0; trial < 600; ++trial) {
        const RowList list = drawRowList(source);
        const int32_t count = static_cast<int32_t>(list.rows.size());
        const double* column = list.column.data();
        // Stable by value, -0 tied with +0: the order of the rows as given decides.
        std::vector<int32_t> expected = list.rows;
        std::stable_sort(expected.begin(), expected.end(),
                         [column](int32_t a, int32_t b) { return orderKey(column[a]) < orderKey(column[b]); });
        for (int shift : {kFirstDigitShift, 63, 20, 0}) {
            SCOPED_TRACE(::testing::Message() << "trial " << trial << ": count " << count << ", shift " << shift);
            std::vector<int32_t> rows = list.rows;
            std::vector<int32_t> scratch(count, -1);
            sortRowsByValue(column, rows.data(), scratch.data(), count, shift);
            ASSERT_TRUE(rows == expected);
        }
        std::vector<int32_t> ascending = list.rows;
        std::sort(ascending.begin(), ascending.end());
        std::vector<int32_t> rows = list.rows;
        std::vector<int32_t> scratch(count, -1);
        sortRowsAscending(rows.data(), scratch.data(), count);
        ASSERT_TRUE(rows == ascending) << "trial " << trial;
    }
}

}  // namespace
