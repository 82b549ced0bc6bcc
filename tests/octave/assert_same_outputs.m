function assert_same_outputs(actual, expected, what)
% ASSERT_SAME_OUTPUTS  Each of blockknn's outputs in the cell ACTUAL has the
% bits of its counterpart in EXPECTED ({NB, DIST} or {NB, DIST, B, c}).
  names = {'NB', 'DIST', 'B', 'c'};
  for o = 1:numel(expected)
    assert_same_bits(actual{o}, expected{o}, sprintf('%s: %s', what, names{o}));
  end
end
