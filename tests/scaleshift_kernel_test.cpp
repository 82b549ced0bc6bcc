// scaleAndShift against a plain element-by-element reference, bit for bit.
#include "scaleshift/scale_and_shift.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/lanes.h"
#include "support/instruction_sets.h"
#include "support/bits.h"
#include "support/mapped_arrays.h"
#include "support/scaleshift_reference.h"

using testsupport::supportedSets;

namespace {

using testsupport::AwkwardDoubles;
using testsupport::identicalBitsVector;
using testsupport::kInf;
using testsupport::kNaN;
using testsupport::sameBits;
using testsupport::sameBitsArray;
using testsupport::sameBitsVector;

// The plain element-by-element procedure (tests/support/scaleshift_reference.h).
std::vector<double> reference(const std::vector<double>& A, int32_t m, int32_t n, int32_t k,
                              const std::vector<double>& u, const std::vector<double>& v)
{
    std::vector<double> R(static_cast<size_t>(m) * n);
    reference::scaleAndShift(A.data(), m, n, k, u.data(), v.data(), R.data());
    return R;
}

std::vector<double> draw(AwkwardDoubles& gen, size_t count, double special)
{
    std::vector<double> values(count);
    for (double& x : values)
        x = gen.next(special);
    return values;
}

int32_t drawMultiplier(AwkwardDoubles& gen)
{
    switch (gen.integer(0, 5)) {
    case 0:
        return gen.integer(-3, 3);
    case 1:
        return INT32_MIN;
    case 2:
        return INT32_MAX;
    case 3:
        return gen.integer(-1000000, 1000000);
    case 4:
        return 1;
    default:
        return gen.integer(INT32_MIN, INT32_MAX);
    }
}

// The plain procedure with every operand in its place, ((k * a) + u) + v by
// the lane layer's scalar operations (orderedAdd, orderedMul): where two NaNs
// meet, the first operand's is kept, as on every set.
std::vector<double> referenceInOrder(const std::vector<double>& A, int32_t m, int32_t n, int32_t k,
                                     const std::vector<double>& u, const std::vector<double>& v)
{
    std::vector<double> R(A.size());
    for (int32_t j = 0; j < n; ++j)
        for (int32_t i = 0; i < m; ++i) {
            const size_t p = static_cast<size_t>(i) + static_cast<size_t>(j) * m;
            R[p] = orderedAdd(orderedAdd(orderedMul(static_cast<double>(k), A[p]), u[j]), v[i]);
        }
    return R;
}

// NaNs of both signs and several payloads in A, u and v, so that two NaN
// operands meet in many additions: every set, the portable one included,
// gives the NaN signs and payloads of the plain procedure with its operands
// in place (so an operand order changed on every set at once shows too), in
// columns long and short enough for every part of the vector paths (the
// aligning rows, the body, streaming, the tail) and in a single row. The
// standard C++ lanes of a portable-only build leave the order of two NaN
// operands to the compiler.
TEST(ScaleAndShift, EverySetGivesTheNaNsOfThePlainProcedure)
{
#if !NBKERNELS_X86_PATHS
    GTEST_SKIP() << "a build of the portable paths alone keeps no NaN operand order";
#endif
    AwkwardDoubles gen(77);
    const int32_t shapes[][2] = {{1, 1}, {1, 37}, {3, 5}, {7, 9}, {65, 3}, {130, 4}, {2048, 2049}};
    for (const auto& shape : shapes) {
        const int32_t m = shape[0], n = shape[1];
        std::vector<double> A(static_cast<size_t>(m) * n), u(n), v(m);
        for (std::vector<double>* values : {&A, &u, &v})
            for (double& x : *values)
                x = gen.nextWithNaNs(0.4);
        for (int32_t k : {0, 3, -1}) {
            const std::vector<double> expected = referenceInOrder(A, m, n, k, u, v);
            for (InstructionSet set : supportedSets()) {
                // Offset by one element, so that the aligning rows are taken too.
                std::vector<double> R(A.size() + 1);
                scaleAndShiftOn(set, A.data(), m, n, k, u.data(), v.data(), R.data() + 1);
                ASSERT_TRUE(identicalBitsVector(expected, std::vector<double>(R.begin() + 1, R.end())))
                    << instructionSetName(set) << ", " << m << "x" << n << ", k " << k;
            }
        }
    }
}

TEST(ScaleAndShift, MatchesReferenceOnAwkwardInputs)
{
    AwkwardDoubles gen(20261220);
    for (int trial = 0; trial < 2000; ++trial) {
        const int32_t m = gen.integer(0, 9);
        const int32_t n = gen.integer(0, 9);
        const int32_t k = drawMultiplier(gen);
        const double special = trial % 2 == 0 ? 0.0 : 0.1;
        const std::vector<double> A = draw(gen, static_cast<size_t>(m) * n, special);
        const std::vector<double> u = draw(gen, n, special);
        const std::vector<double> v = draw(gen, m, special);

        const std::vector<double> expected = reference(A, m, n, k, u, v);
        std::vector<double> R(static_cast<size_t>(m) * n, kNaN);
        scaleAndShift(A.data(), m, n, k, u.data(), v.data(), R.data());
        ASSERT_TRUE(sameBitsVector(expected, R)) << "trial " << trial << ", " << m << " x " << n << ", k = " << k;
        for (InstructionSet set : supportedSets()) {
            std::fill(R.begin(), R.end(), kNaN);
            scaleAndShiftOn(set, A.data(), m, n, k, u.data(), v.data(), R.data());
            ASSERT_TRUE(sameBitsVector(expected, R))
                << instructionSetName(set) << ", trial " << trial << ", " << m << " x " << n << ", k = " << k;
        }
    }
}

// Columns long enough for the vectorised body of every instruction width,
// with every remainder length, and awkward values throughout.
TEST(ScaleAndShift, VectorisedColumnsMatchReference)
{
    AwkwardDoubles gen(424242);
    for (int trial = 0; trial < 400; ++trial) {
        // One row in five: the single-row paths take several columns at a time.
        const bool oneRow = trial % 5 == 0;
        const int32_t m = oneRow ? 1 : gen.integer(0, 70);
        const int32_t n = oneRow ? gen.integer(1, 70) : gen.integer(1, 5);
        const int32_t k = drawMultiplier(gen);
        const double special = trial % 3 == 0 ? 0.0 : 0.1;
        const std::vector<double> A = draw(gen, static_cast<size_t>(m) * n, special);
        const std::vector<double> u = draw(gen, n, special);
        const std::vector<double> v = draw(gen, m, special);
        const std::vector<double> expected = reference(A, m, n, k, u, v);
        for (InstructionSet set : supportedSets()) {
            // Offset by one element so that the columns start unaligned.
            std::vector<double> R(static_cast<size_t>(m) * n + 2, kNaN);
            scaleAndShiftOn(set, A.data(), m, n, k, u.data(), v.data(), R.data() + 1);
            const std::vector<double> got(R.begin() + 1, R.end() - 1);
            ASSERT_TRUE(sameBitsVector(expected, got))
                << instructionSetName(set) << ", trial " << trial << ", " << m << " x " << n << ", k = " << k;
            ASSERT_TRUE(std::isnan(R.front()) && std::isnan(R.back())) << "written outside the result";
        }
    }
}

// Offsets of very different magnitudes, where adding them to each other first
// or fusing the product with the first addition changes the last bits.
TEST(ScaleAndShift, MatchesReferenceWhereRoundingOrderShows)
{
    AwkwardDoubles gen(7);
    for (int trial = 0; trial < 50; ++trial) {
        const int32_t m = trial % 2 == 0 ? 37 : 1, n = trial % 2 == 0 ? 23 : 851;
        std::vector<double> A(m * n), u(n), v(m);
        for (double& x : A)
            x = gen.nextFinite() / 3.0;
        for (double& x : u)
            x = gen.nextFinite() * 1e15;
        for (double& x : v)
            x = gen.nextFinite() / 7.0;
        const int32_t k = gen.integer(-5, 5);
        const std::vector<double> expected = reference(A, m, n, k, u, v);
        for (InstructionSet set : supportedSets()) {
            std::vector<double> R(m * n);
            scaleAndShiftOn(set, A.data(), m, n, k, u.data(), v.data(), R.data());
            ASSERT_TRUE(sameBitsVector(expected, R)) << instructionSetName(set) << ", trial " << trial;
        }
    }
}

// A result of more than 2^22 elements, which the wider sets write around the
// caches, with odd columns (every start alignment and a partial last vector).
TEST(ScaleAndShift, LargeResultsMatchReference)
{
    AwkwardDoubles gen(33);
    const int32_t m = 2053, n = 2044;
    const std::vector<double> A = draw(gen, size_t(m) * n, 0.01), u = draw(gen, n, 0.01), v = draw(gen, m, 0.01);
    const std::vector<double> expected = reference(A, m, n, -7, u, v);
    for (InstructionSet set : supportedSets()) {
        std::vector<double> R(size_t(m) * n, kNaN);
        scaleAndShiftOn(set, A.data(), m, n, -7, u.data(), v.data(), R.data());
        ASSERT_TRUE(sameBitsVector(expected, R)) << instructionSetName(set);
    }
}

TEST(ScaleAndShift, AddsColumnOffsetBeforeRowOffset)
{
    // 1e16 + 1 rounds back to 1e16 each time; 1e16 + (1 + 1) would not.
    const double A[] = {1e16, 1e16};
    const double u[] = {1.0, 3.0};
    const double v[] = {1.0};
    double R[2];
    scaleAndShift(A, 1, 2, 1, u, v, R);
    const double expected[] = {1e16, 1e16 + 4.0};
    EXPECT_TRUE(sameBitsArray(expected, R, 2));
}

TEST(ScaleAndShift, SignedZerosAndSpecialValues)
{
    // k = 0 keeps the sign of the product: 0 * -1 = -0, and -0 + -0 = -0.
    const double A[] = {-1.0, 1.0, kInf, kNaN};
    const double u[] = {-0.0, -0.0, 0.0, 0.0};
    const double v[] = {-0.0};
    double R[4];
    scaleAndShift(A, 1, 4, 0, u, v, R);
    EXPECT_TRUE(sameBits(-0.0, R[0]));
    EXPECT_TRUE(sameBits(0.0, R[1]));
    EXPECT_NE(R[2], R[2]);  // 0 * inf
    EXPECT_NE(R[3], R[3]);
}

TEST(ScaleAndShift, WritesExactlyTheResult)
{
    const int32_t m = 3, n = 4;
    std::vector<double> A(m * n, 1.0), u(n, 2.0), v(m, 3.0);
    std::vector<double> R(m * n + 2, -7.0);
    scaleAndShift(A.data(), m, n, 5, u.data(), v.data(), R.data() + 1);
    EXPECT_EQ(R.front(), -7.0);
    EXPECT_EQ(R.back(), -7.0);
    for (int p = 1; p <= m * n; ++p)
        EXPECT_EQ(R[p], 10.0) << "position " << p - 1;
}

TEST(ScaleAndShift, EmptyOrNegativeCountsTouchNothing)
{
    // Null arrays: any read or write would crash.
    scaleAndShift(nullptr, 0, 3, 2, nullptr, nullptr, nullptr);
    scaleAndShift(nullptr, 2, 0, 2, nullptr, nullptr, nullptr);
    scaleAndShift(nullptr, -1, 3, 2, nullptr, nullptr, nullptr);
    scaleAndShift(nullptr, 3, -1, 2, nullptr, nullptr, nullptr);
    SUCCEED();
}

// m*n = 2^31 - 1, the largest count within the limits, as one column and as
// one row, on every set. The matrix and the long offset vector are zero pages
// whose last elements hold values of the test's own; the result is a few MB
// mapped over and over, its last elements memory of their own. Those last
// elements must hold the values of the last positions: every position and
// bound of the walk stays within range up to the end.
TEST(ScaleAndShiftTopOfRange, ReachesTheLastElementOfTheLargestMatrices)
{
    constexpr int32_t kCount = INT32_MAX;
    constexpr int32_t kTail = 4099;  // last elements with values of their own
    using testsupport::MappedArray;
    const MappedArray<double> A = MappedArray<double>::readOnlyZeros(kCount, 0, kTail);
    const MappedArray<double> offsets = MappedArray<double>::readOnlyZeros(kCount, 0, kTail);
    const MappedArray<double> R = testsupport::repeatedWritable<double>(kCount, kTail);
    if (!A.mapped() || !offsets.mapped() || !R.mapped())
        GTEST_SKIP() << "the system refused 48 GB of virtual memory";
    AwkwardDoubles gen(2147);
    for (int32_t t = 0; t < kTail; ++t) {
        A.tail()[t] = gen.next(0.02);
        offsets.tail()[t] = gen.next(0.02);
    }
    const double single = 0.375;
    const int32_t k = -3;
    for (const bool oneColumn : {true, false}) {
        const int32_t m = oneColumn ? kCount : 1, n = oneColumn ? 1 : kCount;
        const double* u = oneColumn ? &single : offsets.data();
        const double* v = oneColumn ? offsets.data() : &single;
        std::vector<double> expected(kTail);
        if (oneColumn)
            reference::scaleAndShift(A.tail(), kTail, 1, k, &single, offsets.tail(), expected.data());
        else
            reference::scaleAndShift(A.tail(), 1, kTail, k, offsets.tail(), &single, expected.data());
        for (InstructionSet set : supportedSets()) {
            std::fill(R.tail(), R.tail() + kTail, kNaN);
            scaleAndShiftOn(set, A.data(), m, n, k, u, v, R.data());
            ASSERT_TRUE(sameBitsArray(expected.data(), R.tail(), kTail))
                << instructionSetName(set) << (oneColumn ? ", one column" : ", one row");
        }
    }
}

}  // namespace
