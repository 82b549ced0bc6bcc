function assert_compact_inputs(fn, args, nout)
% ASSERT_COMPACT_INPUTS  Calls FN (a function handle) with the inputs ARGS (a
% cell array) and NOUT outputs, then again with each double input replaced by
% each compact double array that equals it, one at a time and all at once, and
% errors unless every call gives the bits of the first.
%
% GNU Octave holds some double arrays compactly and converts them into full
% matrices when a module first asks for their data: a range (a row of evenly
% spaced values, as 1:n), a diagonal matrix (eye(n), diag(v)) and a
% permutation matrix (eye(n)(:, p)). Under valgrind these calls show that no
% module loses memory on them.
  expected = cell(1, nout);
  [expected{:}] = fn(args{:});
  all_compact = args;
  replaced = 0;
  for position = 1:numel(args)
    forms = compact_forms(args{position});
    for f = 1:rows(forms)
      [name, value] = forms{f, :};
      if ~any(strcmp(typeinfo(value), {'double_range', 'range', 'diagonal matrix', 'permutation matrix'}))
        error('assert_compact_inputs: the %s form of input %d is stored as a %s', name, position, typeinfo(value));
      end
      call = args;
      call{position} = value;
      compare(fn, call, expected, sprintf('input %d as a %s', position, name));
      all_compact{position} = value;
      replaced = replaced + 1;
    end
  end
  if replaced == 0
    error('assert_compact_inputs: no input of this call has a compact form');
  end
  compare(fn, all_compact, expected, 'every input in a compact form');
end

function compare(fn, call, expected, what)
  actual = cell(1, numel(expected));
  [actual{:}] = fn(call{:});
  for o = 1:numel(expected)
    assert_same_bits(actual{o}, expected{o}, sprintf('%s, output %d', what, o));
  end
end

function forms = compact_forms(A)
% The compact arrays that equal A, as {name, value} rows.
  forms = cell(0, 2);
  if ~isa(A, 'double') || ~isreal(A) || issparse(A) || ndims(A) > 2
    return;
  end
  if rows(A) == 1 && columns(A) >= 2
    step = A(2) - A(1);
    if step ~= 0 && isequal(A, A(1) + step * (0:columns(A) - 1))
      forms(end + 1, :) = {'range', A(1):step:A(end)};
    end
  end
  n = rows(A);
  if n >= 2 && n == columns(A) && isequal(A, diag(diag(A)))
    forms(end + 1, :) = {'diagonal matrix', diag(diag(A))};
  end
  if n >= 2 && n == columns(A) && all(A(:) == 0 | A(:) == 1) && all(sum(A, 1) == 1) && all(sum(A, 2) == 1)
    [~, p] = max(A, [], 1);
    I = eye(n);
    forms(end + 1, :) = {'permutation matrix', I(:, p)};
  end
end
