function assert_refusals(name, cases)
% ASSERT_REFUSALS  Each row of CASES, {call, what, message}, is a function
% handle taking no argument that must fail with the identifier
% nbkernels:NAME:WHAT and the message "NAME: MESSAGE", identifier and text
% checked together.
  for c = 1:rows(cases)
    [call, what, message] = cases{c, :};
    assert_error(call, [name ': ' message], ['nbkernels:' name ':' what]);
  end
end
