function ok = isPointMatrix(A)
% ISPOINTMATRIX  Whether A can hold points for nbknnsearch and nbrangesearch:
% a real, full, two-dimensional double or single array.
  ok = (isa(A, 'double') || isa(A, 'single')) && isreal(A) && ~issparse(A) && ndims(A) == 2;
end
