function assert_same_bits(actual, expected, what)
% ASSERT_SAME_BITS  Errors unless ACTUAL has the size of EXPECTED and the same
% 64 bits in every element (so -0 differs from 0); any NaN matches any NaN,
% since NaN payloads are not part of a result.
  if nargin < 3
    what = 'value';
  end
  if ~isa(actual, 'double') || ~isreal(actual)
    error('assert_same_bits: %s is not a real double array', what);
  end
  if ~isequal(size(actual), size(expected))
    error('assert_same_bits: %s has size %s, expected %s', what, ...
          mat2str(size(actual)), mat2str(size(expected)));
  end
  a = typecast(double(actual(:)), 'uint64');
  e = typecast(double(expected(:)), 'uint64');
  bad = find(a ~= e & ~(isnan(actual(:)) & isnan(expected(:))), 1);
  if ~isempty(bad)
    error('assert_same_bits: %s differs at element %d: got %.17g, expected %.17g', ...
          what, bad, actual(bad), expected(bad));
  end
end
