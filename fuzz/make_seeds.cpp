// Writes the seed corpora: the worked cases of each module, encoded for its
// fuzz target, one file per call in <root>/<module>/<name>.
//
//   make_seeds <root>                 every mex module of modules.txt
//   make_seeds <root> <module> ...    the modules named
// (the committed corpora are in fuzz/corpus). Each module's seeds come from
// its seed function, found by the module's name in kModuleSeeds; a module
// without one is named and nothing is written.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "fuzz_call.h"

using fuzzcall::SeedInput;
using fuzzcall::seedInt32;
using fuzzcall::seedLimitShape;
using fuzzcall::seedMatrix;
using standin::ClassId;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = HUGE_VAL;

// Limit shapes of the decoder (fuzz_call.cpp) used by the seeds below.
constexpr int kRangePast2p31 = 16;  // 1 x (2^31 + 1), a range's shape
// Each factor fits in an int32, but the product is one more than an int32 holds.
constexpr int kTwoBy2p30 = 24;      // 2 x 2^30: 2^31 elements
constexpr int kHalf2p31By2 = 25;    // 2^30 x 2
constexpr int kJustPast2p31 = 29;   // 46340 x 46343: 2^31 + 50973 elements

// One call to encode. The name becomes a file name, so it must be unique within its module or a
// later seed overwrites an earlier one. nlhs must be 0 .. 4 to survive decoding.
struct Seed {
    const char* name;
    int nlhs;
    std::vector<SeedInput> inputs;
};

// The size is read before the call because the order in which arguments are evaluated is not
// fixed, and the move could come first. An empty list gives 0 x 1 here and 1 x 0 in row.
SeedInput column(std::vector<double> values)
{
    const size_t count = values.size();
    return seedMatrix(count, 1, std::move(values));
}

SeedInput row(std::vector<double> values)
{
    const size_t count = values.size();
    return seedMatrix(1, count, std::move(values));
}

SeedInput int32Row(std::vector<double> values)
{
    const size_t count = values.size();
    return seedInt32(1, count, std::move(values));
}

// Relabels the class and leaves the numbers alone, so they must be values the class can hold;
// otherwise the decoder changes them and decodesBack rejects the seed. The input is a copy, so a
// shared base stays as it is.
SeedInput ofClass(SeedInput input, ClassId classId)
{
    input.classId = classId;
    return input;
}

SeedInput sparse(SeedInput input)
{
    input.sparse = true;
    return input;
}

SeedInput complex(SeedInput input)
{
    input.complex = true;
    return input;
}

// Long columns of small whole numbers (many ties) for the larger-k paths:
// value(i) for i = 0 .. rows*cols-1.
template <typename Value> SeedInput longColumns(size_t rows, size_t cols, Value value)
{
    // rows * cols must stay within kMaxStoredElements and each size within 255, or decodeCall
    // reads back another shape. Elements run down the columns, so i = rows is the top of the
    // second column.
    std::vector<double> values(rows * cols);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = value(i);
    return seedMatrix(rows, cols, std::move(values));
}

// ---- quadgather ---------------------------------------------------------------

std::vector<SeedInput> twoPoints(std::vector<double> targets, double mode)
{
    // The points are the columns (0, 0) and (3, 4), at squared distance 25. Offsets 0, 2, 4 cut
    // the four neighbour entries into two runs, which name point 1 twice and then point 0 twice,
    // counting from 0. There is one target per neighbour entry.
    return {seedMatrix(2, 2, {0, 0, 3, 4}), int32Row({1, 1, 0, 0}), int32Row({0, 2, 4}), row(targets),
            int32Row({mode})};
}

// Changes and returns its own copy, so a base call can be varied one input at a time. The position
// is not checked and must already exist; this cannot append an input.
std::vector<SeedInput> replaced(std::vector<SeedInput> inputs, size_t position, SeedInput input)
{
    inputs[position] = std::move(input);
    return inputs;
}

std::vector<Seed> quadgatherSeeds()
{
    const auto base = twoPoints({25, 25, 25, 25}, 0);
    // Replacing one input of base leaves the others as they were, so the changed one decides how
    // the call ends. four_outputs uses the highest output count the layout carries, since 5 would
    // decode as 0. Limit shape 4 is 2^31 x 1 and needs exactly four stored values, while shape 0
    // is 0 x (2^31 - 1) and must have none.
    return {
        {"two_points_absolute", 3, twoPoints({5, 5, 2, 2}, 0)},
        {"two_points_relative", 3, twoPoints({2, 2, 2, 2}, 7)},
        {"two_points_one_output", 1, base},
        {"two_points_no_output", 0, base},
        {"two_points_two_outputs", 2, base},
        {"short_ranges",
         3,
         {seedMatrix(1, 3, {0, 1, 5}), int32Row({2, 99}), int32Row({0, 1, 1, -40}), row({3, 4}), int32Row({0})}},
        {"self_neighbours", 3, replaced(twoPoints({3, 4, 5, 6}, 0), 1, int32Row({0, 0, 1, 1}))},
        {"zero_target_relative", 3, twoPoints({0, 1, 1, 1}, -1)},
        {"mode_zero_first", 3, replaced(twoPoints({2, 2, 3, 3}, 0), 4, int32Row({0, 1, 1}))},
        {"mode_zero_later", 3, replaced(twoPoints({2, 2, 3, 3}, 0), 4, int32Row({-2, 0}))},
        {"no_points", 3, {seedMatrix(1, 0, {}), int32Row({}), int32Row({0}), row({}), int32Row({0})}},
        {"zero_dimensions", 3, replaced(base, 0, seedMatrix(0, 2, {}))},
        {"three_points_ring",
         3,
         {seedMatrix(3, 3, {0, 0, 0, 1, 2, 2, -1, 4, 0.5}), int32Row({1, 2, 2, 0, 0, 1}), int32Row({0, 2, 4, 6}),
          row({9, 2.5, 1e16, kNaN, kInf, -0.0}), int32Row({0})}},
        {"neighbour_out_of_range", 3, replaced(base, 1, int32Row({1, 2, 0, 0}))},
        {"range_outside_targets", 3, replaced(base, 3, row({25, 25, 25}))},
        {"too_few_offsets", 3, replaced(base, 2, int32Row({0, 2}))},
        {"empty_mode", 3, replaced(base, 4, int32Row({}))},
        {"four_inputs", 3, {base[0], base[1], base[2], base[3]}},
        {"four_outputs", 4, base},
        {"points_single", 3, replaced(base, 0, ofClass(base[0], ClassId::Single))},
        {"neighbours_double", 3, replaced(base, 1, ofClass(base[1], ClassId::Double))},
        {"points_sparse", 3, replaced(base, 0, sparse(base[0]))},
        {"targets_complex", 3, replaced(base, 3, complex(base[3]))},
        {"points_beyond_int32", 3, replaced(base, 0, seedLimitShape(ClassId::Double, 4, {0, 1, 2, 3}))},
        {"points_2p31_minus_1_columns", 3, replaced(base, 0, seedLimitShape(ClassId::Double, 0, {}))},
        {"targets_range_past_int32", 3,
         replaced(base, 3, seedLimitShape(ClassId::Double, kRangePast2p31, {25, 25, 25, 25}))},
        {"offsets_range_past_int32", 3,
         replaced(base, 2, seedLimitShape(ClassId::Int32, kRangePast2p31, {0, 2, 4, 4}))},
        {"points_2p31_elements", 3, replaced(base, 0, seedLimitShape(ClassId::Double, kTwoBy2p30, {0, 0, 3, 4}))},
        {"points_too_many_dimensions", 3, replaced(base, 0, seedMatrix(216, 1, {}))},
    };
}

// ---- pairstress ---------------------------------------------------------------

// Point 1 at (0, 0), point 2 at (3, 4): squared distance 25.
std::vector<SeedInput> pairs(std::vector<double> first, std::vector<double> second, std::vector<double> targets)
{
    // The points of twoPoints again, but here they are named by doubles counted from 1. The three
    // lists run in parallel, with one entry per pair.
    return {seedMatrix(2, 2, {0, 0, 3, 4}), row(std::move(first)), row(std::move(second)), row(std::move(targets))};
}

std::vector<Seed> pairstressSeeds()
{
    const auto base = pairs({1, 2}, {2, 1}, {20, 20});
    // In fractional_indices, 1.9 and 2.5 truncate to 1 and 2, the pair of one_pair with the same
    // target. index_2p31 uses the first whole number past the int32 range, and index_above_n names
    // point 3 of 2. Limit shape 1 is (2^31 - 1) x 0 and goes with empty lists; shape 5 is 1 x 2^31
    // and stores four targets.
    return {
        {"one_pair", 2, pairs({1}, {2}, {20})},
        {"both_directions", 2, base},
        {"second_run_replaces_first", 2, pairs({1, 2, 1}, {2, 1, 2}, {20, 20, 24})},
        {"fractional_indices", 2, pairs({1.9}, {2.5}, {20})},
        {"same_point", 2, pairs({2}, {2}, {3})},
        {"no_pairs", 2, pairs({}, {}, {})},
        {"zero_dimensions", 2, replaced(pairs({1, 2}, {2, 1}, {3, 4}), 0, seedMatrix(0, 2, {}))},
        {"one_output", 1, base},
        {"no_output", 0, base},
        {"index_above_n", 2, pairs({1, 3}, {2, 1}, {20, 20})},
        {"index_zero", 2, pairs({0}, {1}, {1})},
        {"index_nan", 2, pairs({kNaN}, {1}, {1})},
        {"index_2p31", 2, pairs({2147483648.0}, {1}, {1})},
        {"short_index_list", 2, pairs({1}, {2, 1}, {20, 20})},
        {"non_finite_values",
         2,
         {seedMatrix(3, 3, {kInf, 0, -0.0, 1e300, kNaN, 2, 1, 1, 1}), row({1, 1, 3, 3}), row({2, 3, 1, 2}),
          row({0, kInf, -1e16, 5})}},
        {"three_inputs", 2, {base[0], base[1], base[2]}},
        {"five_inputs", 2, {base[0], base[1], base[2], base[3], base[3]}},
        {"three_outputs", 3, base},
        {"points_single", 2, replaced(base, 0, ofClass(base[0], ClassId::Single))},
        {"points_int32", 2, replaced(base, 0, ofClass(base[0], ClassId::Int32))},
        {"indices_int32", 2, replaced(base, 1, ofClass(base[1], ClassId::Int32))},
        {"points_sparse", 2, replaced(base, 0, sparse(base[0]))},
        {"targets_complex", 2, replaced(base, 3, complex(base[3]))},
        {"points_2p31_minus_1_dimensions", 2, {seedLimitShape(ClassId::Double, 1, {}), row({}), row({}), row({})}},
        {"targets_beyond_int32", 2, replaced(base, 3, seedLimitShape(ClassId::Double, 5, {1, 2, 3, 4}))},
        {"first_numbers_range_past_int32", 2,
         replaced(base, 1, seedLimitShape(ClassId::Double, kRangePast2p31, {1, 2, 1, 2}))},
        {"points_2p31_elements", 2, replaced(base, 0, seedLimitShape(ClassId::Double, kHalf2p31By2, {0, 0, 3, 4}))},
    };
}

// ---- ksmallest ----------------------------------------------------------------

std::vector<Seed> ksmallestSeeds()
{
    const SeedInput twoColumns = seedMatrix(3, 2, {3, 1, 2, 9, 8, 7});
    // Falls from 47 to -16 and starts again every 64 rows, so each of the first 64 rows is a new
    // minimum and the later ones bring ties.
    const auto descending = longColumns(255, 1, [](size_t i) { return 47.0 - static_cast<double>(i % 64); });
    // 37 and 64 share no factor, so 64 consecutive i give each value from -16 to 47 once, in
    // scattered order: -16, 21, -6 and so on. 250 x 4 = 1000 elements stay within the stored limit
    // of 1024.
    const auto mixed = longColumns(250, 4, [](size_t i) { return static_cast<double>((i * 37) % 64) - 16.0; });
    // k is the first element of the second input, truncated: 2.9 gives 2, 0.99 gives 0, and
    // row({2, 5}) gives 2. long_mixed_k300 asks for more rows than the 250 there are.
    // k_huge_output needs 1e8 x 2 doubles, 1.6e9 bytes, far past kFuzzOutputByteLimit. In
    // k_times_n_beyond_int32, k and n each fit in an int32, but 2e7 * 200 = 4e9 does not.
    return {
        {"long_descending_k40", 2, {descending, seedMatrix(1, 1, {40})}},
        {"long_mixed_k100", 2, {mixed, seedMatrix(1, 1, {100})}},
        {"long_mixed_k17", 2, {mixed, seedMatrix(1, 1, {17})}},
        {"long_mixed_k300", 2, {mixed, seedMatrix(1, 1, {300})}},
        {"k_above_m", 2, {column({3, 1}), seedMatrix(1, 1, {4})}},
        {"no_rows", 2, {seedMatrix(0, 3, {}), seedMatrix(1, 1, {2})}},
        {"no_columns", 2, {seedMatrix(3, 0, {}), seedMatrix(1, 1, {2})}},
        {"nan_and_inf_skipped", 2, {column({3, kNaN, kInf, 2}), seedMatrix(1, 1, {3})}},
        {"nan_only", 2, {column({kNaN, kNaN}), seedMatrix(1, 1, {2})}},
        {"minus_inf_first", 2, {column({1, -kInf, 0, -kInf}), seedMatrix(1, 1, {3})}},
        {"signed_zeros", 2, {column({0, -0.0}), seedMatrix(1, 1, {2})}},
        {"two_columns", 2, {twoColumns, seedMatrix(1, 1, {2})}},
        {"k_fractional", 2, {twoColumns, seedMatrix(1, 1, {2.9})}},
        {"k_two_elements", 2, {twoColumns, row({2, 5})}},
        {"one_output", 1, {twoColumns, seedMatrix(1, 1, {2})}},
        {"no_output", 0, {twoColumns, seedMatrix(1, 1, {2})}},
        {"ties_full", 2, {column({5, 5, 5}), seedMatrix(1, 1, {2})}},
        {"ties_pushed_out", 2, {column({5, 5, 5, 1}), seedMatrix(1, 1, {2})}},
        {"ties_ascending", 2, {column({1, 2, 2, 3}), seedMatrix(1, 1, {2})}},
        {"later_row_first", 2, {column({4, 2, 7, 2, 9, 1}), seedMatrix(1, 1, {3})}},
        {"k_zero", 2, {twoColumns, seedMatrix(1, 1, {0.99})}},
        {"k_negative", 2, {twoColumns, seedMatrix(1, 1, {-1.5})}},
        {"k_nan", 2, {twoColumns, seedMatrix(1, 1, {kNaN})}},
        {"k_2p31", 2, {twoColumns, seedMatrix(1, 1, {2147483648.0})}},
        {"k_huge_output", 2, {twoColumns, seedMatrix(1, 1, {1e8})}},
        {"k_empty", 2, {twoColumns, row({})}},
        {"k_int32", 2, {twoColumns, seedInt32(1, 1, {2})}},
        {"one_input", 2, {twoColumns}},
        {"three_inputs", 2, {twoColumns, seedMatrix(1, 1, {2}), seedMatrix(1, 1, {2})}},
        {"three_outputs", 3, {twoColumns, seedMatrix(1, 1, {2})}},
        {"a_single", 2, {ofClass(twoColumns, ClassId::Single), seedMatrix(1, 1, {2})}},
        {"a_uint8", 2, {ofClass(twoColumns, ClassId::Uint8), seedMatrix(1, 1, {2})}},
        {"a_sparse", 2, {sparse(twoColumns), seedMatrix(1, 1, {2})}},
        {"a_complex", 2, {complex(twoColumns), seedMatrix(1, 1, {2})}},
        {"a_beyond_int32", 2, {seedLimitShape(ClassId::Double, 6, {1, 2, 3, 4}), seedMatrix(1, 1, {1})}},
        {"a_2p31_minus_1_columns", 2, {seedLimitShape(ClassId::Double, 0, {}), seedMatrix(1, 1, {1})}},
        {"a_range_past_int32",
         2,
         {seedLimitShape(ClassId::Double, kRangePast2p31, {3, 1, 2, 4}), seedMatrix(1, 1, {1})}},
        {"a_2p31_elements", 2, {seedLimitShape(ClassId::Double, kTwoBy2p30, {3, 1, 2, 4}), seedMatrix(1, 1, {1})}},
        {"k_range_past_int32", 2, {twoColumns, seedLimitShape(ClassId::Double, kRangePast2p31, {2, 3, 4, 5})}},
        {"k_times_n_beyond_int32", 2, {seedMatrix(1, 200, {}), seedMatrix(1, 1, {2e7})}},
    };
}

// ---- scaleshift ---------------------------------------------------------------

// A = [1 2 3; 4 5 6], u = (10, 20, 30), v = (100, 200).
std::vector<SeedInput> shifted(double multiplier)
{
    // Stored by columns: (1, 4), (2, 5), (3, 6). The first offsets have one entry per column and
    // the second one per row; their different lengths, 3 and 2, make a swap visible.
    return {seedMatrix(2, 3, {1, 4, 2, 5, 3, 6}), seedMatrix(1, 1, {multiplier}), row({10, 20, 30}),
            row({100, 200})};
}

std::vector<Seed> scaleshiftSeeds()
{
    const auto base = shifted(2);
    // With equally many rows and columns both offset lists have length 2, so swapping them shows
    // in the values only and not in the sizes.
    const auto square = std::vector<SeedInput>{seedMatrix(2, 2, {1, 3, 2, 4}), seedMatrix(1, 1, {1}), row({10, 20}),
                                               row({100, 200})};
    // 33 x 31 = 1023 elements, one below the stored limit, so the decoder does not cut the
    // columns. The offsets below need 31 and 33 entries to match.
    const auto wide = longColumns(33, 31, [](size_t i) { return static_cast<double>((i * 29) % 64) - 16.0; });
    const auto wideU = longColumns(1, 31, [](size_t i) { return static_cast<double>(i % 7); });
    const auto wideV = longColumns(33, 1, [](size_t i) { return 40.0 - static_cast<double>(i); });
    // addition_order tells two ways of summing apart: doubles at 1e16 are 2 apart, so (1e16 + 1) +
    // 1 stays 1e16, while 1e16 + (1 + 1) gives 1e16 + 2. multiplier_half_times_inf does so for the
    // multiplier: 0.5 * Inf is Inf, but a multiplier cut to 0 would give NaN. a_beyond_int32 uses
    // limit shape 11, (2^31 - 1) x 2, hence two column offsets.
    return {
        {"long_columns", 1, {wide, seedMatrix(1, 1, {3}), wideU, wideV}},
        {"multiplier_2", 1, base},
        {"multiplier_2_7", 1, shifted(2.7)},
        {"multiplier_minus_2_7", 1, shifted(-2.7)},
        {"multiplier_0_9", 1, shifted(0.9)},
        {"multiplier_two_elements", 1, replaced(base, 1, row({2, 7}))},
        {"column_offsets_as_column", 1, replaced(base, 2, column({10, 20, 30}))},
        {"offsets_swapped", 1, {base[0], base[1], row({100, 200}), row({10, 20, 30})}},
        {"square", 1, square},
        {"square_offsets_swapped", 1, {square[0], square[1], square[3], square[2]}},
        {"addition_order", 1, {seedMatrix(1, 1, {1e16}), seedMatrix(1, 1, {1}), row({1}), row({1})}},
        {"multiplier_nan", 1, shifted(kNaN)},
        {"multiplier_inf", 1, shifted(kInf)},
        {"multiplier_3e9", 1, shifted(3e9)},
        {"multiplier_half_times_inf",
         1,
         {seedMatrix(1, 2, {kInf, 1}), seedMatrix(1, 1, {0.5}), row({0, 0}), row({0})}},
        {"no_rows", 1, {seedMatrix(0, 3, {}), seedMatrix(1, 1, {2}), row({1, 2, 3}), row({})}},
        {"no_columns", 1, {seedMatrix(2, 0, {}), seedMatrix(1, 1, {2}), row({}), row({1, 2})}},
        {"no_output", 0, base},
        {"three_inputs", 1, {base[0], base[1], base[2]}},
        {"five_inputs", 1, {base[0], base[1], base[2], base[3], base[3]}},
        {"three_inputs_a_single", 1, {ofClass(base[0], ClassId::Single), base[1], base[2]}},
        {"two_outputs", 2, base},
        {"a_single", 1, replaced(base, 0, ofClass(base[0], ClassId::Single))},
        {"a_int32", 1, replaced(base, 0, ofClass(base[0], ClassId::Int32))},
        {"a_sparse", 1, replaced(base, 0, sparse(base[0]))},
        {"a_complex", 1, replaced(base, 0, complex(base[0]))},
        {"multiplier_empty", 1, replaced(base, 1, row({}))},
        {"multiplier_logical", 1, replaced(base, 1, ofClass(seedMatrix(1, 1, {1}), ClassId::Logical))},
        {"offsets_char", 1, replaced(base, 3, ofClass(base[3], ClassId::Char))},
        {"a_beyond_int32",
         1,
         {seedLimitShape(ClassId::Double, 11, {1, 2, 3, 4}), seedMatrix(1, 1, {1}), row({1, 2}), row({})}},
        {"a_2p31_minus_1_rows",
         1,
         {seedLimitShape(ClassId::Double, 1, {}), seedMatrix(1, 1, {1}), row({}), row({})}},
        {"column_offsets_range_past_int32", 1,
         replaced(base, 2, seedLimitShape(ClassId::Double, kRangePast2p31, {1, 2, 3, 4}))},
        {"a_just_past_2p31_elements",
         1,
         {seedLimitShape(ClassId::Double, kJustPast2p31, {1, 2, 3, 4}), seedMatrix(1, 1, {1}), row({}), row({})}},
    };
}

// ---- knnblock -----------------------------------------------------------------

// Four points in the plane, (0,0), (1,0), (0,2), (3,0), as X and Y.
std::vector<SeedInput> plane(std::vector<double> queries, double k, double self, double threads)
{
    // X and Y are the same matrix, so each query is itself a point of X, which gives SELF
    // something to decide. The order is that of the Input enum in the knnblock target and must
    // stay in step with it.
    const SeedInput X = seedMatrix(2, 4, {0, 0, 1, 0, 0, 2, 3, 0});
    return {X,
            X,
            row(std::move(queries)),
            seedMatrix(1, 1, {k}),
            seedMatrix(1, 1, {self}),
            seedMatrix(1, 1, {threads})};
}

std::vector<Seed> knnblockSeeds()
{
    const auto base = plane({1, 4}, 2, 0, 1);
    // The pattern repeats every 11 elements and a column has 5, so column j + 11 equals column j.
    // The 61 columns hold 11 distinct points, five or six times each, which makes ties in distance
    // exact.
    const auto cloud = longColumns(5, 61, [](size_t i) { return static_cast<double>((i * 37) % 11) - 5.0; });
    std::vector<double> every(61);
    for (size_t j = 0; j < every.size(); ++j)
        every[j] = static_cast<double>(j + 1);
    // self_kept asks for 5 neighbours among 4 points. ties_in_a_cloud asks for 7, more than the
    // copies of any one point, so each list reaches past the copies of its query. k_huge_output
    // needs 1e6 x 2 doubles per output, 16 million bytes against a limit of 65536. threads_1025 is
    // one past the highest count the fuzz target accepts.
    return {
        {"two_queries", 2, base},
        {"self_kept", 2, plane({2}, 5, 1, 3)},
        {"every_core", 2, plane({1, 2, 3, 4}, 1, 0, 0)},
        {"no_queries", 2, plane({}, 3, 0, 2)},
        {"ties_in_a_cloud",
         2,
         {cloud, cloud, row(every), seedMatrix(1, 1, {7}), seedMatrix(1, 1, {0}), seedMatrix(1, 1, {3})}},
        {"non_finite",
         2,
         {seedMatrix(1, 4, {kNaN, kInf, -0.0, 1}), seedMatrix(1, 2, {-kInf, 0}), row({2, 1}), seedMatrix(1, 1, {3}),
          seedMatrix(1, 1, {1}), seedMatrix(1, 1, {2})}},
        {"one_output", 1, base},
        {"three_outputs", 3, base},
        {"five_inputs", 2, {base[0], base[1], base[2], base[3], base[4]}},
        {"x_single", 2, replaced(base, 0, ofClass(base[0], ClassId::Single))},
        {"y_sparse", 2, replaced(base, 1, sparse(base[1]))},
        {"rows_differ", 2, replaced(base, 1, seedMatrix(1, 2, {1, 2}))},
        {"query_beyond_y", 2, replaced(base, 2, row({5}))},
        {"k_zero", 2, replaced(base, 3, seedMatrix(1, 1, {0}))},
        {"k_2p31", 2, replaced(base, 3, seedMatrix(1, 1, {2147483648.0}))},
        {"k_huge_output", 2, replaced(base, 3, seedMatrix(1, 1, {1e6}))},
        {"self_half", 2, replaced(base, 4, seedMatrix(1, 1, {0.5}))},
        {"threads_1025", 2, replaced(base, 5, seedMatrix(1, 1, {1025}))},
        {"x_beyond_int32", 2, replaced(base, 0, seedLimitShape(ClassId::Double, 11, {1, 2, 3, 4}))},
    };
}

// ---- nnsearch -----------------------------------------------------------------

SeedInput word(const std::string& text)
{
    std::vector<double> codes;
    // Where char is signed, a code above 127 would turn negative without the cast, and the decoder
    // clamps negative Char values to 0.
    for (char c : text)
        codes.push_back(static_cast<unsigned char>(c));
    return ofClass(row(std::move(codes)), ClassId::Char);
}

// Four points in the plane, one per row, (0,0), (1,0), (0,2), (3,0), and
// the two queries (0,0), (3,1).
std::vector<SeedInput> nnCall(const char* kind, double k, const char* distance, SeedInput parameter)
{
    // Points are rows here, so storage by columns lists the first coordinates and then the second
    // ones. Eleven inputs are the most the layout carries, as a count of 12 would decode as 0.
    // nnsearchSeeds replaces inputs by position, so the order must not change without it.
    return {seedMatrix(4, 2, {0, 1, 0, 3, 0, 0, 2, 0}),
            seedMatrix(2, 2, {0, 3, 0, 1}),
            word(kind),
            seedMatrix(1, 1, {k}),
            word(distance),
            std::move(parameter),
            word("exhaustive"),
            seedMatrix(1, 1, {10}),
            seedMatrix(1, 1, {1}),
            word("rows"),
            seedMatrix(0, 0, {})};
}

std::vector<Seed> nnsearchSeeds()
{
    const SeedInput none = seedMatrix(0, 0, {});
    const auto base = nnCall("knn", 2, "euclidean", none);
    // The points and queries of base transposed to one per column. The word at position 9 has to
    // change together with both matrices, since it says how they are laid out.
    auto columns = base;
    columns[0] = seedMatrix(2, 4, {0, 0, 1, 0, 0, 2, 3, 0});
    columns[1] = seedMatrix(2, 2, {0, 0, 3, 1});
    columns[9] = word("columns");
    // The queries are the four points of X themselves, and position 10 lists the row of X that
    // each one equals.
    auto self = replaced(nnCall("range", 2, "cityblock", none), 1, seedMatrix(4, 2, {0, 1, 0, 3, 0, 0, 2, 0}));
    self[10] = row({1, 2, 3, 4});
    self[8] = seedMatrix(1, 1, {3});
    // The values cycle through -1, 0, 1, and the second column starts one step further on at i =
    // 40. That leaves three distinct points, (-1, 0), (0, 1) and (1, -1), each 13 or 14 times, so
    // nearly every distance is tied.
    const auto grid = longColumns(40, 2, [](size_t i) { return static_cast<double>((i * 7) % 3) - 1.0; });
    auto ties = replaced(replaced(nnCall("ties", 3, "euclidean", none), 0, grid), 1, grid);
    ties[8] = seedMatrix(1, 1, {0});
    // The rows are (NaN, 1), (Inf, -Inf) and (-0, 1e300); the square of 1e300 overflows to
    // infinity. The k of 5 set below exceeds the three points.
    auto awkward = replaced(base, 0, seedMatrix(3, 2, {kNaN, kInf, -0.0, 1, -kInf, 1e300}));
    awkward[3] = seedMatrix(1, 1, {5});
    // The parameter depends on the distance: one number per coordinate for seuclidean, an exponent
    // for minkowski, a 2 x 2 matrix for metric, and 0 x 0 elsewhere. The braces of ten_inputs hold
    // two iterators, which copy all of base but its last input.
    return {
        {"knn_rows", 2, base},
        {"knn_columns", 2, columns},
        {"knn_count", 3, base},
        {"range_self_threads", 3, self},
        {"ties_on_a_grid", 3, ties},
        {"seuclidean", 2, nnCall("knn", 3, "seuclidean", row({1, 0.5}))},
        {"minkowski", 2, nnCall("knn", 3, "minkowski", seedMatrix(1, 1, {3}))},
        {"minkowski_inf", 2, nnCall("ties", 1, "minkowski", seedMatrix(1, 1, {kInf}))},
        {"metric", 2, nnCall("knn", 2, "metric", seedMatrix(2, 2, {2, kNaN, 1, 1}))},
        {"cosine", 3, nnCall("range", 0.5, "cosine", none)},
        {"correlation", 2, nnCall("knn", 4, "correlation", none)},
        {"chebychev", 2, nnCall("knn", 1, "chebychev", none)},
        {"squaredeuclidean", 3, nnCall("ties", 2, "squaredeuclidean", none)},
        {"x_single", 2, replaced(base, 0, ofClass(base[0], ClassId::Single))},
        {"non_finite", 2, awkward},
        {"kdtree", 2, replaced(base, 6, word("kdtree"))},
        {"bad_kind", 2, replaced(base, 2, word("near"))},
        {"ten_inputs", 2, {base.begin(), base.end() - 1}},
        {"four_outputs", 4, base},
        {"x_past_2p31", 2, replaced(base, 0, seedLimitShape(ClassId::Double, kJustPast2p31, {1, 2, 3, 4}))},
    };
}

// With == alone a NaN would never match and -0 would pass for 0. NaN payloads are not compared.
bool sameValue(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

// The seed's bytes must decode to the very call it describes.
bool decodesBack(const Seed& seed, const std::vector<uint8_t>& bytes)
{
    const fuzzcall::DecodedCall call = fuzzcall::decodeCall(bytes.data(), bytes.size());
    // Comes first because the loop indexes both lists. It also catches counts that wrap in the
    // layout, such as more than 11 inputs.
    if (call.nlhs != seed.nlhs || call.inputs.size() != seed.inputs.size())
        return false;
    for (size_t k = 0; k < call.inputs.size(); ++k) {
        const standin::Arg& got = call.inputs[k];
        const SeedInput& want = seed.inputs[k];
        // Catches a size above 255, a value list that does not fit its shape, and the shifted
        // reading that follows from it. The value counts must agree before the loop below indexes
        // both lists.
        if (got.classId != want.classId || got.rows != want.rows || got.cols != want.cols
            || got.sparse != want.sparse || got.complex != want.complex || got.values.size() != want.values.size())
            return false;
        for (size_t i = 0; i < got.values.size(); ++i)
            if (!sameValue(got.values[i], want.values[i]))
                return false;
    }
    return true;
}

// Stops at the first failure and leaves the files already written. A file of the same name is
// replaced, but one whose seed no longer exists is not removed.
bool writeSeeds(const std::string& root, const std::string& module, const std::vector<Seed>& seeds)
{
    const std::string dir = root + "/" + module;
    // mkdir also fails when the directory exists, so its result is not used; a directory that
    // could not be made shows up when fopen fails. Parents of root are not created.
    mkdir(root.c_str(), 0755);
    mkdir(dir.c_str(), 0755);
    for (const Seed& seed : seeds) {
        const std::vector<uint8_t> bytes = fuzzcall::encodeCall(seed.nlhs, seed.inputs);
        const std::string path = dir + "/" + seed.name;
        // Tested before the file is opened, so a seed that does not decode to its call leaves no
        // file behind.
        if (!decodesBack(seed, bytes)) {
            std::fprintf(stderr, "make_seeds: %s/%s does not decode to its call\n", module.c_str(), seed.name);
            return false;
        }
        FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
            std::fprintf(stderr, "make_seeds: cannot write %s\n", path.c_str());
            return false;
        }
        std::fclose(file);
    }
    return true;
}

// ---- The seed functions by module ---------------------------------------------

// Every module's seed function under the module's name in modules.txt. A new
// module adds its function above and its line here; nothing else names it.
struct ModuleSeeds {
    const char* module;
    std::vector<Seed> (*seeds)();
};

const ModuleSeeds kModuleSeeds[] = {
    {"quadgather", quadgatherSeeds}, {"pairstress", pairstressSeeds}, {"ksmallest", ksmallestSeeds},
    {"scaleshift", scaleshiftSeeds}, {"knnblock", knnblockSeeds},     {"nnsearch", nnsearchSeeds},
};

// Gives a pointer into the static table, or null for an unknown name. The comparison is exact,
// including case.
const ModuleSeeds* seedsOf(const std::string& module)
{
    for (const ModuleSeeds& entry : kModuleSeeds)
        if (module == entry.module)
            return &entry;
    return nullptr;
}

// The MEX modules of modules.txt (the lines "mex NAME"), in their order, read
// as every other reader of the list reads it.
bool listedModules(const char* list, std::vector<std::string>& modules)
{
    std::ifstream in(list);
    if (!in) {
        std::fprintf(stderr, "make_seeds: cannot read %s\n", list);
        return false;
    }
    // The whole line has to match: mex at its very start, one or more spaces, a single name, then
    // nothing but spaces. A line with a tab or a trailing remark is skipped without a message.
    const std::regex mexLine("^mex +([A-Za-z0-9_]+) *$");
    std::smatch match;
    for (std::string line; std::getline(in, line);)
        if (std::regex_match(line, match, mexLine))
            modules.push_back(match[1]);
    // An empty result is an error; otherwise a wrong file would end in success with no corpus
    // written. This relies on main passing an empty vector.
    if (modules.empty()) {
        std::fprintf(stderr, "make_seeds: %s names no mex module\n", list);
        return false;
    }
    return true;
}

}  // namespace

// Exits with 2 for wrong usage, 1 when the list, a seed function or a written seed fails, and 0
// otherwise. Modules named on the command line replace the list, which is then not read.
int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: make_seeds <corpus root> [module ...]\n"
                     "  without modules: every mex module of %s\n",
                     NBKERNELS_MODULE_LIST);
        return 2;
    }
    const std::string root = argv[1];
    std::vector<std::string> modules(argv + 2, argv + argc);
    if (modules.empty() && !listedModules(NBKERNELS_MODULE_LIST, modules))
        return 1;
    // Every module must have its seed function before any corpus is written.
    bool found = true;
    // Goes on after a missing entry, so one run names every module that lacks a function.
    for (const std::string& module : modules)
        if (seedsOf(module) == nullptr) {
            std::fprintf(stderr,
                         "make_seeds: the module %s has no seed function: write one and give it its line in "
                         "kModuleSeeds (fuzz/make_seeds.cpp)\n",
                         module.c_str());
            found = false;
        }
    if (!found)
        return 1;
    // seedsOf cannot return null here, because the loop above tested the same names. A failure
    // ends the run with the earlier corpora already on disk.
    for (const std::string& module : modules)
        if (!writeSeeds(root, module, seedsOf(module)->seeds()))
            return 1;
    return 0;
}
