function choices = searchChoices()
% SEARCHCHOICES  The choices of nbknnsearch, nbrangesearch and blockknn's
% option Distance, in one place: the distances (nnsearch's, with
% 'mahalanobis' taken as 'metric'), those the k-d tree takes, where the
% automatic choice takes the tree, and the tree's default leaf size.
%
% treeRule: for a tree distance, row r = [most coordinates, least points]:
% the tree for M up to treeRule(r, 1) coordinates (the first row that
% holds M) when N >= treeRule(r, 2), else every pair; beyond the last row
% every pair. Measured with the kernels on uniform points, K = 10, on an
% AVX2 machine (the tree 3 to 30 times faster where it is taken, slower
% elsewhere): for M <= 3 the tree at every N; for M up to 8 from 10000
% points; for M of 9 or 10 from 1e5.
% leafSize: 16 to 32 measured fastest at M = 3 (knnsearch's 50 about 15 %
% slower).
  choices = struct( ...
    'distances', {{'euclidean', 'squaredeuclidean', 'seuclidean', 'cityblock', 'chebychev', ...
                   'minkowski', 'mahalanobis', 'cosine', 'correlation'}}, ...
    'treeDistances', {{'euclidean', 'squaredeuclidean', 'seuclidean', 'cityblock', 'chebychev', ...
                       'minkowski'}}, ...
    'treeRule', [3 0; 8 1e4; 10 1e5], ...
    'leafSize', 32);
end
