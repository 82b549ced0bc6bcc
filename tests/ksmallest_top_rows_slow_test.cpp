// selectSmallestPerColumn and its strategies on columns of 2^31 - 1 rows and
// just below, where a row position plus a block length passes the int32
// range. The column is a read-only anonymous mapping of zero pages (virtual
// memory only; the machine's zero page backs all of it), with its first and
// last pages mapped writable: the first hold a start of the column, the last
// a few negative values, so that the result shows the last rows were seen.
// Every result is compared with the plain procedure on the short column that
// keeps the start, enough of the zeros and the end. Far too slow without
// optimisation: labelled slow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "common/instruction_set.h"
#include "ksmallest/candidate_select.h"
#include "ksmallest/insertion_select.h"
#include "ksmallest/radix_order.h"
#include "ksmallest/ring_select.h"
#include "ksmallest/select_smallest_per_column.h"
#include "support/bits.h"
#include "support/ksmallest_reference.h"
#include "support/mapped_arrays.h"

using testsupport::kInf;
using testsupport::sameBitsVector;

namespace {

constexpr int32_t kMostRows = 2147483647;
constexpr int32_t kStartRows = 1024;  // rows of the writable start
constexpr int32_t kEndRows = 2048;    // rows of the writable end

// The negative values in the last rows of a column.
const double kEndValues[] = {-4.0, -1.0, -7.0, -1.0, -2.0, -9.0, -0.5, -5.0, -6.0, -8.0};
constexpr int32_t kEndCount = sizeof kEndValues / sizeof kEndValues[0];

using TallColumn = testsupport::MappedArray<double>;

// A column of kMostRows doubles, zero but for its writable start and end. The
// mapping holds one row more, a whole number of pages, so that the column
// starts on a page boundary.
TallColumn tallColumn()
{
    return TallColumn::readOnlyZeros(size_t(kMostRows) + 1, kStartRows, kEndRows);
}

// Writes the start, rows 0 .. kStartRows-1.
void setStart(const TallColumn& column, const std::vector<double>& start)
{
    std::copy(start.begin(), start.end(), column.data());
}

// Zeroes the writable end, then puts kEndValues in the last rows of a column
// of m rows.
void setEnd(const TallColumn& column, int32_t m)
{
    std::fill(column.tail(), column.data() + kMostRows, 0.0);
    std::copy(kEndValues, kEndValues + kEndCount, column.data() + (m - kEndCount));
}

std::vector<double> descendingStart()
{
    std::vector<double> start(kStartRows);
    for (int32_t r = 0; r < kStartRows; ++r)
        start[r] = 2.0 - r / 2048.0;
    return start;
}

std::vector<double> uniformStart()
{
    std::mt19937_64 engine(2147483647);
    std::uniform_real_distribution<double> uniform(1.0, 2.0);
    std::vector<double> start(kStartRows);
    for (double& x : start)
        x = uniform(engine);
    return start;
}

struct Selection {
    std::vector<double> values;
    std::vector<double> rowNumbers;
};

// The plain procedure's result for the column of m rows: on the start, k + 16
// zeros (no later zero can be selected: the first k zeros fill the block, and
// an equal value is refused) and the end, with the end's rows moved back to
// where they stand.
Selection expectedFor(const std::vector<double>& start, int32_t m, int32_t k)
{
    std::vector<double> shortColumn = start;
    shortColumn.insert(shortColumn.end(), static_cast<size_t>(k) + 16, 0.0);
    shortColumn.insert(shortColumn.end(), kEndValues, kEndValues + kEndCount);
    const int32_t shortRows = static_cast<int32_t>(shortColumn.size());
    const reference::Selection plain =
        reference::selectSmallestPerColumn(shortColumn.data(), shortRows, 1, k, kInf);
    Selection expected{plain.values, plain.rowNumbers};
    for (double& row : expected.rowNumbers)
        if (row > shortRows - kEndCount)
            row += static_cast<double>(m - shortRows);
    return expected;
}

::testing::AssertionResult same(const Selection& expected, const std::vector<double>& values,
                                const std::vector<double>& rowNumbers)
{
    ::testing::AssertionResult v = sameBitsVector(expected.values, values);
    if (!v)
        return v << " (values)";
    ::testing::AssertionResult r = sameBitsVector(expected.rowNumbers, rowNumbers);
    if (!r)
        return r << " (row numbers)";
    return ::testing::AssertionSuccess();
}

TEST(SelectSmallestPerColumnAtTheTopOfTheRowRange, EveryStrategyReachesTheLastRows)
{
    const TallColumn column = tallColumn();
    if (!column.mapped())
        GTEST_SKIP() << "no read-only mapping of 2^31 - 1 doubles on this machine";
    const InstructionSet set = widestInstructionSet();
    const std::vector<double> descending = descendingStart();
    const std::vector<double> uniform = uniformStart();

    // At k = 100 the ring stops within the uniform start, so the public
    // routine finishes that column on the candidate path.
    constexpr int32_t kCandidateK = 100;
    {
        std::vector<double> values(kCandidateK), rowNumbers(kCandidateK);
        const RingStop stop =
            ringSelectOn(set, uniform.data(), kStartRows, kCandidateK, kInf, values.data(), rowNumbers.data());
        ASSERT_LT(stop.row, kStartRows);
    }

    for (int32_t m : {kMostRows, kMostRows - 6, kMostRows - 7}) {
        SCOPED_TRACE(::testing::Message() << "m " << m);
        setEnd(column, m);

        // Insertion (k = 1 through the public routine) and the ring (k = 30,
        // which finishes a column whose every row taken goes to the front).
        setStart(column, descending);
        {
            std::vector<double> values(1), rowNumbers(1);
            selectSmallestPerColumn(column.data(), m, 1, 1, kInf, values.data(), rowNumbers.data());
            EXPECT_TRUE(same(expectedFor(descending, m, 1), values, rowNumbers)) << " (k 1)";
        }
        {
            std::vector<double> values(30), rowNumbers(30);
            const RingStop stop = ringSelectOn(set, column.data(), m, 30, kInf, values.data(), rowNumbers.data());
            EXPECT_EQ(m, stop.row);
            EXPECT_TRUE(same(expectedFor(descending, m, 30), values, rowNumbers)) << " (ring, k 30)";
        }

        // The candidates, after the ring.
        setStart(column, uniform);
        {
            std::vector<double> values(kCandidateK), rowNumbers(kCandidateK);
            selectSmallestPerColumn(column.data(), m, 1, kCandidateK, kInf, values.data(), rowNumbers.data());
            EXPECT_TRUE(same(expectedFor(uniform, m, kCandidateK), values, rowNumbers)) << " (k 100)";
        }
    }
}

}  // namespace
