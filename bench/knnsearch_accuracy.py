"""Checks returned neighbour lists and distances against long double.

    python3 knnsearch_accuracy.py POINTS M N K OFFSET NAME LISTS DISTS [NAME LISTS DISTS ...]

Reads N points of M float64 coordinates (point after point) from POINTS, all
of them at least OFFSET (0 or a positive number: each point is OFFSET plus a
point of [0, 1)^M, rounded once). For every point its K nearest others (a
point is not its own neighbour) are found exactly: cKDTree picks K + 20
candidates among the points moved back by OFFSET (the subtraction is exact,
so the differences between points are those of the stored doubles), and their
distances are computed in long double from the stored coordinates; the list is
ordered by (distance, point number). Then for each tool NAME, whose K neighbour
numbers (1-based) and distances per point, point after point, are read from
LISTS and DISTS (float64), prints one line:

    NAME  largest relative error of a returned distance  lists exactly right  of N

where a returned distance is compared with the long double distance of the
pair it names, and a list is exactly right when its numbers are the exact list,
in its order.
"""
import sys

import numpy as np
from scipy.spatial import cKDTree


def exact_distances(X, rows, cols):
    d = X[rows].astype(np.longdouble) - X[cols].astype(np.longdouble)
    return np.sqrt(np.sum(d * d, axis=-1))


def exact_lists(X, k, offset):
    n = X.shape[0]
    extra = min(n, k + 21)
    _, cand = cKDTree(X - offset).query(X - offset, k=extra, workers=-1)
    rows = np.repeat(np.arange(n)[:, None], extra, axis=1)
    dist = exact_distances(X, rows, cand)
    dist[cand == rows] = np.inf  # not its own neighbour
    order = np.lexsort((cand, dist), axis=1)
    cand = np.take_along_axis(cand, order, axis=1)
    return cand[:, :k]


def main():
    path, m, n, k, offset = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5])
    X = np.fromfile(path, dtype=np.float64).reshape(n, m)
    truth = exact_lists(X, k, offset)
    rest = sys.argv[6:]
    for t in range(0, len(rest), 3):
        name, lists_path, dists_path = rest[t:t + 3]
        lists = np.fromfile(lists_path, dtype=np.float64).reshape(n, k).astype(np.int64) - 1
        dists = np.fromfile(dists_path, dtype=np.float64).reshape(n, k).astype(np.longdouble)
        rows = np.repeat(np.arange(n)[:, None], k, axis=1)
        exact = exact_distances(X, rows, lists)
        with np.errstate(divide="ignore", invalid="ignore"):
            rel = np.abs(dists - exact) / exact
        rel[(exact == 0) & (dists == 0)] = 0
        right = int(np.sum(np.all(lists == truth, axis=1)))
        print("%s %.3e %d %d" % (name, float(np.max(rel)), right, n))


if __name__ == "__main__":
    main()
