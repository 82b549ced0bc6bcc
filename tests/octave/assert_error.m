function assert_error(call, expected)
% ASSERT_ERROR  Errors unless CALL (a function handle taking no argument)
% raises an error whose message is exactly EXPECTED (with the "name: "
% prefix that Octave puts in front of a module's message).
  try
    call();
  catch err
    if ~strcmp(err.message, expected)
      error('assert_error: message "%s", expected "%s"', err.message, expected);
    end
    return;
  end
  error('assert_error: no error raised; expected "%s"', expected);
end
