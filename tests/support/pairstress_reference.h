// Pair stress and gradient computed plainly, shared by the kernel tests and
// the benchmarks as the procedure every faster path must match bit for bit:
// the stress in one pass over the list, then each maximal run found by its
// bounds, summed on its own and written into its point's column.
#ifndef NBKERNELS_TESTS_SUPPORT_PAIRSTRESS_REFERENCE_H
#define NBKERNELS_TESTS_SUPPORT_PAIRSTRESS_REFERENCE_H

#include <cmath>
#include <cstddef>
#include <vector>

namespace reference {

struct PairStress {
    std::vector<double> G;
    double stress = 0.0;
};

inline int pairColumn(double indexValue)
{
    return static_cast<int>(std::trunc(indexValue)) - 1;
}

inline double pairResidual(const std::vector<double>& X, int d, int f, int s, double target)
{
    double dsq = 0.0;
    for (int j = 0; j < d; ++j) {
        const double delta = X[j + static_cast<size_t>(f) * d] - X[j + static_cast<size_t>(s) * d];
        dsq = dsq + delta * delta;
    }
    return dsq - target;
}

inline PairStress pairStressGradient(const std::vector<double>& X, int d, int N, const std::vector<double>& I,
                                     const std::vector<double>& J, const std::vector<double>& T)
{
    const size_t P = T.size();
    PairStress out;
    out.G.assign(static_cast<size_t>(d) * N, 0.0);
    for (size_t k = 0; k < P; ++k) {
        const double e = pairResidual(X, d, pairColumn(I[k]), pairColumn(J[k]), T[k]);
        out.stress = out.stress + e * e;
    }
    size_t start = 0;
    std::vector<double> acc;  // sized by the first run: no pairs need none
    while (start < P) {
        const int p = pairColumn(I[start]);
        size_t end = start;
        while (end < P && pairColumn(I[end]) == p)
            ++end;
        double tot = 0.0;
        acc.assign(d, 0.0);
        for (size_t k = start; k < end; ++k) {
            const int s = pairColumn(J[k]);
            const double e = pairResidual(X, d, p, s, T[k]);
            for (int j = 0; j < d; ++j)
                acc[j] = acc[j] + e * X[j + static_cast<size_t>(s) * d];
            tot = tot + e;
        }
        for (int j = 0; j < d; ++j)
            out.G[j + static_cast<size_t>(p) * d] = tot * X[j + static_cast<size_t>(p) * d] - acc[j];
        start = end;
    }
    return out;
}

}  // namespace reference

#endif
