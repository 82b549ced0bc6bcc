// The column-wise insertion selection written out plainly, shared by the
// kernel tests and the benchmarks as the procedure every faster path must
// match bit for bit.
#ifndef NBKERNELS_TESTS_SUPPORT_KSMALLEST_REFERENCE_H
#define NBKERNELS_TESTS_SUPPORT_KSMALLEST_REFERENCE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace reference {

struct Selection {
    std::vector<double> values;
    std::vector<double> rowNumbers;
};

// Per column, on a list of (value, row) pairs: admit x against the last pair
// (strictly greater than x), insert before the first pair that is not
// smaller, drop the last.
inline Selection selectSmallestPerColumn(const double* A, int32_t m, int32_t n, int32_t k, double fill)
{
    struct Taken {
        double value;
        double row;
    };
    Selection out;
    out.values.reserve(static_cast<size_t>(k) * static_cast<size_t>(n));
    out.rowNumbers.reserve(static_cast<size_t>(k) * static_cast<size_t>(n));
    std::vector<Taken> kept;
    for (int32_t j = 0; j < n; ++j) {
        kept.assign(static_cast<size_t>(k), Taken{fill, 0.0});
        for (int32_t r = 0; r < m; ++r) {
            const double x = A[static_cast<size_t>(j) * static_cast<size_t>(m) + static_cast<size_t>(r)];
            if (!(kept.back().value > x))
                continue;
            auto at = std::find_if(kept.begin(), kept.end(), [x](const Taken& t) { return t.value >= x; });
            kept.insert(at, Taken{x, static_cast<double>(r + 1)});
            kept.pop_back();
        }
        for (const Taken& t : kept) {
            out.values.push_back(t.value);
            out.rowNumbers.push_back(t.row);
        }
    }
    return out;
}

}  // namespace reference

#endif
