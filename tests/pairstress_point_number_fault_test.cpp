// findPointNumberFault on every instruction set this machine runs, against
// the plain test of each value in turn: the same first fault, position and
// value bit for bit, over seeded random lists, every position of a fault, the
// edges of the point range, and lists of 2^31-1 values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/instruction_set.h"
#include "common/truncation.h"
#include "find_point_number_fault.h"
#include "support/instruction_sets.h"
#include "support/bits.h"
#include "support/mapped_arrays.h"

using testsupport::supportedSets;

namespace {

using testsupport::bitsOf;
using testsupport::kInf;
using testsupport::kNaN;

// The plain procedure: the first value that does not truncate into 1 .. N.
PointNumberFault plainFirstFault(const std::vector<double>& values, int32_t N)
{
    for (size_t k = 0; k < values.size(); ++k)
        if (!truncatesIntoRange(values[k], 1, N))
            return {true, static_cast<int32_t>(k), values[k]};
    return {false, 0, 0.0};
}

void expectSameFault(const PointNumberFault& expected, const PointNumberFault& actual)
{
    EXPECT_EQ(expected.found, actual.found);
    EXPECT_EQ(expected.position, actual.position);
    EXPECT_EQ(bitsOf(expected.value), bitsOf(actual.value));
}

// Values that fail, or only just pass, for N points.
std::vector<double> awkwardValues(int32_t N)
{
    const double above = static_cast<double>(N) + 1.0;
    return {0.0,
            -0.0,
            0.5,
            std::nextafter(1.0, 0.0),
            1.0,
            std::nextafter(above, 0.0),
            above,
            above + 0.5,
            -1.0,
            kNaN,
            -kNaN,
            kInf,
            -kInf,
            2147483648.0,
            -2147483648.0,
            -2147483649.0,
            1e300,
            -1e300,
            std::numeric_limits<double>::denorm_min(),
            std::numeric_limits<double>::max()};
}

TEST(FindPointNumberFault, SeededListsGiveThePlainFirstFault)
{
    std::mt19937_64 random(20261221);
    const int32_t pointCounts[] = {0, 1, 2, 3, 17, 1000, 2147483647};
    for (InstructionSet set : supportedSets()) {
        SCOPED_TRACE(instructionSetName(set));
        int found = 0;
        int late = 0;  // faults past the first 32 values
        for (int trial = 0; trial < 3000; ++trial) {
            const int32_t N = pointCounts[trial % 7];
            const size_t count = trial % 5 == 0 ? random() % 2000 : random() % 100;
            const std::vector<double> awkward = awkwardValues(N);
            // Mostly sound lists, so that faults fall anywhere, late ones included.
            const double faultRate = (trial % 4) * 0.002;
            std::uniform_real_distribution<double> sound(1.0, static_cast<double>(N) + 1.0);
            std::uniform_real_distribution<double> unit(0.0, 1.0);
            std::vector<double> values(count);
            for (double& x : values)
                x = (N == 0 || unit(random) < faultRate) ? awkward[random() % awkward.size()] : sound(random);
            SCOPED_TRACE("trial " + std::to_string(trial));
            const PointNumberFault expected = plainFirstFault(values, N);
            expectSameFault(expected, findPointNumberFaultOn(set, values.data(), static_cast<int32_t>(count), N));
            found += expected.found;
            late += expected.found && expected.position >= 32;
        }
        EXPECT_GT(found, 500);
        EXPECT_LT(found, 2500);
        EXPECT_GT(late, 100);
    }
}

TEST(FindPointNumberFault, EveryPositionOfAFault)
{
    // Lengths across several blocks of every path, with a fault at each
    // position, alone or followed by a second one.
    const int32_t N = 5;
    for (InstructionSet set : supportedSets()) {
        SCOPED_TRACE(instructionSetName(set));
        for (int32_t count = 0; count <= 100; ++count) {
            std::vector<double> values(count);
            for (int32_t k = 0; k < count; ++k)
                values[k] = 1.0 + (k % 5) + 0.75;
            expectSameFault({false, 0, 0.0}, findPointNumberFaultOn(set, values.data(), count, N));
            for (int32_t k = 0; k < count; ++k)
                for (double bad : awkwardValues(N)) {
                    if (truncatesIntoRange(bad, 1, N))
                        continue;
                    std::vector<double> faulty = values;
                    faulty[k] = bad;
                    SCOPED_TRACE("count " + std::to_string(count) + ", fault at " + std::to_string(k));
                    expectSameFault({true, k, bad}, findPointNumberFaultOn(set, faulty.data(), count, N));
                    faulty[count - 1] = kNaN;
                    if (k + 1 < count)
                        expectSameFault({true, k, bad}, findPointNumberFaultOn(set, faulty.data(), count, N));
                }
        }
    }
}

TEST(FindPointNumberFault, TheWidestSetIsTheDefault)
{
    const std::vector<double> values = {1, 2, 3.5, 4, 0.5, 2};
    expectSameFault(findPointNumberFaultOn(widestInstructionSet(), values.data(), 6, 4),
                    findPointNumberFault(values.data(), 6, 4));
    expectSameFault({true, 4, 0.5}, findPointNumberFault(values.data(), 6, 4));
}

// 2^31-1 values, the most an int32 count gives: the scans step through them
// in blocks without a position passing 2^31-1, and find a fault in the very
// last one. The values are a 2 MiB tile of 1.0 mapped 8192 times.
TEST(FindPointNumberFaultTopOfRange, ListsOfTwoToTheThirtyOneMinusOneValues)
{
    // 2^31 values of 1.0: the last, position 2^31-1, lies past the list; the
    // one before it, position 2^31-2, is the list's last, and 0.5.
    const testsupport::MappedArray<double> mapping =
        testsupport::repeatedValueWithOneOther(size_t(1) << 31, 1.0, (size_t(1) << 31) - 2, 0.5);
    if (!mapping.mapped())
        GTEST_SKIP() << "the system refused to map 16 GiB of address space";
    const double* values = mapping.data();
    for (InstructionSet set : supportedSets()) {
        SCOPED_TRACE(instructionSetName(set));
        expectSameFault({true, INT32_MAX - 1, 0.5}, findPointNumberFaultOn(set, values, INT32_MAX, 1));
        expectSameFault({false, 0, 0.0}, findPointNumberFaultOn(set, values, INT32_MAX - 1, 1));
    }
}

}  // namespace
