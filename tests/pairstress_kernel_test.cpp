// pairStressGradient against the worked cases and against a plain reference
// that finds the runs first and then sums each one, over seeded random lists.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/instruction_set.h"
#include "pairstress/pair_passes.h"
#include "pairstress/pair_stress_gradient.h"
#include "support/instruction_sets.h"
#include "support/bits.h"
#include "support/pairstress_reference.h"

using testsupport::supportedSets;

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

// What G holds on entry: the kernel must write every element and read none.
constexpr double kStaleGradient = 987.25;

// Runs the kernel on the paths of one instruction set with G inside a guarded
// block and full of stale values, and fails the test if the kernel writes
// outside G or reports a missing buffer.
Outcome runKernelOn(InstructionSet set, const std::vector<double>& X, int32_t d, int32_t N,
                    const std::vector<double>& I, const std::vector<double>& J, const std::vector<double>& T)
{
    constexpr size_t kGuard = 4;
    constexpr double kSentinel = -1234.5;
    const size_t size = static_cast<size_t>(d) * static_cast<size_t>(N);
    std::vector<double> block(size + 2 * kGuard, kSentinel);
    for (size_t i = 0; i < size; ++i)
        block[kGuard + i] = kStaleGradient;

    Outcome outcome;
    outcome.stress = kSentinel;
    const bool done = pairStressGradientOn(set, X.data(), d, N, static_cast<int32_t>(T.size()), I.data(), J.data(),
                                           T.data(), block.data() + kGuard, &outcome.stress);
    EXPECT_TRUE(done);
    for (size_t i = 0; i < kGuard; ++i) {
        EXPECT_TRUE(sameBits(block[i], kSentinel)) << "written before G";
        EXPECT_TRUE(sameBits(block[kGuard + size + i], kSentinel)) << "written after G";
    }
    outcome.G.assign(block.begin() + kGuard, block.begin() + kGuard + static_cast<ptrdiff_t>(size));
    return outcome;
}

// The kernel on every supported set gives the expected outcome, bit for bit.
::testing::AssertionResult matchesOnEverySet(const Outcome& expected, const std::vector<double>& X, int32_t d,
                                             int32_t N, const std::vector<double>& I, const std::vector<double>& J,
                                             const std::vector<double>& T)
{
    for (InstructionSet set : supportedSets()) {
        const Outcome actual = runKernelOn(set, X, d, N, I, J, T);
        ::testing::AssertionResult sameG = sameBitsVector(expected.G, actual.G);
        if (!sameG)
            return sameG << " in G on " << instructionSetName(set) << ", d " << d << ", P " << T.size();
        if (!sameBits(expected.stress, actual.stress))
            return ::testing::AssertionFailure()
                << "stress " << actual.stress << " instead of " << expected.stress << " on "
                << instructionSetName(set) << ", d " << d << ", P " << T.size();
    }
    return ::testing::AssertionSuccess();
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
    {"second run of point 1 replaces the first",
     2,
     2,
     kTwoPoints,
     {1, 2, 1},
     {2, 1, 2},
     {20, 20, 24},
     {-3, -4, 15, 20},
     51},
    {"fractional indices name the truncated point",
     2,
     2,
     kTwoPoints,
     {1.9, 2.5, 1.9},
     {2.5, 1.9, 2.5},
     {20, 20, 24},
     {-3, -4, 15, 20},
     51},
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
        Outcome expected;
        expected.G = c.expectedG;
        expected.stress = c.expectedStress;
        EXPECT_TRUE(matchesOnEverySet(expected, c.X, c.d, c.N, c.I, c.J, c.T));
    }
}

TEST(PairStressGradient, ReadsOnlyTheFirstPIndexValues)
{
    // Values past the second pair would name no point; the kernel must not use them.
    const std::vector<double> I = {1, 2, kNaN, 0, 1e300};
    const std::vector<double> J = {2, 1, -kInf, 3};
    std::vector<double> G(4, kStaleGradient);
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
        const int d = random.integer(0, 17);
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

        ASSERT_TRUE(matchesOnEverySet(referencePairStress(X, d, N, I, J, T), X, d, N, I, J, T));
    }
}

// ---- Long lists: every pass (d = 0 to 17) and its look-ahead -----------------

// A grouped list of the given shape, with index values that often carry a
// fraction. Runs of length 1 and long runs, a point back right after itself
// (one run), and a point back later (its column replaced).
struct PairList {
    std::vector<double> I, J, T;
};

PairList randomPairList(AwkwardDoubles& random, int N, int runs, int maxLength, double special)
{
    PairList list;
    int previous = 1;
    for (int r = 0; r < runs; ++r) {
        const double u = random.uniform();
        const int p = u < 0.15 ? previous : random.integer(1, N);
        const int length = random.uniform() < 0.3 ? 1 : random.integer(1, maxLength);
        for (int k = 0; k < length; ++k) {
            list.I.push_back(indexValueFor(p, random));
            // Now and then the run's own point as the second point: a self pair.
            const int s = random.uniform() < 0.05 ? p : random.integer(1, N);
            list.J.push_back(indexValueFor(s, random));
            list.T.push_back(special > 0 ? random.next(special) : random.nextFinite());
        }
        previous = p;
    }
    return list;
}

TEST(PairStressGradient, MatchesThePlainReferenceOnLongListsOfEveryDimension)
{
    for (uint32_t seed = 1; seed <= 1800; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        AwkwardDoubles random(seed);
        const int d = static_cast<int>(seed % 18);  // 0 to 17: each pass and each fixed dimension
        const int N = random.integer(1, 60);
        const double special = seed % 4 == 0 ? 0.0 : (seed % 4 == 1 ? 0.2 : 0.03);

        std::vector<double> X(static_cast<size_t>(d) * N);
        for (double& x : X)
            x = special > 0 ? random.next(special) : random.nextFinite();
        const PairList list = randomPairList(random, N, random.integer(0, 40), random.integer(1, 40), special);

        ASSERT_TRUE(matchesOnEverySet(referencePairStress(X, d, N, list.I, list.J, list.T), X, d, N, list.I, list.J,
                                      list.T));
    }
}

// Coordinates and targets with NaNs of both signs and several payloads, so
// that two NaN operands meet in the distances, the residuals and the sums:
// every set gives the portable set's bits, NaN signs and payloads included,
// for every pass.
TEST(PairStressGradient, EverySetGivesThePortableNaNs)
{
    for (uint32_t seed = 1; seed <= 360; ++seed) {
        AwkwardDoubles random(seed);
        const int d = static_cast<int>(seed % 18);
        const int N = random.integer(1, 40);
        std::vector<double> X(static_cast<size_t>(d) * N);
        for (double& x : X)
            x = random.nextWithNaNs(0.2);
        PairList list = randomPairList(random, N, random.integer(1, 30), random.integer(1, 30), 0.0);
        for (double& t : list.T)
            t = random.nextWithNaNs(0.2);
        const Outcome portable = runKernelOn(InstructionSet::portable, X, d, N, list.I, list.J, list.T);
        for (InstructionSet set : testsupport::supportedSets()) {
            const Outcome other = runKernelOn(set, X, d, N, list.I, list.J, list.T);
            ASSERT_TRUE(testsupport::identicalBitsVector(portable.G, other.G))
                << "G on " << instructionSetName(set) << ", seed " << seed << ", d " << d;
            ASSERT_TRUE(testsupport::identicalBitsVector({portable.stress}, {other.stress}))
                << "stress on " << instructionSetName(set) << ", seed " << seed << ", d " << d;
        }
    }
}

TEST(PairStressGradient, MatchesThePlainReferenceAroundTheLookAheadLengths)
{
    // Every list length from 0 to 72 covers lists shorter than each look-ahead
    // (one pair, a block of four, the prefetch distance of 32 pairs and 36),
    // of exactly those lengths, every remainder of a block, and the last pair
    // of each loop.
    for (int d = 0; d <= 17; ++d)
        for (int P = 0; P <= 72; ++P) {
            SCOPED_TRACE("d " + std::to_string(d) + ", P " + std::to_string(P));
            AwkwardDoubles random(static_cast<uint32_t>(1000 * d + P + 1));
            const int N = 7;
            std::vector<double> X(static_cast<size_t>(d) * N);
            for (double& x : X)
                x = random.next(0.05);
            PairList list;
            for (int k = 0; k < P; ++k) {
                list.I.push_back(indexValueFor(1 + k / 3 % N, random));  // runs of 3
                list.J.push_back(indexValueFor(random.integer(1, N), random));
                list.T.push_back(random.next(0.05));
            }
            ASSERT_TRUE(matchesOnEverySet(referencePairStress(X, d, N, list.I, list.J, list.T), X, d, N, list.I,
                                          list.J, list.T));
        }
}

TEST(PairStressGradient, AdversarialListsMatchThePlainReference)
{
    struct Case {
        const char* name;
        int d;
        int N;
        std::vector<double> X;
        PairList list;
    };
    std::vector<Case> cases;
    const double kMinus0 = -0.0;
    for (int d = 1; d <= 17; ++d) {
        const int N = 4;
        // Signed zeros: every product e * x is a zero of either sign, and the
        // accumulator's start at +0 decides the sign of the sum.
        std::vector<double> zeros(static_cast<size_t>(d) * N);
        for (size_t i = 0; i < zeros.size(); ++i)
            zeros[i] = i % 3 == 0 ? kMinus0 : 0.0;
        PairList zeroList;
        for (int k = 0; k < 30; ++k) {
            zeroList.I.push_back(1 + k / 5 % N);
            zeroList.J.push_back(1 + (k * 7) % N);
            zeroList.T.push_back(k % 2 == 0 ? kMinus0 : 0.0);
        }
        cases.push_back({"signed zeros", d, N, zeros, zeroList});

        // Infinities and NaN in the points and targets: inf - inf, 0 * inf.
        std::vector<double> wild(static_cast<size_t>(d) * N);
        for (size_t i = 0; i < wild.size(); ++i)
            wild[i] = i % 5 == 0 ? kInf : (i % 5 == 1 ? -kInf : (i % 5 == 2 ? 0.0 : static_cast<double>(i)));
        PairList wildList;
        for (int k = 0; k < 25; ++k) {
            wildList.I.push_back(1 + k / 4 % N + 0.75);
            wildList.J.push_back(1 + (k * 3) % N);
            wildList.T.push_back(k % 6 == 0 ? kNaN : (k % 6 == 1 ? kInf : (k % 6 == 2 ? -kInf : 1.5 * k)));
        }
        cases.push_back({"infinities and NaN", d, N, wild, wildList});

        std::vector<double> plain(static_cast<size_t>(d) * N);
        for (size_t i = 0; i < plain.size(); ++i)
            plain[i] = 0.1 * static_cast<double>(i * i % 11) - 0.3;
        // One run through the whole list; every pair a run of its own; one
        // point in every other run, its column replaced each time.
        PairList oneRun, singles, replaced;
        for (int k = 0; k < 50; ++k) {
            oneRun.I.push_back(3 + (k % 4) * 0.25);
            oneRun.J.push_back(1 + k % N);
            oneRun.T.push_back(0.5 * k);
            singles.I.push_back(1 + k % N);
            singles.J.push_back(1 + (k + 1) % N);
            singles.T.push_back(1.0 / (k + 1));
            replaced.I.push_back(k % 2 == 0 ? 2 : 1 + (k / 2) % N);
            replaced.J.push_back(1 + (3 * k) % N);
            replaced.T.push_back(0.25 * k);
        }
        cases.push_back({"one run", d, N, plain, oneRun});
        cases.push_back({"runs of length 1", d, N, plain, singles});
        cases.push_back({"a column replaced many times", d, N, plain, replaced});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", d " + std::to_string(c.d));
        EXPECT_TRUE(matchesOnEverySet(referencePairStress(c.X, c.d, c.N, c.list.I, c.list.J, c.list.T), c.X, c.d,
                                      c.N, c.list.I, c.list.J, c.list.T));
    }
}

TEST(PairStressGradient, LongListsReadOnlyTheFirstPIndexValues)
{
    // Past the P pairs the lists hold values that name no point; reading any
    // of them (the look-ahead included) would address outside the points.
    for (int d = 1; d <= 17; ++d) {
        SCOPED_TRACE("d " + std::to_string(d));
        AwkwardDoubles random(static_cast<uint32_t>(d));
        const int N = 5;
        std::vector<double> X(static_cast<size_t>(d) * N);
        for (double& x : X)
            x = random.nextFinite();
        const PairList list = randomPairList(random, N, 12, 6, 0.0);
        PairList padded = list;
        for (double junk : {kNaN, 0.0, -1e300, 1e300, kInf}) {
            padded.I.push_back(junk);
            padded.J.push_back(junk);
        }
        EXPECT_TRUE(matchesOnEverySet(referencePairStress(X, d, N, list.I, list.J, list.T), X, d, N, padded.I,
                                      padded.J, list.T));
    }
}

#if NBKERNELS_X86_PATHS
// The block pass on its own at every d it is written for, whichever d the
// sets of this machine take it from: the portable passes' bits, NaN signs
// and payloads included, on lists of every length around the blocks of four.
TEST(PairStressGradient, TheBlockPassAtEveryDimensionGivesThePortableBits)
{
    if (!instructionSetSupported(InstructionSet::avx2))
        GTEST_SKIP() << "this machine does not run AVX2";
    for (uint32_t seed = 1; seed <= 420; ++seed) {
        AwkwardDoubles random(seed);
        const int d =
            kBlockPassMinDimension + static_cast<int>(seed % (kBlockPassMaxDimension - kBlockPassMinDimension + 1));
        const int N = random.integer(1, 40);
        const double nanShare = seed % 3 == 0 ? 0.2 : 0.0;
        std::vector<double> X(static_cast<size_t>(d) * N);
        for (double& x : X)
            x = nanShare > 0 ? random.nextWithNaNs(nanShare) : random.next(0.03);
        PairList list = randomPairList(random, N, random.integer(1, 20), random.integer(1, 12), 0.0);
        for (double& t : list.T)
            t = nanShare > 0 ? random.nextWithNaNs(nanShare) : random.nextFinite();
        const Outcome portable = runKernelOn(InstructionSet::portable, X, d, N, list.I, list.J, list.T);

        std::vector<double> G(static_cast<size_t>(d) * N, kStaleGradient);
        GradientColumns columns = {G.data(), d, 0};
        const double stress = blockPassAvx2(X.data(), d, static_cast<int32_t>(list.T.size()), list.I.data(),
                                            list.J.data(), list.T.data(), columns);
        zeroColumns(G.data(), d, columns.covered, static_cast<uint32_t>(N));
        ASSERT_TRUE(testsupport::identicalBitsVector(portable.G, G)) << "G, seed " << seed << ", d " << d;
        ASSERT_TRUE(testsupport::identicalBitsVector({portable.stress}, {stress}))
            << "stress, seed " << seed << ", d " << d;
    }
}
#endif

}  // namespace
