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
