"""scikit-learn's exact brute-force k nearest neighbours, the peer of blockknn.

    python3 knn_peer.py POINTS M N K REPEATS LISTS

Reads N points of M float64 coordinates (point after point, as blockknn's X
is stored column by column) from POINTS, finds the K nearest neighbours of
every point among the others with NearestNeighbors(algorithm='brute') on every
core, prints the least of REPEATS wall times in seconds and the BLAS that
NumPy runs, and writes the 1-based neighbour numbers (K per point, nearest
first, float64) to LISTS.
"""
import sys
import time

import numpy as np
from sklearn.neighbors import NearestNeighbors


def blas_in_use():
    try:
        from threadpoolctl import threadpool_info
        for pool in threadpool_info():
            if pool.get("user_api") == "blas":
                return "%s %s (%s, %d threads)" % (pool.get("internal_api"), pool.get("version"),
                                                   pool.get("filepath"), pool.get("num_threads"))
    except ImportError:
        pass
    return "unknown"


def main():
    path, m, n, k, repeats, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), \
        int(sys.argv[5]), sys.argv[6]
    X = np.fromfile(path, dtype=np.float64).reshape(n, m)
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        finder = NearestNeighbors(n_neighbors=k, algorithm="brute", n_jobs=-1).fit(X)
        _, lists = finder.kneighbors()
        best = min(best, time.perf_counter() - start)
    (lists.astype(np.float64) + 1).tofile(out)  # point after point, as Octave reads K x N
    print("%.6f" % best)
    print(blas_in_use())


if __name__ == "__main__":
    main()
