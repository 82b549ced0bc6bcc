// nnsearch's exhaustive kernel beside knnblock, the Gram form it replaces
// for the Euclidean distance: the K = 10 nearest neighbours of all N = 20000
// points (each point left out of its own list), M = 16 and 128, on 1 and 15
// threads, each run of the pair side by side; nnsearch also with each
// instruction set forced, and in the columns and rows layouts. Items are
// pairs of a query and a candidate.
//
// The k-d tree: every point's K = 10 nearest (itself left out), uniform
// points, rows layout, M = 3 at N = 1e5 and 1e6, M = 2, 5, 8 at N = 1e6,
// every core; and beside the exhaustive kernel at N = 20000 and 1e5 for
// M = 2 to 16, where one overtakes the other. Items are queries.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/bench_data.h"
#include "knnblock/nearest_neighbours.h"
#include "common/worker_threads.h"
#include "nnsearch/exhaustive_search.h"
#include "nnsearch/kd_tree.h"

namespace {

using benchdata::uniformValues;

constexpr int32_t kPoints = 20000, kK = 10;

// The points, one per column (m x n) and one per row (n x m), and SELF.
struct Data {
    int32_t m;
    std::vector<double> columns, rows, self, index, distance;
    explicit Data(int32_t dims)
            : m(dims), columns(uniformValues(size_t(dims) * kPoints, 3)), rows(columns.size()), self(kPoints),
              index(size_t(kK) * kPoints), distance(size_t(kK) * kPoints)
    {
        for (int32_t i = 0; i < kPoints; ++i) {
            self[i] = i + 1;
            for (int32_t j = 0; j < dims; ++j)
                rows[i + size_t(j) * kPoints] = columns[j + size_t(i) * dims];
        }
    }
};

// {M, threads}
void BM_Knnblock(benchmark::State& state)
{
    Data d(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        nearestNeighbours(d.columns.data(), d.m, kPoints, d.columns.data(), d.self.data(), kPoints, true, kK,
                          static_cast<int32_t>(state.range(1)), d.index.data(), d.distance.data());
        benchmark::DoNotOptimize(d.distance.data());
    }
    state.SetItemsProcessed(int64_t(kPoints) * kPoints * state.iterations());
}

// {M, threads, set, rows layout}
void BM_NnsearchEuclidean(benchmark::State& state)
{
    const InstructionSet set = kInstructionSets[state.range(2)];
    if (!instructionSetSupported(set)) {
        state.SkipWithError("instruction set not supported here");
        return;
    }
    Data d(static_cast<int32_t>(state.range(0)));
    const bool rows = state.range(3) != 0;
    SearchProblem p{};
    p.points = rows ? PointSet{d.rows.data(), ValueClass::float64, kPoints, 1, kPoints}
                    : PointSet{d.columns.data(), ValueClass::float64, kPoints, d.m, 1};
    p.queries = p.points;
    p.m = d.m;
    p.distance = Distance::euclidean;
    p.kind = SearchKind::nearest;
    p.k = kK;
    p.self = d.self.data();
    p.workers = static_cast<int32_t>(state.range(1));
    const NearestOutput out{d.index.data(), d.distance.data(), nullptr, kK, 1};
    state.SetLabel(std::string(instructionSetName(set)) + (rows ? ", rows" : ", columns"));
    for (auto _ : state) {
        exhaustiveSearchOn(set, p, &out, nullptr);
        benchmark::DoNotOptimize(d.distance.data());
    }
    state.SetItemsProcessed(int64_t(kPoints) * kPoints * state.iterations());
}

// {M, N, threads, leaf size (0: the exhaustive kernel)}: every point's
// neighbours, the points one per row.
void BM_NnsearchTree(benchmark::State& state)
{
    const auto m = static_cast<int32_t>(state.range(0));
    const int64_t n = state.range(1);
    const std::vector<double> rows = uniformValues(size_t(m) * size_t(n), 5);
    std::vector<double> self(static_cast<size_t>(n)), index(static_cast<size_t>(kK * n)), distance(index.size());
    for (int64_t i = 0; i < n; ++i)
        self[static_cast<size_t>(i)] = static_cast<double>(i + 1);
    SearchProblem p{};
    p.points = PointSet{rows.data(), ValueClass::float64, n, 1, n};
    p.queries = p.points;
    p.m = m;
    p.distance = Distance::euclidean;
    p.kind = SearchKind::nearest;
    p.k = kK;
    p.self = self.data();
    p.workers = state.range(2) > 0 ? static_cast<int32_t>(state.range(2)) : coresAvailable();
    p.leafSize = state.range(3);
    const NearestOutput out{index.data(), distance.data(), nullptr, 1, n};
    state.SetLabel(p.leafSize > 0 ? "kdtree, leaf " + std::to_string(p.leafSize) : "exhaustive");
    for (auto _ : state) {
        if (p.leafSize > 0)
            kdTreeSearch(p, &out, nullptr);
        else
            exhaustiveSearch(p, &out, nullptr);
        benchmark::DoNotOptimize(distance.data());
    }
    state.SetItemsProcessed(n * state.iterations());
}

// The tree at the peers' sizes, then tree and exhaustive kernel side by side.
void treeCases()
{
    for (const auto& size :
         std::vector<std::vector<int64_t>>{{3, 100000}, {3, 1000000}, {2, 1000000}, {5, 1000000}, {8, 1000000}})
        benchmark::RegisterBenchmark("BM_NnsearchTree", BM_NnsearchTree)
            ->Args({size[0], size[1], 0, 16})
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    for (int64_t n : {20000, 100000})
        for (int64_t m : {2, 4, 8, 12, 16})
            for (int64_t leaf : {16, 0})
                benchmark::RegisterBenchmark("BM_NnsearchTree", BM_NnsearchTree)
                    ->Args({m, n, 0, leaf})
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
}

// Each size and thread count: knnblock, then nnsearch on the widest set, so
// that the two run side by side.
void sideBySide()
{
    for (int64_t m : {16, 128})
        for (int64_t threads : {1, 15}) {
            benchmark::RegisterBenchmark("BM_Knnblock", BM_Knnblock)
                ->Args({m, threads})
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark("BM_NnsearchEuclidean", BM_NnsearchEuclidean)
                ->Args({m, threads, static_cast<int64_t>(widestInstructionSet()), 0})
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
}

}  // namespace

BENCHMARK(BM_NnsearchEuclidean)
    ->ArgsProduct({{16}, {1}, {0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv)
{
    sideBySide();
    treeCases();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
