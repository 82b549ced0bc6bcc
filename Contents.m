% nbkernels  Exact MEX kernels for nearest neighbours, metric learning and embeddings.
% Version 0.2.0
%
%   quadgather - Coefficients of a least-squares fit of a metric to neighbour distances.
%   pairstress - Stress of a point configuration against target squared distances, and its gradient.
%   ksmallest  - The k smallest entries of every column, with their row numbers.
%   scaleshift - Matrix scaled by a whole number, plus one offset per column and one per row.
%   blockknn   - The k nearest neighbours of every point, exactly, by blocks of query points, on every core or a cluster.
%   nbknnsearch   - The k nearest neighbours in X of each row of Y, exactly, in knnsearch's form (points as rows).
%   nbrangesearch - Every point of X within distance R of each row of Y, exactly, in rangesearch's form (points as rows).
%   fitmetric  - Least-squares fit of a symmetric metric, and optionally per-point scales, to neighbour targets.
%   stressembed - Points in d dimensions whose squared distances fit given targets, by descent on pairstress's stress.
%   knnblock   - The K nearest neighbours of a block of query points, exactly, on several cores.
%   nnsearch   - Nearest neighbours, neighbours with ties, or neighbours within a radius, by coordinate differences.
%
%   nbkernels_setup   - Puts the functions of nbkernels on the path.
%   nbkernels_version - The version of nbkernels, as a string.
%
%   Each function gives the same bits on every machine and refuses a bad call
%   with an error that names the argument. help NAME describes each one.
