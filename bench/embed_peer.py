"""scikit-learn's metric SMACOF on a distance matrix, for bench/embed_bench.m.

    python3 embed_peer.py IN OUT N DIM EPS MAX_ITER

IN holds the N-by-N distances (not squared) as raw little-endian doubles;
OUT receives the DIM-by-N embedding as raw doubles, then the seconds the
fit took and the iterations it ran. One start (n_init=1), every core
(n_jobs=-1), random_state 0.
"""
import sys
import time

import numpy as np
from sklearn.manifold import MDS


def main():
    src, dst = sys.argv[1], sys.argv[2]
    n, dim = int(sys.argv[3]), int(sys.argv[4])
    eps, max_iter = float(sys.argv[5]), int(sys.argv[6])
    dist = np.fromfile(src, dtype='<f8')
    if dist.size != n * n:
        raise SystemExit('embed_peer: %s holds %d doubles, not %d' % (src, dist.size, n * n))
    dist = dist.reshape(n, n)
    mds = MDS(n_components=dim, metric=True, n_init=1, n_jobs=-1, max_iter=max_iter, eps=eps,
              dissimilarity='precomputed', random_state=0, normalized_stress=False)
    start = time.perf_counter()
    y = mds.fit_transform(dist)
    seconds = time.perf_counter() - start
    out = np.concatenate([np.ascontiguousarray(y).ravel(), [seconds, mds.n_iter_]])
    out.astype('<f8').tofile(dst)


if __name__ == '__main__':
    main()
