function assert_error(call, expected, identifier)
% ASSERT_ERROR  Errors unless CALL (a function handle taking no argument)
% raises an error whose message is exactly EXPECTED (with the "name: "
% prefix that Octave puts in front of a module's message) and, when
% IDENTIFIER is given, whose identifier is exactly IDENTIFIER.
  try
    call();
  catch err
    if ~strcmp(err.message, expected)
      error('assert_error: message "%s", expected "%s"', err.message, expected);
    end
    if nargin > 2 && ~strcmp(err.identifier, identifier)
      error('assert_error: identifier "%s", expected "%s" (message "%s")', err.identifier, identifier, ...
            err.message);
    end
    return;
  end
  error('assert_error: no error raised; expected "%s"', expected);
end
