// pairStressGradient: the cases with nothing to accumulate, the buffer, and
// the choice of pass (pair_passes.h).
#include "pair_stress_gradient.h"

#include <cstdlib>

#include "pair_passes.h"

namespace {

// d == 0: every squared distance is the empty sum 0, so the stress sums the
// squares of 0 - T[k] in list order; G has no elements.
double stressWithoutCoordinates(int32_t P, const double* targets)
{
    double stress = 0.0;
    for (ptrdiff_t k = 0; k < P; ++k) {
        const double e = 0.0 - targets[k];
        stress = stress + e * e;
    }
    return stress;
}

// The portable passes for d, with the accumulator buffer for the general pass.
struct PortablePasses {
    static NBKERNELS_ALWAYS_INLINE double run(const double* points, int32_t d, int32_t P, const double* first,
                                              const double* second, const double* targets, double* acc,
                                              GradientColumns& columns)
    {
        if (d <= kFixedPassMaxDimension)
            return fixedDimensionPass(points, d, P, first, second, targets, columns);
        return generalPass(points, d, P, first, second, targets, acc, columns);
    }
};

// The pass for d on a set: every set decides (SetTraits's kPairBlockPassFrom).
template <InstructionSet Set> struct Pass;

template <> struct Pass<InstructionSet::portable> : PortablePasses {
    static_assert(SetTraits<InstructionSet::portable>::kPairBlockPassFrom == 0);
};

#if NBKERNELS_X86_PATHS
// coverage: avx2 paths begin
// The block pass, written for AVX2 by hand: it transposes blocks of four
// pairs by four coordinates, a shuffle of 256-bit registers that the lane
// layer does not hold. Set takes it from d = SetTraits<Set>::kPairBlockPassFrom
// to kBlockPassMaxDimension, the portable passes elsewhere.
template <InstructionSet Set> struct BlockPasses {
    static constexpr int32_t kFrom = SetTraits<Set>::kPairBlockPassFrom;
    static_assert(kFrom >= kBlockPassMinDimension && kFrom <= kBlockPassMaxDimension);

    static NBKERNELS_ALWAYS_INLINE double run(const double* points, int32_t d, int32_t P, const double* first,
                                              const double* second, const double* targets, double* acc,
                                              GradientColumns& columns)
    {
        if (d >= kFrom && d <= kBlockPassMaxDimension)
            return blockPassAvx2(points, d, P, first, second, targets, columns);
        return PortablePasses::run(points, d, P, first, second, targets, acc, columns);
    }
};

template <> struct Pass<InstructionSet::avx2> : BlockPasses<InstructionSet::avx2> {
};

// AVX-512 takes the AVX2 block pass (pair_passes.h: eight pairs per 512-bit
// register measured slower than four per 256-bit one).
template <> struct Pass<InstructionSet::avx512> : BlockPasses<InstructionSet::avx512> {
};
// coverage: avx2 paths end
#endif

}  // namespace

bool pairStressGradientOn(InstructionSet set, const double* points, int32_t d, int32_t N, int32_t P,
                          const double* first, const double* second, const double* targets, double* gradient,
                          double* stress)
{
    if (d == 0) {
        *stress = stressWithoutCoordinates(P, targets);
        return true;
    }
    GradientColumns columns = {gradient, d, 0};
    if (P > 0) {
        // Every pass obtains the buffer, so that every d > 0 fails alike when
        // it cannot be obtained; only the general pass uses it.
        double* acc = static_cast<double*>(std::calloc(static_cast<size_t>(d), sizeof(double)));
        if (acc == nullptr)
            return false;
        *stress = runOn<Pass>(set, points, d, P, first, second, targets, acc, columns);
        std::free(acc);
    } else {
        *stress = 0.0;
    }
    zeroColumns(gradient, d, columns.covered, static_cast<uint32_t>(N));
    return true;
}

bool pairStressGradient(const double* points, int32_t d, int32_t N, int32_t P, const double* first,
                        const double* second, const double* targets, double* gradient, double* stress)
{
    return pairStressGradientOn(widestInstructionSet(), points, d, N, P, first, second, targets, gradient, stress);
}
