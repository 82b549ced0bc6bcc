%!test
%! % Two points at squared distance 25, each pair asking for 20.
%! [G, stress] = pairstress([0 3; 0 4], [1 2], [2 1], [20 20]);
%! assert(G, [-15 15; -20 20]);
%! assert(stress, 50);
%!test
%! % A point that is only ever a second point keeps a zero column.
%! [G, stress] = pairstress([0 3; 0 4], 1, 2, 20);
%! assert(G, [-15 0; -20 0]);
%! assert(stress, 25);
%!error <Input 2 \(I\)> pairstress([0 3; 0 4], 3, 1, 20)
%!error <Input array must be of type double> pairstress(single([0 3; 0 4]), 1, 2, 20)
