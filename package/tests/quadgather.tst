%!test
%! % Two points, each the other's neighbour twice: Q = I and s = 1 fit exactly.
%! X = [0 3; 0 4];
%! [A, B, c] = quadgather(X, int32([1 1 0 0]), int32([0 2 4]), [25 25 25 25], int32(0));
%! p = [9; 12; 12; 16];
%! assert(A, 4 * (p * p'));
%! assert(B, [50 * p, 50 * p]);
%! assert(c, [1250; 1250]);
%! q = reshape(eye(2), [], 1); s = [1; 1];
%! assert(q' * A * q - 2 * q' * B * s + c' * s .^ 2, 0);
%!test
%! % Relative mode with every target 1 gives the absolute mode's bits.
%! X = [0.5 -2 3; 1 4 -0.25];
%! NB = int32([1 2 0 2 0 1]); OFFS = int32([0 2 4 6]); D = ones(1, 6);
%! [A0, B0, c0] = quadgather(X, NB, OFFS, D, int32(0));
%! [A1, B1, c1] = quadgather(X, NB, OFFS, D, int32(7));
%! assert(isequal(A0, A1) && isequal(B0, B1) && isequal(c0, c1));
%!error <Input 2 \(NB\)> quadgather([0 1], [1 0], int32([0 1 2]), [1 1], int32(0))
%!error <Input 3 \(OFFS\)> quadgather([0 1], int32([1 0]), int32([0 2]), [1 1], int32(0))
