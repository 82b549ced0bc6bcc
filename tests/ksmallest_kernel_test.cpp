// selectSmallestPerColumn against the worked cases and a plain reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "ksmallest/select_smallest_per_column.h"
#include "support/bits.h"
#include "support/ksmallest_reference.h"

using testsupport::AwkwardDoubles;
using testsupport::kInf;
using testsupport::kNaN;
using testsupport::sameBits;
using testsupport::sameBitsVector;

namespace {

struct Selection {
    std::vector<double> values;
    std::vector<double> rowNumbers;
};

Selection select(const std::vector<double>& A, int32_t m, int32_t n, int32_t k, double fill = kInf)
{
    Selection out;
    out.values.assign(static_cast<size_t>(k) * n, 0.0);
    out.rowNumbers.assign(static_cast<size_t>(k) * n, 0.0);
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
        const Selection got = select(c.A, c.m, c.n, c.k);
        EXPECT_TRUE(sameBitsVector(c.values, got.values));
        EXPECT_TRUE(sameBitsVector(c.rowNumbers, got.rowNumbers));
    }
}

TEST(SelectSmallestPerColumn, FillValueIsTheAdmissionBound)
{
    // With a finite fill only values below it are taken; the fill is copied bit
    // for bit into the positions left over.
    const Selection got = select({3, -1, 2, 5, 2}, 5, 1, 4, 2.0);
    EXPECT_TRUE(sameBitsVector({-1, 2, 2, 2}, got.values));
    EXPECT_TRUE(sameBitsVector({2, 0, 0, 0}, got.rowNumbers));
}

// A column of m values drawn in one of several ways.
std::vector<double> drawColumn(AwkwardDoubles& source, int32_t m, int style)
{
    std::vector<double> column(m);
    switch (style) {
    case 0:  // anything, with many specials
        for (double& x : column)
            x = source.next(0.25);
        break;
    case 1:  // nothing but ties among a handful of values
        for (double& x : column) {
            const double few[] = {-1.0, -0.0, 0.0, 1.0, 2.0, kNaN, kInf, -kInf};
            x = few[source.integer(0, 7)];
        }
        break;
    case 2:  // ascending
    case 3:  // descending
        for (double& x : column)
            x = source.nextFinite();
        std::sort(column.begin(), column.end());
        if (style == 3)
            std::reverse(column.begin(), column.end());
        break;
    default:  // ordinary values with occasional specials
        for (double& x : column)
            x = source.next(0.05);
        break;
    }
    return column;
}

TEST(SelectSmallestPerColumn, MatchesThePlainProcedureBitForBit)
{
    AwkwardDoubles source(20261220);
    for (int trial = 0; trial < 3000; ++trial) {
        const int32_t m = source.integer(0, 40);
        const int32_t n = source.integer(0, 4);
        const int32_t k = source.integer(1, m + 4);
        std::vector<double> A;
        for (int32_t j = 0; j < n; ++j) {
            const std::vector<double> column = drawColumn(source, m, source.integer(0, 4));
            A.insert(A.end(), column.begin(), column.end());
        }
        SCOPED_TRACE(::testing::Message() << "trial " << trial << ": m " << m << ", n " << n << ", k " << k);
        const Selection expected = reference(A, m, n, k);
        const Selection got = select(A, m, n, k);
        ASSERT_TRUE(sameBitsVector(expected.values, got.values));
        ASSERT_TRUE(sameBitsVector(expected.rowNumbers, got.rowNumbers));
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
        const std::vector<double> A = drawColumn(source, m, source.integer(0, 4));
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

}  // namespace

namespace {

// Columns for the larger-k paths (ring, append phase, heap): long enough and
// shaped so that a column starts on the ring and moves on to the heap, or
// stays on the ring throughout.
std::vector<double> drawLongColumn(AwkwardDoubles& source, int32_t m, int style)
{
    std::vector<double> column(m);
    switch (style) {
    case 0:  // ties among a few values, signed zeros, NaN and infinities
        for (double& x : column) {
            const double few[] = {-1.0, -0.0, 0.0, 1.0, 2.0, kNaN, kInf, -kInf};
            x = few[source.integer(0, 7)];
        }
        break;
    case 1:  // nothing but signed zeros: which one survives is decided by rows alone
        for (double& x : column)
            x = source.integer(0, 1) ? 0.0 : -0.0;
        break;
    case 2:  // descending, with runs of equal values
    case 3:  // ascending, with runs of equal values
        for (double& x : column)
            x = static_cast<double>(source.integer(-20, 20));
        std::sort(column.begin(), column.end());
        if (style == 2)
            std::reverse(column.begin(), column.end());
        break;
    case 4:  // descending first, then random: leaves the ring part-way
        for (double& x : column)
            x = source.next(0.05);
        std::sort(column.begin(), column.begin() + m / 2, [](double a, double b) { return a > b; });
        break;
    case 5:  // many ties at the k-th value: a plateau below a few smaller values
        for (double& x : column)
            x = source.uniform() < 0.9 ? 3.0 : source.nextFinite();
        break;
    case 6:  // sawtooth of descending runs
        for (int32_t r = 0; r < m; ++r)
            column[r] = static_cast<double>((m - r) % 37) + (r % 3 == 0 ? -0.0 : 0.0);
        break;
    default:  // ordinary values with occasional specials
        for (double& x : column)
            x = source.next(0.05);
        break;
    }
    return column;
}

TEST(SelectSmallestPerColumn, LargerKPathsMatchThePlainProcedureBitForBit)
{
    AwkwardDoubles source(9001);
    for (int trial = 0; trial < 1500; ++trial) {
        const int32_t m = source.integer(0, 700);
        const int32_t kChoices[] = {17, 18, 31, 64, 100, 257, std::max(17, m - 1), std::max(17, m),
                                    std::max(17, m + 3), source.integer(17, 800)};
        const int32_t k = kChoices[source.integer(0, 9)];
        const int32_t n = source.integer(1, 3);
        const int style = source.integer(0, 7);
        std::vector<double> A;
        for (int32_t j = 0; j < n; ++j) {
            const std::vector<double> column = drawLongColumn(source, m, style);
            A.insert(A.end(), column.begin(), column.end());
        }
        // A finite fill bounds what is taken, and is copied into the positions left over.
        const double fills[] = {kInf, kInf, 0.0, 2.5, -kInf};
        const double fill = fills[source.integer(0, 4)];
        SCOPED_TRACE(::testing::Message() << "trial " << trial << ": m " << m << ", n " << n << ", k " << k
                                          << ", style " << style << ", fill " << fill);
        const Selection expected = reference(A, m, n, k, fill);
        const Selection got = select(A, m, n, k, fill);
        ASSERT_TRUE(sameBitsVector(expected.values, got.values));
        ASSERT_TRUE(sameBitsVector(expected.rowNumbers, got.rowNumbers));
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
            const Selection expected = reference(A, m, 1, k);
            const Selection got = select(A, m, 1, k);
            ASSERT_TRUE(sameBitsVector(expected.values, got.values));
            ASSERT_TRUE(sameBitsVector(expected.rowNumbers, got.rowNumbers));
        }
    }
}

}  // namespace

namespace {

// Columns for the candidate path, long enough for many reductions: the
// candidates fill their room of 2k rows again and again, and the radix select
// and sort meet keys that share long prefixes, that tie, or that differ in
// their last bits only.
std::vector<double> drawCandidateColumn(AwkwardDoubles& source, int32_t m, int style)
{
    std::vector<double> column(m);
    switch (style) {
    case 0:  // uniform, as in the benchmarks
        for (double& x : column)
            x = source.uniform();
        break;
    case 1:  // values one ulp apart around 1, with repeats: keys differ in their last bits
        for (double& x : column)
            x = 1.0 + source.integer(0, 300) * 2.220446049250313e-16;
        break;
    case 2:  // mixture with NaN, infinities, signed zeros, huge and tiny values
        for (double& x : column)
            x = source.next(0.15);
        break;
    case 3:  // a plateau at the k-th value: many ties, a few values below it
        for (double& x : column)
            x = source.uniform() < 0.95 ? -0.0 : source.uniform() - 0.5;
        break;
    case 4:  // random, then descending: the bound falls at every row
        for (double& x : column)
            x = source.uniform();
        std::sort(column.begin() + m / 3, column.end(), [](double a, double b) { return a > b; });
        break;
    case 5:  // descending, then random: the ring, full, hands over part-way
        for (double& x : column)
            x = source.nextFinite();
        std::sort(column.begin(), column.begin() + m / 2, [](double a, double b) { return a > b; });
        break;
    case 6:  // nothing but signed zeros and -Inf
        for (double& x : column) {
            const double few[] = {0.0, -0.0, -kInf};
            x = few[source.integer(0, 2)];
        }
        break;
    case 7:  // every value the same
        std::fill(column.begin(), column.end(), 2.5);
        break;
    case 8:  // ascending runs that restart lower: the ring, then candidates, then ties
        for (int32_t r = 0; r < m; ++r)
            column[r] = static_cast<double>(r % 97) - static_cast<double>(r / 97);
        break;
    default:  // negative values of mixed magnitude, with NaN
        for (double& x : column)
            x = source.uniform() < 0.1 ? kNaN : -std::ldexp(source.uniform(), source.integer(-1060, 1000));
        break;
    }
    return column;
}

TEST(SelectSmallestPerColumn, CandidatePathMatchesThePlainProcedureBitForBit)
{
    AwkwardDoubles source(424242);
    for (int trial = 0; trial < 400; ++trial) {
        const int32_t m = source.integer(0, 4000);
        const int32_t kChoices[] = {17, 25, 40, 100, 129, 300, std::max(25, m / 2), std::max(25, m), m + 5,
                                    source.integer(17, 1200)};
        const int32_t k = kChoices[source.integer(0, 9)];
        const int32_t n = source.integer(1, 3);
        const int style = source.integer(0, 9);
        std::vector<double> A;
        for (int32_t j = 0; j < n; ++j) {
            const std::vector<double> column = drawCandidateColumn(source, m, style);
            A.insert(A.end(), column.begin(), column.end());
        }
        const double fills[] = {kInf, kInf, kInf, 0.5, -0.0, 0.0, -kInf, 1.0 + 150 * 2.220446049250313e-16};
        const double fill = fills[source.integer(0, 7)];
        SCOPED_TRACE(::testing::Message() << "trial " << trial << ": m " << m << ", n " << n << ", k " << k
                                          << ", style " << style << ", fill " << fill);
        const Selection expected = reference(A, m, n, k, fill);
        const Selection got = select(A, m, n, k, fill);
        ASSERT_TRUE(sameBitsVector(expected.values, got.values));
        ASSERT_TRUE(sameBitsVector(expected.rowNumbers, got.rowNumbers));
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
                A[static_cast<size_t>(j) * m + r] = (j % 3 == 2 ? -1.0 : 1.0) * std::ldexp(source.uniform(), exponent);
        }
        SCOPED_TRACE(::testing::Message() << "k " << k);
        const Selection expected = reference(A, m, n, k);
        const Selection got = select(A, m, n, k);
        ASSERT_TRUE(sameBitsVector(expected.values, got.values));
        ASSERT_TRUE(sameBitsVector(expected.rowNumbers, got.rowNumbers));
    }
}

TEST(SelectSmallestPerColumn, RowsBeyondSixteenBits)
{
    // Row numbers above 65536 through the ring, the move to candidates and
    // the sort by row: a long descending start, then random values.
    AwkwardDoubles source(5);
    const int32_t m = 70000;
    std::vector<double> A(m);
    for (int32_t r = 0; r < m; ++r)
        A[r] = r < 66000 ? static_cast<double>(m - r) : source.uniform() * 5000.0;
    for (int32_t k : {17, 300}) {
        SCOPED_TRACE(::testing::Message() << "k " << k);
        const Selection expected = reference(A, m, 1, k);
        const Selection got = select(A, m, 1, k);
        ASSERT_TRUE(sameBitsVector(expected.values, got.values));
        ASSERT_TRUE(sameBitsVector(expected.rowNumbers, got.rowNumbers));
    }
}

}  // namespace

namespace {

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
        const Selection expected = reference(A, m, 1, k, fill);
        const Selection got = select(A, m, 1, k, fill);
        ASSERT_TRUE(sameBitsVector(expected.values, got.values));
        ASSERT_TRUE(sameBitsVector(expected.rowNumbers, got.rowNumbers));
    }
}

}  // namespace
