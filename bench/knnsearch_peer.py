"""The Python peers of nbknnsearch: every point's K nearest neighbours.

    python3 knnsearch_peer.py TOOL POINTS M N K QUERIES REPEATS LISTS [DISTS]

TOOL is one of
    sklearn_brute    scikit-learn NearestNeighbors(algorithm='brute', n_jobs=-1)
    sklearn_kdtree   scikit-learn NearestNeighbors(algorithm='kd_tree', n_jobs=-1)
    ckdtree          SciPy cKDTree(X), then query(Y, k=K, workers=-1)
    sklearn_brute_self
                     as sklearn_brute, but each point's K nearest others
                     (kneighbors() without queries: a point is not its own
                     neighbour)

Reads N points of M float64 coordinates (point after point) from POINTS. The
queries are the first QUERIES points (QUERIES = N: every point), each its own
neighbour at distance 0 except with sklearn_brute_self. Each timed run covers
the whole search, the build of the tree or index included. Prints, one a line:
the least of REPEATS wall times in seconds (one run only when it takes
more than 5 s), the growth of the process's peak resident size over the timed
runs in bytes (VmHWM, reset before them through /proc/self/clear_refs; Linux),
and the BLAS that NumPy runs. Writes the 1-based neighbour numbers (K per
query, nearest first, float64) to LISTS and, if given, their distances to
DISTS.
"""
import sys
import time

import numpy as np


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


def status_bytes(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    return 0


def reset_peak():
    with open("/proc/self/clear_refs", "w") as refs:
        refs.write("5")
    return status_bytes("VmRSS")


def search(tool, X, Y, k):
    if tool in ("sklearn_brute", "sklearn_kdtree", "sklearn_brute_self"):
        from sklearn.neighbors import NearestNeighbors
        algorithm = "kd_tree" if tool == "sklearn_kdtree" else "brute"
        finder = NearestNeighbors(n_neighbors=k, algorithm=algorithm, n_jobs=-1).fit(X)
        if tool == "sklearn_brute_self":
            return finder.kneighbors()
        return finder.kneighbors(Y)
    if tool == "ckdtree":
        from scipy.spatial import cKDTree
        dists, lists = cKDTree(X).query(Y, k=k, workers=-1)
        return dists.reshape(len(Y), k), lists.reshape(len(Y), k)
    raise SystemExit("unknown tool %s" % tool)


def main():
    tool, path = sys.argv[1], sys.argv[2]
    m, n, k, queries, repeats = (int(a) for a in sys.argv[3:8])
    out = sys.argv[8]
    dists_out = sys.argv[9] if len(sys.argv) > 9 else None
    X = np.fromfile(path, dtype=np.float64).reshape(n, m)
    Y = X[:queries]
    search(tool, X[:min(n, 1000)], Y[:10], min(k, n, 1000))  # loads the libraries before the timing
    before = reset_peak()
    best = float("inf")
    for run in range(repeats):
        start = time.perf_counter()
        dists, lists = search(tool, X, Y, k)
        best = min(best, time.perf_counter() - start)
        if run + 1 == repeats or best > 5:
            break
        del dists, lists
    peak = status_bytes("VmHWM") - before
    (lists.astype(np.float64) + 1).tofile(out)  # query after query, as Octave reads K x Q
    if dists_out:
        np.asarray(dists, dtype=np.float64).tofile(dists_out)
    print("%.6f" % best)
    print("%d" % peak)
    print(blas_in_use())


if __name__ == "__main__":
    main()
