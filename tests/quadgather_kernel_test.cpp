// The packed symmetric routines on small fixtures, and the neighbour-pair
// accumulation against a plain full-storage reference, bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "accumulate_neighbour_pairs.h"
#include "packed_symmetric.h"
#include "support/packed_reference.h"
#include "support/instruction_sets.h"
#include "support/bits.h"
#include "support/mapped_arrays.h"
#include "support/quadgather_reference.h"

using testsupport::AwkwardDoubles;
using testsupport::identicalBitsVector;
using testsupport::kInf;
using testsupport::kNaN;
using testsupport::sameBits;
using testsupport::sameBitsArray;
using testsupport::sameBitsVector;

using testsupport::supportedSets;

namespace {

constexpr double kSentinel = -12345.5;

TEST(PackedKernels, NonPositiveCountsTouchNothing)
{
    for (int32_t n : {0, -1, -7}) {
        std::vector<double> a(4, 1.0), b(4, 2.0), out(16, kSentinel), ap(10, kSentinel);
        reference::vectorDifference(a.data(), b.data(), out.data(), n);
        reference::selfOuterProduct(a.data(), out.data(), n);
        reference::packedRankOneUpdate(ap.data(), a.data(), 2.0, n);
        reference::packedRankOneUpdate(ap.data(), a.data(), 1.0, n);
        reference::scaledAccumulate(out.data(), 3.0, a.data(), n);
        reference::expandPackedSymmetric(n, out.data(), ap.data());
        for (double x : out)
            EXPECT_TRUE(sameBits(x, kSentinel)) << "n = " << n;
        for (double x : ap)
            EXPECT_TRUE(sameBits(x, kSentinel)) << "n = " << n;
    }
}

TEST(PackedKernels, SmallFixtures)
{
    const std::vector<double> v = {1.0, -2.0, 3.0};

    std::vector<double> outer(9);
    reference::selfOuterProduct(v.data(), outer.data(), 3);
    EXPECT_TRUE(sameBitsVector({1, -2, 3, -2, 4, -6, 3, -6, 9}, outer));

    // Packed order (0,0) (0,1) (1,1) (0,2) (1,2) (2,2); the multiplier goes on
    // the column's element: (v[t] * alpha) * v[k].
    std::vector<double> ap = {1, 1, 1, 1, 1, 1};
    reference::packedRankOneUpdate(ap.data(), v.data(), 0.5, 3);
    EXPECT_TRUE(sameBitsVector({1.5, 0, 3, 2.5, -2, 5.5}, ap));
    reference::packedRankOneUpdate(ap.data(), v.data(), 1.0, 3);
    EXPECT_TRUE(sameBitsVector({2.5, -2, 7, 5.5, -8, 14.5}, ap));

    std::vector<double> full(9, kSentinel);
    reference::expandPackedSymmetric(3, full.data(), ap.data());
    EXPECT_TRUE(sameBitsVector({2.5, -2, 5.5, -2, 7, -8, 5.5, -8, 14.5}, full));

    std::vector<double> y = {1, 1, 1}, diff(3);
    reference::scaledAccumulate(y.data(), -2.0, v.data(), 3);
    EXPECT_TRUE(sameBitsVector({-1, 5, -5}, y));
    reference::vectorDifference(v.data(), y.data(), diff.data(), 3);
    EXPECT_TRUE(sameBitsVector({2, -7, 8}, diff));

    std::vector<double> one = {2.0};
    reference::packedRankOneUpdate(one.data(), v.data(), 0.25, 1);  // (1 * 0.25) * 1 added to 2
    EXPECT_TRUE(sameBits(one[0], 2.25));
}

TEST(PackedKernels, ZeroMultiplierIsNoShortcut)
{
    // Finite v: every element keeps its value (+0 added). An infinite element of
    // v turns each element its products reach into NaN, through Inf * 0.
    const std::vector<double> finite = {1.0, -2.0, 3.0};
    std::vector<double> ap = {-0.0, 1, 2, 3, 4, 5};
    reference::packedRankOneUpdate(ap.data(), finite.data(), 0.0, 3);
    EXPECT_TRUE(sameBitsVector({0.0, 1, 2, 3, 4, 5}, ap));  // -0 + 0 is +0

    const std::vector<double> withInf = {1.0, kInf, 3.0};
    ap = {0, 1, 2, 3, 4, 5};
    reference::packedRankOneUpdate(ap.data(), withInf.data(), 0.0, 3);
    // Column 1 has w = Inf * 0 = NaN: (0,1) and (1,1). Column 2 has w = 0 and
    // reaches (1,2) through 0 * Inf.
    EXPECT_EQ(ap[0], 0.0);
    EXPECT_TRUE(std::isnan(ap[1]) && std::isnan(ap[2]) && std::isnan(ap[4]));
    EXPECT_EQ(ap[3], 3.0);
    EXPECT_EQ(ap[5], 5.0);
}

TEST(PackedKernels, NaNMultiplierTakesTheScaledPath)
{
    const std::vector<double> v = {1.0, 0.0, 2.0};
    std::vector<double> ap(6, 1.0);
    reference::packedRankOneUpdate(ap.data(), v.data(), kNaN, 3);
    for (double x : ap)
        EXPECT_TRUE(std::isnan(x));
}

TEST(PackedKernels, ExpandedMatrixIsSymmetricAndMatchesThePackedArray)
{
    AwkwardDoubles gen(11);
    for (int32_t n = 1; n <= 9; ++n) {
        std::vector<double> ap(n * (n + 1) / 2);
        for (double& x : ap)
            x = gen.next();
        const std::vector<double> before = ap;
        std::vector<double> full(n * n, kSentinel);
        reference::expandPackedSymmetric(n, full.data(), ap.data());
        EXPECT_TRUE(sameBitsVector(before, ap));
        for (int32_t t = 0; t < n; ++t)
            for (int32_t r = 0; r < n; ++r) {
                const int32_t lo = std::min(r, t), hi = std::max(r, t);
                ASSERT_TRUE(sameBits(full[r + t * n], ap[lo + hi * (hi + 1) / 2])) << r << "," << t;
            }
    }
}

// The block form of reference::packedRankOneUpdate(ap, v_b, alphas[b], n) for b in turn:
// vector b of `vectors` (n doubles each) at a stride of n + padding, the
// padding NaN, with column values v_b[t] * alphas[b]; when every multiplier is
// 1 the vectors themselves serve as column values. On `set`, or through the
// public function when set is null.
void blockUpdate(const InstructionSet* set, double* ap, const std::vector<double>& vectors,
                 const std::vector<double>& alphas, int32_t count, int32_t n, int32_t padding)
{
    const int32_t stride = n + padding;
    std::vector<double> rows(size_t(count) * stride, kNaN), columns(size_t(count) * stride, kNaN);
    bool allUnit = true;
    for (int32_t b = 0; b < count; ++b) {
        allUnit = allUnit && alphas[b] == 1.0;
        for (int32_t t = 0; t < n; ++t) {
            rows[b * stride + t] = vectors[b * n + t];
            columns[b * stride + t] = vectors[b * n + t] * alphas[b];
        }
    }
    const double* columnValues = allUnit ? rows.data() : columns.data();
    if (set == nullptr)
        packedBlockUpdate(ap, rows.data(), columnValues, stride, count, n);
    else
        packedBlockUpdateOn(*set, ap, rows.data(), columnValues, stride, count, n);
}

// A block of updates in one sweep gives the bits of the single updates in turn,
// for block lengths from none to more than one sweep of the gathering takes,
// and for orders whose columns are long enough to span several tiles.
TEST(PackedKernels, BlockUpdateMatchesSingleUpdatesInTurn)
{
    AwkwardDoubles gen(5);
    for (int trial = 0; trial < 400; ++trial) {
        const int32_t n = trial < 300 ? gen.integer(1, 20) : gen.integer(21, 70);
        const int32_t count = gen.integer(0, 40);
        std::vector<double> vectors(count * n), alphas(count);
        for (double& x : vectors)
            x = gen.next(trial % 3 == 0 ? 0.05 : 0.0);
        for (double& a : alphas) {
            const int kind = gen.integer(0, 5);
            a = kind == 0 ? 1.0 : kind == 1 ? 0.0 : kind == 2 ? gen.next(0.3) : 1.0 / (1.0 + gen.uniform());
        }
        std::vector<double> single(n * (n + 1) / 2);
        for (double& x : single)
            x = gen.next(0.0);
        std::vector<double> blocked = single;
        for (int32_t b = 0; b < count; ++b)
            reference::packedRankOneUpdate(single.data(), vectors.data() + b * n, alphas[b], n);
        blockUpdate(nullptr, blocked.data(), vectors, alphas, count, n, trial % 9);
        ASSERT_TRUE(sameBitsVector(single, blocked)) << "n " << n << ", count " << count;
    }
}

TEST(PackedKernels, ThePortableSetIsAlwaysSupported)
{
    EXPECT_TRUE(instructionSetSupported(InstructionSet::portable));
    for (InstructionSet set : supportedSets())
        std::printf("instruction set tested: %s\n", instructionSetName(set));
}

// Every set, every order 1 .. 70 (so every count of rows and of columns left
// for the last tile of 4 or 8 rows and 8 columns occurs) and block lengths of
// every size class: the bits of the single updates in turn. Guard elements
// after the packed array must stay untouched by the masked tiles.
TEST(PackedKernels, EveryPathMatchesSingleUpdatesForEveryOrderAndBlockLength)
{
    constexpr int32_t kGuard = 9;
    for (InstructionSet set : supportedSets()) {
        AwkwardDoubles gen(31);
        for (int32_t n = 1; n <= 70; ++n)
            for (int32_t count : {0, 1, 2, 3, 5, 8, 13, 33}) {
                const double awkwardShare = (n + count) % 3 == 0 ? 0.0 : (n + count) % 3 == 1 ? 0.02 : 0.2;
                std::vector<double> vectors(count * n + kGuard), alphas(count);
                for (double& x : vectors)
                    x = gen.next(awkwardShare);
                for (double& a : alphas) {
                    const int kind = gen.integer(0, 5);
                    a = kind == 0   ? 1.0
                        : kind == 1 ? (gen.integer(0, 1) ? 0.0 : -0.0)
                        : kind == 2 ? gen.next(0.3)
                                    : 1.0 / (1.0 + gen.uniform());
                }
                const size_t size = size_t(n) * (n + 1) / 2;
                std::vector<double> single(size + kGuard);
                for (double& x : single)
                    x = gen.next(awkwardShare);
                for (int32_t g = 0; g < kGuard; ++g)
                    single[size + g] = kSentinel;
                std::vector<double> blocked = single;
                for (int32_t b = 0; b < count; ++b)
                    reference::packedRankOneUpdate(single.data(), vectors.data() + b * n, alphas[b], n);
                blockUpdate(&set, blocked.data(), vectors, alphas, count, n, (n + count) % 4);
                ASSERT_TRUE(sameBitsVector(single, blocked))
                    << instructionSetName(set) << ", n " << n << ", count " << count;
            }
    }
}

// Products that overflow, NaN and infinite coordinates, signed zeros and zero
// multipliers in every position of a block, on every path.
TEST(PackedKernels, EveryPathKeepsNonFiniteAndSignedZeroResults)
{
    const std::vector<double> special = {kNaN, kInf, -kInf, 0.0, -0.0, 1e300, -1e-300, 1.0, -3.0};
    for (InstructionSet set : supportedSets()) {
        AwkwardDoubles gen(77);
        for (int trial = 0; trial < 300; ++trial) {
            const int32_t n = gen.integer(1, 40), count = gen.integer(1, 12);
            std::vector<double> vectors(count * n), alphas(count);
            for (double& x : vectors)
                x = gen.integer(0, 2) == 0 ? special[gen.integer(0, int(special.size()) - 1)] : gen.next(0.0);
            for (double& a : alphas)
                a = gen.integer(0, 1) == 0 ? special[gen.integer(0, int(special.size()) - 1)] : 1.0;
            std::vector<double> single(size_t(n) * (n + 1) / 2);
            for (double& x : single)
                x = gen.integer(0, 3) == 0 ? -0.0 : special[gen.integer(0, int(special.size()) - 1)];
            std::vector<double> blocked = single;
            for (int32_t b = 0; b < count; ++b)
                reference::packedRankOneUpdate(single.data(), vectors.data() + b * n, alphas[b], n);
            blockUpdate(&set, blocked.data(), vectors, alphas, count, n, trial % 3);
            ASSERT_TRUE(sameBitsVector(single, blocked)) << instructionSetName(set) << ", trial " << trial;
        }
    }
}

// ---- The accumulation against a reference --------------------------------

struct Problem {
    int32_t M = 0, N = 0;
    std::vector<double> points, targets;
    std::vector<int32_t> neighbours, offsets;
    int32_t mode = 0;
};

using reference::Coefficients;

// The plain procedure on a problem; multiplierOnRowValue gives the wrong
// multiplier order, for showing that a test tells the two apart.
Coefficients reference(const Problem& q, bool multiplierOnRowValue = false)
{
    return reference::accumulateNeighbourPairs(q.points.data(), q.neighbours.data(), q.offsets.data(),
                                               q.targets.data(), q.mode, q.M, q.N, multiplierOnRowValue);
}

// The kernel on a chosen set (the public entry point when none is given), into
// outputs that hold a sentinel: every element must be written.
Coefficients run(const Problem& q, const InstructionSet* set = nullptr)
{
    const int32_t n = q.M * q.M;
    Coefficients out{std::vector<double>(n * n, kSentinel), std::vector<double>(n * q.N, kSentinel),
                     std::vector<double>(q.N, kSentinel)};
    const bool ok = set == nullptr
        ? accumulateNeighbourPairs(q.points.data(), q.neighbours.data(), q.offsets.data(), q.targets.data(),
                                   &q.mode, q.M, q.N, out.A.data(), out.B.data(), out.c.data())
        : accumulateNeighbourPairsOn(*set, q.points.data(), q.neighbours.data(), q.offsets.data(), q.targets.data(),
                                     &q.mode, q.M, q.N, out.A.data(), out.B.data(), out.c.data());
    EXPECT_TRUE(ok);
    return out;
}

::testing::AssertionResult sameCoefficients(const Coefficients& expected, const Coefficients& actual)
{
    for (auto part : {&Coefficients::A, &Coefficients::B, &Coefficients::c}) {
        const ::testing::AssertionResult same = sameBitsVector(expected.*part, actual.*part);
        if (!same)
            return ::testing::AssertionFailure() << (part == &Coefficients::A       ? "A: "
                                                         : part == &Coefficients::B ? "B: "
                                                                                    : "c: ")
                                                 << same.message();
    }
    return ::testing::AssertionSuccess();
}

// Random problem with empty, one-entry and reversed ranges, self neighbours,
// and (when awkward) zero and non-finite targets and coordinates.
Problem randomProblem(AwkwardDoubles& gen, bool awkward)
{
    Problem q;
    q.M = gen.integer(0, 4);
    q.N = gen.integer(0, 7);
    q.mode = gen.integer(0, 2) == 0 ? 0 : gen.integer(-3, 3);
    q.points.resize(q.M * q.N);
    for (double& x : q.points)
        x = awkward ? gen.next(0.02) : gen.nextFinite();
    int32_t position = 0;
    q.offsets.push_back(0);
    for (int32_t i = 0; i < q.N; ++i) {
        const int kind = gen.integer(0, 9);
        if (kind == 0 && position > 0)
            q.offsets.push_back(position - gen.integer(1, position));  // reversed range
        else {
            position += kind == 1 ? 0 : kind == 2 ? 1 : gen.integer(2, 6);
            q.offsets.push_back(position);
        }
        // Ranges may start anywhere that has been written: rewind after a reversed one.
        position = std::max(position, q.offsets.back());
    }
    for (int32_t j = 0; j < position; ++j) {
        q.neighbours.push_back(q.N > 0 ? gen.integer(0, q.N - 1) : 0);
        q.targets.push_back(awkward ? gen.next(0.05) : gen.nextFinite());
    }
    return q;
}

TEST(AccumulateNeighbourPairs, MatchesTheReferenceBitForBit)
{
    AwkwardDoubles gen(2024);
    for (int trial = 0; trial < 3000; ++trial) {
        const Problem q = randomProblem(gen, trial % 2 == 1);
        const Coefficients expected = reference(q);
        ASSERT_TRUE(sameCoefficients(expected, run(q))) << "trial " << trial;
        for (InstructionSet set : supportedSets())
            ASSERT_TRUE(sameCoefficients(expected, run(q, &set))) << instructionSetName(set) << ", trial " << trial;
    }
}

// Dimensions up to 10 (class vectors of 1 to 55 values, so the sweeps over them
// span every count of rows and columns of a tile), long ranges whose entries
// fill sweeps across points, and every count of entries left for the last sweep.
// The awkward share varies by trial: a rare NaN or infinity leaves most of A
// finite, so a misplaced element still shows. Both modes in every trial.
Problem largerProblem(AwkwardDoubles& gen, int trial, int32_t lowestM = 0, int32_t highestM = 10)
{
    static const double special[] = {kNaN, kInf, -kInf, 0.0, -0.0, 1e300, -1e300, 1e-300, -5e-324, 1.0, -1.0};
    const int kind = trial % 4;  // 0 finite, 1 rare specials, 2 special targets, 3 many specials
    auto value = [&](double share) {
        if (share > 0.0 && gen.uniform() < share)
            return special[gen.integer(0, int(sizeof special / sizeof special[0]) - 1)];
        return gen.nextFinite();
    };
    Problem q;
    q.M = gen.integer(lowestM, highestM);
    q.N = gen.integer(0, 9);
    q.points.resize(q.M * q.N);
    for (double& x : q.points)
        x = value(kind == 1 ? 0.01 : kind == 3 ? 0.1 : 0.0);
    int32_t position = 0;
    q.offsets.push_back(0);
    for (int32_t i = 0; i < q.N; ++i) {
        const int size = gen.integer(0, 5) == 0 ? gen.integer(0, 1) : gen.integer(2, 19);
        position += size;
        q.offsets.push_back(position);
    }
    for (int32_t j = 0; j < position; ++j) {
        const int32_t i = int32_t(std::upper_bound(q.offsets.begin(), q.offsets.end(), j) - q.offsets.begin()) - 1;
        // One neighbour in five is the point itself.
        q.neighbours.push_back(gen.integer(0, 4) == 0 ? i : gen.integer(0, q.N - 1));
        q.targets.push_back(value(kind == 2 ? 0.2 : kind == 3 ? 0.1 : 0.0));
    }
    return q;
}

int32_t contributingEntries(const Problem& q)
{
    int32_t count = 0;
    for (int32_t i = 0; i < q.N; ++i) {
        const int64_t size = int64_t(q.offsets[i + 1]) - q.offsets[i];
        if (size >= 2)
            count += int32_t(size);
    }
    return count;
}

TEST(AccumulateNeighbourPairs, MatchesTheReferenceForLargerOrdersInBothModes)
{
    AwkwardDoubles gen(4711);
    constexpr int kModulus = 8;
    std::vector<int> remainders(kModulus, 0);
    for (int trial = 0; trial < 1200; ++trial) {
        Problem q = largerProblem(gen, trial);
        ++remainders[contributingEntries(q) % kModulus];
        for (int32_t mode : {0, 1, -2}) {
            q.mode = mode;
            const Coefficients expected = reference(q);
            for (InstructionSet set : supportedSets())
                ASSERT_TRUE(sameCoefficients(expected, run(q, &set)))
                    << instructionSetName(set) << ", trial " << trial << ", M " << q.M << ", mode " << mode;
        }
    }
    for (int r = 0; r < kModulus; ++r)
        EXPECT_GT(remainders[r], 20) << "entry count modulo 8: " << r;
}

// Every count of entries from 2 to 140, in one range and split over two
// points, so that the entries fill the accumulator's sweeps (of 64) to every
// remainder, with ranges that start and end inside a sweep and that span one.
TEST(AccumulateNeighbourPairs, MatchesTheReferenceForEveryEntryCount)
{
    AwkwardDoubles gen(6464);
    std::normal_distribution<double> normal(0.0, 1.0);
    for (int32_t entries = 2; entries <= 140; ++entries) {
        Problem q;
        q.M = 1 + entries % 7;
        q.N = 3;
        q.mode = entries % 3 == 0 ? 0 : -1;
        for (int32_t k = 0; k < q.M * q.N; ++k)
            q.points.push_back(normal(gen.engine()));
        const int32_t split = entries % 2 == 0 ? entries : gen.integer(2, entries);
        q.offsets = {0, split, split == entries ? split : entries, entries};
        for (int32_t j = 0; j < entries; ++j) {
            q.neighbours.push_back(gen.integer(0, q.N - 1));
            q.targets.push_back(0.5 + gen.uniform());
        }
        const Coefficients expected = reference(q);
        for (InstructionSet set : supportedSets())
            ASSERT_TRUE(sameCoefficients(expected, run(q, &set)))
                << instructionSetName(set) << ", " << entries << " entries, split at " << split;
    }
}

// Dimensions past those with unrolled code, where the entries take the general
// loops; both modes on every set.
TEST(AccumulateNeighbourPairs, MatchesTheReferenceAboveTheUnrolledDimensions)
{
    AwkwardDoubles gen(1111);
    for (int trial = 0; trial < 24; ++trial) {
        Problem q = largerProblem(gen, trial, 11, trial % 8 == 7 ? 19 : 14);
        for (int32_t mode : {0, 7}) {
            q.mode = mode;
            const Coefficients expected = reference(q);
            for (InstructionSet set : supportedSets())
                ASSERT_TRUE(sameCoefficients(expected, run(q, &set)))
                    << instructionSetName(set) << ", trial " << trial << ", M " << q.M << ", mode " << mode;
        }
    }
}

// X of 2 MiB and just below: from that size on the neighbours' columns are
// asked for ranges ahead, which must change no bit; ranges of every kind near
// both ends and in between (no entries, one, a few, many).
TEST(AccumulateNeighbourPairs, MatchesTheReferenceAtTheSizeWherePrefetchingStarts)
{
    AwkwardDoubles gen(2097);
    for (int32_t N : {32767, 32768}) {
        Problem q;
        q.M = 8;
        q.N = N;
        for (int32_t k = 0; k < q.M * q.N; ++k)
            q.points.push_back(gen.nextFinite());
        int32_t position = 0;
        q.offsets.push_back(0);
        for (int32_t i = 0; i < q.N; ++i) {
            const int kind = gen.integer(0, 7);
            position += kind == 0 ? 0 : kind == 1 ? 1 : kind == 2 ? gen.integer(17, 30) : gen.integer(2, 5);
            q.offsets.push_back(position);
        }
        for (int32_t j = 0; j < position; ++j) {
            q.neighbours.push_back(gen.integer(0, q.N - 1));
            q.targets.push_back(gen.nextFinite());
        }
        for (int32_t mode : {0, 1}) {
            q.mode = mode;
            const Coefficients expected = reference(q);
            for (InstructionSet set : supportedSets())
                ASSERT_TRUE(sameCoefficients(expected, run(q, &set)))
                    << instructionSetName(set) << ", N " << N << ", mode " << mode;
        }
    }
}

// Coordinates and targets with NaNs of both signs and several payloads, so
// that two NaN operands meet in products and sums: every set gives the
// portable set's bits, NaN signs and payloads included, in both modes.
TEST(AccumulateNeighbourPairs, EverySetGivesThePortableNaNs)
{
    AwkwardDoubles gen(1954);
    for (int trial = 0; trial < 300; ++trial) {
        // Above M = 12 too, where the AVX-512 path keeps B's rows in memory.
        Problem q = trial % 3 == 2 ? largerProblem(gen, trial, 11, 16) : largerProblem(gen, trial);
        for (double& x : q.points)
            x = gen.nextWithNaNs(0.15);
        for (double& d : q.targets)
            d = gen.nextWithNaNs(0.15);
        for (int32_t mode : {0, 1}) {
            q.mode = mode;
            const InstructionSet portableSet = InstructionSet::portable;
            const Coefficients portable = run(q, &portableSet);
            for (InstructionSet set : supportedSets()) {
                const Coefficients other = run(q, &set);
                for (auto part : {&Coefficients::A, &Coefficients::B, &Coefficients::c})
                    ASSERT_TRUE(identicalBitsVector(portable.*part, other.*part))
                        << instructionSetName(set) << ", trial " << trial << ", mode " << mode << ", M " << q.M;
            }
        }
    }
}

// B, c or both left out (null): A has the same bits, and what is given is
// still written in full.
TEST(AccumulateNeighbourPairs, BAndCMayBeLeftOut)
{
    AwkwardDoubles gen(606);
    for (int trial = 0; trial < 200; ++trial) {
        Problem q = largerProblem(gen, trial);
        q.mode = trial % 2 == 0 ? 0 : 4;
        const Coefficients all = run(q);
        const int32_t n = q.M * q.M;
        for (int leftOut = 1; leftOut <= 3; ++leftOut) {
            Coefficients some{std::vector<double>(n * n, kSentinel), std::vector<double>(n * q.N, kSentinel),
                              std::vector<double>(q.N, kSentinel)};
            double* B = leftOut & 1 ? nullptr : some.B.data();
            double* c = leftOut & 2 ? nullptr : some.c.data();
            ASSERT_TRUE(accumulateNeighbourPairs(q.points.data(), q.neighbours.data(), q.offsets.data(),
                                                 q.targets.data(), &q.mode, q.M, q.N, some.A.data(), B, c));
            ASSERT_TRUE(sameBitsVector(all.A, some.A)) << "trial " << trial << ", left out " << leftOut;
            if (B != nullptr) {
                ASSERT_TRUE(sameBitsVector(all.B, some.B)) << "trial " << trial;
            }
            if (c != nullptr) {
                ASSERT_TRUE(sameBitsVector(all.c, some.c)) << "trial " << trial;
            }
        }
    }
}

// In relative mode the multiplier goes on the value of the higher index of
// each stored element, (p[t] * w) * p[k], which rounds differently from
// (p[k] * w) * p[t] for two classes of products. With ordinary values and
// multipliers far from 1 the two orders give different A (checked), and the
// accumulation gives the right one.
TEST(AccumulateNeighbourPairs, RelativeModeKeepsTheMultiplierOnTheColumnValue)
{
    AwkwardDoubles gen(31337);
    std::normal_distribution<double> normal(0.0, 1.0);
    for (int32_t M = 2; M <= 7; ++M) {
        Problem q;
        q.M = M;
        q.N = 6;
        q.mode = 3;
        for (int32_t k = 0; k < M * q.N; ++k)
            q.points.push_back(normal(gen.engine()));
        for (int32_t i = 0; i <= q.N; ++i)
            q.offsets.push_back(i * 7);
        for (int32_t j = 0; j < 7 * q.N; ++j) {
            q.neighbours.push_back(gen.integer(0, q.N - 1));
            q.targets.push_back(0.3 + 3.0 * gen.uniform());
        }
        const Coefficients expected = reference(q), actual = run(q);
        ASSERT_FALSE(sameBitsVector(expected.A, reference(q, true).A)) << "M " << M << ": fixture too weak";
        ASSERT_TRUE(sameBitsVector(expected.A, actual.A)) << "M " << M;
        ASSERT_TRUE(sameBitsVector(expected.B, actual.B)) << "M " << M;
    }
}

TEST(AccumulateNeighbourPairs, UnitTargetsGiveTheSameResultInBothModes)
{
    AwkwardDoubles gen(7);
    for (int trial = 0; trial < 200; ++trial) {
        Problem q = randomProblem(gen, false);
        for (double& d : q.targets)
            d = 1.0;
        q.mode = 0;
        const Coefficients absolute = run(q);
        q.mode = -5;
        const Coefficients relative = run(q);
        ASSERT_TRUE(sameBitsVector(absolute.A, relative.A));
        ASSERT_TRUE(sameBitsVector(absolute.B, relative.B));
        ASSERT_TRUE(sameBitsVector(absolute.c, relative.c));
    }
}

// q'Aq - 2 q'Bs + sum c_i s_i^2 equals the sum of squared residuals.
TEST(AccumulateNeighbourPairs, CoefficientsGiveTheObjective)
{
    AwkwardDoubles gen(99);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::uniform_real_distribution<double> positive(0.5, 4.0);
    for (int trial = 0; trial < 300; ++trial) {
        Problem q = randomProblem(gen, false);
        for (double& x : q.points)
            x = normal(gen.engine());
        for (double& d : q.targets)
            d = positive(gen.engine());
        const int32_t M = q.M, N = q.N, n = M * M;
        std::vector<double> Q(n), s(N);
        for (int32_t a = 0; a < M; ++a)
            for (int32_t b = 0; b <= a; ++b)
                Q[a + b * M] = Q[b + a * M] = normal(gen.engine());
        for (double& x : s)
            x = normal(gen.engine());

        const Coefficients k = run(q);
        double objective = 0.0;
        for (int32_t r = 0; r < n; ++r)
            for (int32_t t = 0; t < n; ++t)
                objective += Q[r] * k.A[r + t * n] * Q[t];
        for (int32_t i = 0; i < N; ++i) {
            double qb = 0.0;
            for (int32_t r = 0; r < n; ++r)
                qb += Q[r] * k.B[r + i * n];
            objective += -2.0 * qb * s[i] + k.c[i] * s[i] * s[i];
        }

        double residuals = 0.0, scale = 1.0;
        for (int32_t i = 0; i < N; ++i) {
            if (int64_t(q.offsets[i + 1]) - 1 <= q.offsets[i])
                continue;
            for (int32_t j = q.offsets[i]; j < q.offsets[i + 1]; ++j) {
                double form = 0.0;
                for (int32_t a = 0; a < M; ++a)
                    for (int32_t b = 0; b < M; ++b) {
                        const int32_t nb = q.neighbours[j];
                        form += (q.points[a + i * M] - q.points[a + nb * M]) * Q[a + b * M]
                            * (q.points[b + i * M] - q.points[b + nb * M]);
                    }
                const double d = q.targets[j];
                const double r = q.mode == 0 ? form - s[i] * d : form / d - s[i];
                residuals += r * r;
                scale += std::fabs(form) * std::fabs(form) + s[i] * s[i] * d * d;
            }
        }
        EXPECT_NEAR(objective, residuals, 1e-9 * scale) << "trial " << trial;
    }
}

// ---- At the top of the 32-bit range ---------------------------------------
//
// Arrays of up to 2^31 - 1 elements are zero pages (or a few MB mapped over and
// over) whose last elements are memory of their own with the test's values, so
// that the results show whether the last positions were reached and rightly
// placed.

using testsupport::MappedArray;
using testsupport::repeatedWritable;

// A neighbour list and targets of 2^31 - 1 entries, ranges ending at the last
// one (offsets[i+1] - 1 = 2^31 - 2), a one-entry range, and offsets of 2^31 - 1
// followed by -2^31, on every set and in both modes.
TEST(AccumulateNeighbourPairsTopOfRange, ReachesTheEndOfTheLongestNeighbourList)
{
    constexpr int32_t kEntries = INT32_MAX, kTail = 16, K = INT32_MAX;
    const MappedArray<int32_t> neighbours = MappedArray<int32_t>::readOnlyZeros(kEntries, 0, kTail);
    const MappedArray<double> targets = MappedArray<double>::readOnlyZeros(kEntries, 0, kTail);
    if (!neighbours.mapped() || !targets.mapped())
        GTEST_SKIP() << "the system refused 24 GB of virtual memory";
    AwkwardDoubles gen(31);
    std::normal_distribution<double> normal(0.0, 1.0);
    Problem q;
    q.M = 3;
    q.N = 5;
    for (int32_t k = 0; k < q.M * q.N; ++k)
        q.points.push_back(normal(gen.engine()));
    // Point 0: 4 entries; point 1: one (no contribution); point 2: the last 9;
    // points 3 and 4: reversed and empty ranges.
    q.offsets = {K - 14, K - 10, K - 9, K, INT32_MIN, INT32_MIN};
    for (int32_t t = 0; t < kTail; ++t) {
        neighbours.tail()[t] = gen.integer(0, q.N - 1);
        targets.tail()[t] = 0.25 + gen.uniform();
    }
    for (int32_t mode : {0, 1}) {
        const Coefficients expected = reference::accumulateNeighbourPairs(
            q.points.data(), neighbours.data(), q.offsets.data(), targets.data(), mode, q.M, q.N);
        for (InstructionSet set : supportedSets()) {
            const int32_t n = q.M * q.M;
            Coefficients actual{std::vector<double>(n * n, kSentinel), std::vector<double>(n * q.N, kSentinel),
                                std::vector<double>(q.N, kSentinel)};
            ASSERT_TRUE(accumulateNeighbourPairsOn(set, q.points.data(), neighbours.data(), q.offsets.data(),
                                                   targets.data(), &mode, q.M, q.N, actual.A.data(),
                                                   actual.B.data(), actual.c.data()));
            ASSERT_TRUE(sameCoefficients(expected, actual)) << instructionSetName(set) << ", mode " << mode;
        }
    }
}

// M = 2 and N = (2^31 - 1) / 4 points: B holds M^2*N = 2^31 - 4 elements and the
// offsets N + 1. The last three points take their ranges; their columns of B,
// their c and A are those of the same entries on a small copy of the problem.
TEST(AccumulateNeighbourPairsTopOfRange, PlacesTheLastColumnsOfTheLargestB)
{
    constexpr int32_t M = 2, n = M * M, N = INT32_MAX / n;
    constexpr int32_t kTailPoints = 1024;
    const MappedArray<double> points = MappedArray<double>::readOnlyZeros(M * size_t(N), 0, M * kTailPoints);
    const MappedArray<int32_t> offsets = MappedArray<int32_t>::readOnlyZeros(size_t(N) + 1, 0, 4);
    const MappedArray<double> B = repeatedWritable<double>(n * size_t(N), n * kTailPoints);
    const MappedArray<double> c = repeatedWritable<double>(size_t(N), kTailPoints);
    if (!points.mapped() || !offsets.mapped() || !B.mapped() || !c.mapped())
        GTEST_SKIP() << "the system refused 30 GB of virtual memory";
    AwkwardDoubles gen(77);
    std::normal_distribution<double> normal(0.0, 1.0);
    for (int32_t k = 0; k < M * kTailPoints; ++k)
        points.tail()[k] = normal(gen.engine());
    // Points N-3, N-2 and N-1 own entries 0-2, 3-5 and 6-8; all earlier ranges are empty.
    int32_t* lastOffsets = offsets.tail();
    lastOffsets[0] = 0, lastOffsets[1] = 3, lastOffsets[2] = 6, lastOffsets[3] = 9;
    const std::vector<int32_t> neighbours = {N - 1, 0, N - 2, N - 3, N - 1, 0, N - 2, N - 3, 0};
    std::vector<double> targets;
    for (int j = 0; j < 9; ++j)
        targets.push_back(0.5 + gen.uniform());
    std::fill(B.tail(), B.tail() + n * kTailPoints, kSentinel);
    std::fill(c.tail(), c.tail() + kTailPoints, kSentinel);
    const int32_t mode = 0;
    std::vector<double> A(n * n, kSentinel);
    ASSERT_TRUE(accumulateNeighbourPairs(points.data(), neighbours.data(), offsets.data(), targets.data(), &mode, M,
                                         N, A.data(), B.data(), c.data()));

    // The small copy: point 0 is point 0 (zero), points 1 to 3 are N-3 to N-1.
    std::vector<double> smallPoints(M * 4, 0.0);
    std::copy(points.tail() + M * (kTailPoints - 3), points.tail() + M * kTailPoints, smallPoints.begin() + M);
    std::vector<int32_t> smallNeighbours;
    for (int32_t b : neighbours)
        smallNeighbours.push_back(b == 0 ? 0 : b - (N - 4));
    const std::vector<int32_t> smallOffsets = {0, 0, 3, 6, 9};
    const Coefficients expected = reference::accumulateNeighbourPairs(
        smallPoints.data(), smallNeighbours.data(), smallOffsets.data(), targets.data(), mode, M, 4);
    EXPECT_TRUE(sameBitsVector(expected.A, A));
    std::vector<double> lastB(n * kTailPoints, 0.0), lastC(kTailPoints, 0.0);
    std::copy(expected.B.begin() + n, expected.B.end(), lastB.end() - 3 * n);
    std::copy(expected.c.begin() + 1, expected.c.end(), lastC.end() - 3);
    EXPECT_TRUE(sameBitsArray(lastB.data(), B.tail(), lastB.size()));
    EXPECT_TRUE(sameBitsArray(lastC.data(), c.tail(), lastC.size()));
}

}  // namespace
