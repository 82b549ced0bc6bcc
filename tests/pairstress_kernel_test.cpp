// pairStressGradient against the worked cases and against a plain reference
// that finds the runs first and then sums each one, over seeded random lists.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pairstress/pair_stress_gradient.h"
#include "support/bits.h"
#include "support/pairstress_reference.h"

namespace {

using testsupport::AwkwardDoubles;
using testsupport::kInf;
using testsupport::kNaN;
using testsupport::sameBits;
using testsupport::sameBitsVector;

struct Outcome {
    std::vector<double> G;
    double stress = 0.0;
};

// Runs the kernel with G inside a guarded block, and fails the test if the
// kernel writes outside G or reports a missing buffer.
Outcome runKernel(const std::vector<double>& X, int32_t d, int32_t N, const std::vector<double>& I,
                  const std::vector<double>& J, const std::vector<double>& T)
{
    constexpr size_t kGuard = 4;
    constexpr double kSentinel = -1234.5;
    const size_t size = static_cast<size_t>(d) * static_cast<size_t>(N);
    std::vector<double> block(size + 2 * kGuard, kSentinel);
    for (size_t i = 0; i < size; ++i)
        block[kGuard + i] = 0.0;

    Outcome outcome;
    outcome.stress = kSentinel;
    const bool done = pairStressGradient(X.data(), d, N, static_cast<int32_t>(T.size()), I.data(), J.data(),
                                         T.data(), block.data() + kGuard, &outcome.stress);
    EXPECT_TRUE(done);
    for (size_t i = 0; i < kGuard; ++i) {
        EXPECT_TRUE(sameBits(block[i], kSentinel)) << "written before G";
        EXPECT_TRUE(sameBits(block[kGuard + size + i], kSentinel)) << "written after G";
    }
    outcome.G.assign(block.begin() + kGuard, block.begin() + kGuard + static_cast<ptrdiff_t>(size));
    return outcome;
}

// ---- Worked cases -------------------------------------------------------------

struct WorkedCase {
    const char* name;
    int32_t d;
    int32_t N;
    std::vector<double> X;
    std::vector<double> I;
    std::vector<double> J;
    std::vector<double> T;
    std::vector<double> expectedG;
    double expectedStress;
};

// Point 1 at (0, 0), point 2 at (3, 4): squared distance 25.
const std::vector<double> kTwoPoints = {0, 0, 3, 4};

const WorkedCase kWorkedCases[] = {
    {"one pair", 2, 2, kTwoPoints, {1}, {2}, {20}, {-15, -20, 0, 0}, 25},
    {"two runs", 2, 2, kTwoPoints, {1, 2}, {2, 1}, {20, 20}, {-15, -20, 15, 20}, 50},
    {"second run of point 1 replaces the first", 2, 2, kTwoPoints, {1, 2, 1}, {2, 1, 2}, {20, 20, 24},
     {-3, -4, 15, 20}, 51},
    {"fractional indices name the truncated point", 2, 2, kTwoPoints, {1.9, 2.5, 1.9}, {2.5, 1.9, 2.5},
     {20, 20, 24}, {-3, -4, 15, 20}, 51},
    // 1 and 1.5 both name point 1, so the two pairs form one run: tot = 6, acc = 6 * (3, 4).
    {"runs are found after truncation", 2, 2, kTwoPoints, {1, 1.5}, {2, 2.7}, {20, 24}, {-18, -24, 0, 0}, 26},
    {"self pair gives exact zeros", 2, 2, kTwoPoints, {2}, {2}, {3}, {0, 0, 0, 0}, 9},
    {"empty list", 2, 2, kTwoPoints, {}, {}, {}, {0, 0, 0, 0}, 0},
    {"no coordinates: the stress sums the squared targets", 0, 2, {}, {1, 2}, {2, 1}, {3, -4}, {}, 25},
};

TEST(PairStressGradient, WorkedCases)
{
    for (const WorkedCase& c : kWorkedCases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = runKernel(c.X, c.d, c.N, c.I, c.J, c.T);
        EXPECT_TRUE(sameBitsVector(c.expectedG, outcome.G));
        EXPECT_TRUE(sameBits(c.expectedStress, outcome.stress)) << outcome.stress;
    }
}

TEST(PairStressGradient, ReadsOnlyTheFirstPIndexValues)
{
    // Values past the second pair would name no point; the kernel must not use them.
    const std::vector<double> I = {1, 2, kNaN, 0, 1e300};
    const std::vector<double> J = {2, 1, -kInf, 3};
    std::vector<double> G(4, 0.0);
    double stress = 0.0;
    ASSERT_TRUE(pairStressGradient(kTwoPoints.data(), 2, 2, 2, I.data(), J.data(),
                                   std::vector<double>{20, 20}.data(), G.data(), &stress));
    EXPECT_TRUE(sameBitsVector({-15, -20, 15, 20}, G));
    EXPECT_TRUE(sameBits(50.0, stress));
}

// ---- Plain reference (tests/support/pairstress_reference.h) -------------------

Outcome referencePairStress(const std::vector<double>& X, int d, int N, const std::vector<double>& I,
                            const std::vector<double>& J, const std::vector<double>& T)
{
    const reference::PairStress plain = reference::pairStressGradient(X, d, N, I, J, T);
    Outcome outcome;
    outcome.G = plain.G;
    outcome.stress = plain.stress;
    return outcome;
}

// A 1-based index value for point p, often with a fraction that truncation drops.
double indexValueFor(int p, AwkwardDoubles& random)
{
    const double u = random.uniform();
    if (u < 0.4)
        return p;
    if (u < 0.55)
        return p + 0.5;
    if (u < 0.7)
        return std::nextafter(static_cast<double>(p + 1), 0.0);  // the largest value naming p
    return p + random.uniform();
}

TEST(PairStressGradient, MatchesThePlainReferenceOnRandomGroupedLists)
{
    for (uint32_t seed = 1; seed <= 3000; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        AwkwardDoubles random(seed);
        const int d = random.integer(0, 5);
        const int N = random.integer(1, 8);
        // Some lists keep every value finite; the rest mix in NaN, infinities and extremes.
        const double special = seed % 3 == 0 ? 0.0 : 0.04;

        std::vector<double> X(static_cast<size_t>(d) * N);
        for (double& x : X)
            x = special > 0 ? random.next(special) : random.nextFinite();

        // Runs of random points and lengths; a point may come back later in
        // the list (its column is then replaced) or right after itself (the
        // two stretches then form one run).
        std::vector<double> I, J, T;
        const int runs = random.integer(0, 6);
        for (int r = 0; r < runs; ++r) {
            const int p = random.integer(1, N);
            const int length = random.integer(1, 6);
            for (int k = 0; k < length; ++k) {
                I.push_back(indexValueFor(p, random));
                J.push_back(indexValueFor(random.integer(1, N), random));
                T.push_back(special > 0 ? random.next(special) : random.nextFinite());
            }
        }

        const Outcome expected = referencePairStress(X, d, N, I, J, T);
        const Outcome actual = runKernel(X, d, N, I, J, T);
        ASSERT_TRUE(sameBitsVector(expected.G, actual.G));
        ASSERT_TRUE(sameBits(expected.stress, actual.stress)) << actual.stress << " vs " << expected.stress;
    }
}

}  // namespace
