#include "find_point_number_fault.h"

#if NBKERNELS_X86_PATHS
#include <immintrin.h>
#endif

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

// Blocks of values tested without a branch per value, so that the compiler can
// use whatever vectors the build targets; the first block holding a fault is
// then searched value by value.
PointNumberFault findPortable(const double* values, int32_t count, double above)
{
    constexpr int32_t kBlock = 16;
    int32_t k = 0;
    // count - k never overflows, unlike k + kBlock near 2^31.
    for (; count - k >= kBlock; k += kBlock) {
        bool all = true;
        for (int32_t i = 0; i < kBlock; ++i)
            all &= (values[k + i] >= 1.0) & (values[k + i] < above);
        if (!all)
            break;
    }
    return firstFaultFrom(values, k, count, above);
}

#if NBKERNELS_X86_PATHS

NBKERNELS_TARGET_AVX2
PointNumberFault findAvx2(const double* values, int32_t count, double above)
{
    constexpr int32_t kBlock = 16;  // four vectors of four
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d end = _mm256_set1_pd(above);
    int32_t k = 0;
    for (; count - k >= kBlock; k += kBlock) {
        __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
        for (int32_t v = 0; v < kBlock; v += 4) {
            const __m256d x = _mm256_loadu_pd(values + k + v);
            // Ordered comparisons: a NaN fails both.
            const __m256d in = _mm256_and_pd(_mm256_cmp_pd(x, one, _CMP_GE_OQ), _mm256_cmp_pd(x, end, _CMP_LT_OQ));
            all = _mm256_and_pd(all, in);
        }
        if (_mm256_movemask_pd(all) != 0xF)
            break;
    }
    return firstFaultFrom(values, k, count, above);
}

NBKERNELS_TARGET_AVX512
PointNumberFault findAvx512(const double* values, int32_t count, double above)
{
    constexpr int32_t kBlock = 32;  // four vectors of eight
    const __m512d one = _mm512_set1_pd(1.0);
    const __m512d end = _mm512_set1_pd(above);
    int32_t k = 0;
    for (; count - k >= kBlock; k += kBlock) {
        __mmask8 all = 0xFF;
        for (int32_t v = 0; v < kBlock; v += 8) {
            const __m512d x = _mm512_loadu_pd(values + k + v);
            all &= _mm512_cmp_pd_mask(x, one, _CMP_GE_OQ) & _mm512_cmp_pd_mask(x, end, _CMP_LT_OQ);
        }
        if (all != 0xFF)
            break;
    }
    return firstFaultFrom(values, k, count, above);
}

#endif

}  // namespace

PointNumberFault findPointNumberFaultOn(InstructionSet set, const double* values, int32_t count, int32_t N)
{
    // N < 2^31, so N + 1 is an exact double.
    const double above = static_cast<double>(N) + 1.0;
#if NBKERNELS_X86_PATHS
    switch (set) {
    case InstructionSet::avx512:
        return findAvx512(values, count, above);
    case InstructionSet::avx2:
        return findAvx2(values, count, above);
    case InstructionSet::portable:
        break;
    }
#else
    (void)set;
#endif
    return findPortable(values, count, above);
}

PointNumberFault findPointNumberFault(const double* values, int32_t count, int32_t N)
{
    return findPointNumberFaultOn(widestInstructionSet(), values, count, N);
}
