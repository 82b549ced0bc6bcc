%!test
%! % The multiplier is truncated toward zero: 2.7 acts as 2, -2.7 as -2.
%! A = [1 2 3; 4 5 6]; u = [10 20 30]; v = [100 200];
%! assert(scaleshift(A, 2.7, u, v), [112 124 136; 218 230 242]);
%! assert(scaleshift(A, -2.7, u', v'), [108 116 124; 202 210 218]);
%!test
%! % Each offset is added on its own: 1e16 + 1 + 1 rounds back to 1e16.
%! assert(scaleshift(1e16, 1, 1, 1), 1e16);
%!error <Input 3 \(u\)> scaleshift([1 2 3; 4 5 6], 2, [10 20], [100 200 300])
%!error <Too many output arguments> [a, b] = scaleshift(1, 1, 1, 1)
