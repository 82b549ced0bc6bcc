// pairStressGradient on a list of 2^31 - 1 pairs, the top of the range: the
// fixed-dimension pass, the block pass and the general pass each reach the
// last pair, with the stress known exactly from the lists' period. It takes
// tens of seconds: a test of its own, labelled slow.
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/instruction_set.h"
#include "pairstress/pair_stress_gradient.h"
#include "support/bits.h"
#include "support/mapped_arrays.h"
#include "support/pairstress_reference.h"

using testsupport::sameBits;
using testsupport::sameBitsVector;

namespace {

// What G holds on entry: the kernel must write every element and read none.
constexpr double kStaleGradient = 987.25;

// Element k of the lists' pattern: the period of 32 values 1 + (k / 16) % 2.
constexpr int kPatternPeriod = 32;
double patternValueAt(size_t k)
{
    return 1.0 + static_cast<double>(k / 16 % 2);
}

// A read-only view of at least `count` doubles of the pattern: one tile of a
// whole number of periods mapped over and over, virtual memory only, a few
// megabytes of real memory.
testsupport::MappedArray<double> repeatedPattern(size_t count)
{
    constexpr size_t kTileDoubles = size_t(1) << 19;  // 4 MiB, a whole number of periods
    std::vector<double> tile(kTileDoubles);
    for (size_t k = 0; k < kTileDoubles; ++k)
        tile[k] = patternValueAt(k);
    const size_t tiles = (count + kTileDoubles - 1) / kTileDoubles;
    return testsupport::MappedArray<double>::repeatedTile(tiles * kTileDoubles, tile,
                                                          testsupport::TileAccess::readOnly);
}

}  // namespace

TEST(PairStressGradientTopOfRange, ListOf2To31Minus1Pairs)
{
    // Pair k is (v[k], v[k+1]) with target v[k+2], v the pattern: runs of 16
    // pairs alternating between points 1 and 2, self pairs and cross pairs.
    // Point 1 is at the origin and point 2 at (1, ..., 1), so every residual
    // and every partial sum is an integer well below 2^53: the stress is
    // exact whatever the grouping, and known from one period.
    constexpr int32_t P = INT32_MAX;
    const testsupport::MappedArray<double> pattern = repeatedPattern(static_cast<size_t>(P) + 2);
    if (!pattern.mapped())
        GTEST_SKIP() << "a 16 GiB read-only mapping is not available here";
    const double* I = pattern.data();
    const double* J = I + 1;
    const double* T = I + 2;

    // The fixed-dimension pass, the block pass where the machine runs it, and the
    // general pass, each on a thread of its own, since each takes seconds.
    struct Run {
        int32_t d;
        InstructionSet set;
        std::vector<double> X, G;
        double stress = -1.0;
        bool done = false;
    };
    Run runs[] = {{1, InstructionSet::portable, {}, {}},
                  {5, widestInstructionSet(), {}, {}},
                  {9, InstructionSet::portable, {}, {}}};
    std::vector<std::thread> threads;
    for (Run& run : runs) {
        // Point 1 at the origin, point 2 at (1, ..., 1).
        run.X.assign(static_cast<size_t>(2 * run.d), 0.0);
        for (int32_t j = 0; j < run.d; ++j)
            run.X[static_cast<size_t>(run.d + j)] = 1.0;
        run.G.assign(static_cast<size_t>(2 * run.d), kStaleGradient);
        threads.emplace_back([&run, I, J, T] {
            run.done = pairStressGradientOn(run.set, run.X.data(), run.d, 2, P, I, J, T, run.G.data(), &run.stress);
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    for (const Run& run : runs) {
        const int32_t d = run.d;
        SCOPED_TRACE("d " + std::to_string(d) + " on " + instructionSetName(run.set));

        // The stress from the period, in exact integer arithmetic.
        int64_t periodSquares[kPatternPeriod];
        for (int k = 0; k < kPatternPeriod; ++k) {
            const double v = patternValueAt(k), w = patternValueAt(k + 1);
            const int64_t e = (v != w ? d : 0) - static_cast<int64_t>(patternValueAt(k + 2));
            periodSquares[k] = e * e;
        }
        int64_t expectedStress = 0;
        for (int k = 0; k < kPatternPeriod; ++k)
            expectedStress += periodSquares[k] * (P / kPatternPeriod + (k < P % kPatternPeriod ? 1 : 0));

        // Each point's last run lies within the last two periods, which the
        // plain reference gives on its own.
        const int64_t tailStart = P - 2 * kPatternPeriod;
        const std::vector<double> tailI(I + tailStart, I + P), tailJ(J + tailStart, J + P),
            tailT(T + tailStart, T + P);
        const reference::PairStress tail = reference::pairStressGradient(run.X, d, 2, tailI, tailJ, tailT);

        ASSERT_TRUE(run.done);
        EXPECT_TRUE(sameBits(static_cast<double>(expectedStress), run.stress))
            << run.stress << " vs " << expectedStress;
        EXPECT_TRUE(sameBitsVector(tail.G, run.G));
    }
}
