// scaleAndShift beside the plain procedure that the tests compare it with and
// the physical limit of a streaming copy of the same bytes (memcpy), in cache
// (300 x 300, 720 KB per matrix) and out of it (3000 x 3000, 72 MB); and each
// instruction set forced, as it runs on processors without the wider ones.
// Items are matrix elements; bytes are those read and written at least once.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_data.h"
#include "scaleshift/scale_and_shift.h"
#include "support/scaleshift_reference.h"

namespace {

using benchdata::uniformValues;

struct ScaleShiftData {
    int32_t m;
    std::vector<double> A, u, v, R;
    explicit ScaleShiftData(int32_t size)
            : m(size), A(uniformValues(size_t(size) * size, 1)), u(uniformValues(size, 2)),
              v(uniformValues(size, 3)), R(size_t(size) * size)
    {
    }
    void count(benchmark::State& state) const
    {
        state.SetItemsProcessed(int64_t(m) * m * state.iterations());
        state.SetBytesProcessed(16 * int64_t(m) * m * state.iterations());
    }
};

void BM_ScaleAndShift(benchmark::State& state)
{
    ScaleShiftData d(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        scaleAndShift(d.A.data(), d.m, d.m, -2, d.u.data(), d.v.data(), d.R.data());
        benchmark::DoNotOptimize(d.R.data());
        benchmark::ClobberMemory();
    }
    d.count(state);
}

// {size, set}: set 0 portable, 1 AVX2, 2 AVX-512.
void BM_ScaleAndShiftOn(benchmark::State& state)
{
    const InstructionSet set = kInstructionSets[state.range(1)];
    if (!instructionSetSupported(set)) {
        state.SkipWithError("instruction set not supported here");
        return;
    }
    ScaleShiftData d(static_cast<int32_t>(state.range(0)));
    state.SetLabel(instructionSetName(set));
    for (auto _ : state) {
        scaleAndShiftOn(set, d.A.data(), d.m, d.m, -2, d.u.data(), d.v.data(), d.R.data());
        benchmark::DoNotOptimize(d.R.data());
        benchmark::ClobberMemory();
    }
    d.count(state);
}

void BM_ScaleAndShiftPlain(benchmark::State& state)
{
    ScaleShiftData d(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        reference::scaleAndShift(d.A.data(), d.m, d.m, -2, d.u.data(), d.v.data(), d.R.data());
        benchmark::DoNotOptimize(d.R.data());
        benchmark::ClobberMemory();
    }
    d.count(state);
}

// The physical limit: read the same bytes and write as many.
void BM_StreamingCopy(benchmark::State& state)
{
    ScaleShiftData d(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        std::memcpy(d.R.data(), d.A.data(), d.A.size() * sizeof(double));
        benchmark::DoNotOptimize(d.R.data());
        benchmark::ClobberMemory();
    }
    d.count(state);
}

}  // namespace

BENCHMARK(BM_ScaleAndShift)->Arg(300)->Arg(3000);
BENCHMARK(BM_ScaleAndShiftOn)->Args({300, 0})->Args({300, 1})->Args({300, 2})->Args({3000, 0})->Args({3000, 2});
BENCHMARK(BM_ScaleAndShiftPlain)->Arg(300)->Arg(3000);
BENCHMARK(BM_StreamingCopy)->Arg(300)->Arg(3000);

BENCHMARK_MAIN();
