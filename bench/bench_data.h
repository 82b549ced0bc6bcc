// Inputs shared by the kernel benchmarks.
#ifndef NBKERNELS_BENCH_BENCH_DATA_H
#define NBKERNELS_BENCH_BENCH_DATA_H

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace benchdata {

// count doubles drawn uniformly from [0, 1), the same for the same seed.
inline std::vector<double> uniformValues(size_t count, uint32_t seed)
{
    std::mt19937_64 engine(seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::vector<double> values(count);
    for (double& x : values)
        x = uniform(engine);
    return values;
}

}  // namespace benchdata

#endif
