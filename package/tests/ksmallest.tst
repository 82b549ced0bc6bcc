%!test
%! % The 2 nearest neighbours of each of 4 points on a line.
%! x = [0 1 3 7];
%! D = abs(x' - x);
%! D(logical(eye(4))) = Inf;
%! [dist, nb] = ksmallest(D, 2);
%! assert(dist, [1 1 2 4; 3 2 3 6]);
%! assert(nb, [2 1 2 3; 3 3 1 2]);
%!test
%! % NaN and +Inf are never selected; missing positions hold +Inf and row 0.
%! [v, r] = ksmallest([3; NaN; Inf; 2], 3);
%! assert(v, [2; 3; Inf]);
%! assert(r, [4; 1; 0]);
%!error <Input 2 \(k\)> ksmallest([1 2; 3 4], 0)
%!error <Too many output arguments> [a, b, c] = ksmallest([1 2; 3 4], 1)
