#include "find_point_number_fault.h"

#include "common/lanes.h"

namespace {

bool namesPoint(double x, double above)
{
    return x >= 1.0 && x < above;
}

// The values from position k on, one at a time.
PointNumberFault firstFaultFrom(const double* values, int32_t k, int32_t count, double above)
{
    for (; k < count; ++k)
        if (!namesPoint(values[k], above))
            return {true, k, values[k]};
    return {false, 0, 0.0};
}

// Blocks of values tested without a branch per value, a vector at a time
// (on the portable set a value at a time, which the compiler can vectorise
// for the build's baseline set); the first block holding a fault is then
// searched value by value. Ordered comparisons: a NaN fails both.
template <InstructionSet Set> struct FindFault {
    static NBKERNELS_ALWAYS_INLINE PointNumberFault run(const double* values, int32_t count, double above)
    {
        using L = Lanes<Set>;
        constexpr int32_t W = L::kWidth;
        constexpr int32_t kBlock = 4 * W > 16 ? 4 * W : 16;
        const typename L::Vector one = L::set(1.0);
        const typename L::Vector end = L::set(above);
        int32_t k = 0;
        // count - k never overflows, unlike k + kBlock near 2^31.
        for (; count - k >= kBlock; k += kBlock) {
            typename L::Mask all = L::firstLanes(W);
            for (int32_t v = 0; v < kBlock; v += W) {
                const typename L::Vector x = L::load(values + k + v);
                all = L::both(all, L::both(L::greaterEqual(x, one), L::less(x, end)));
            }
            if (!L::allLanes(all))
                break;
        }
        return firstFaultFrom(values, k, count, above);
    }
};

}  // namespace

PointNumberFault findPointNumberFaultOn(InstructionSet set, const double* values, int32_t count, int32_t N)
{
    // N < 2^31, so N + 1 is an exact double.
    const double above = static_cast<double>(N) + 1.0;
    return runOn<FindFault>(set, values, count, above);
}

PointNumberFault findPointNumberFault(const double* values, int32_t count, int32_t N)
{
    return findPointNumberFaultOn(widestInstructionSet(), values, count, N);
}
