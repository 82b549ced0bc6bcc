function assert_error(call, fragment)
% ASSERT_ERROR  Errors unless CALL (a function handle taking no argument)
% raises an error whose message contains FRAGMENT.
  try
    call();
  catch err
    if isempty(strfind(err.message, fragment))
      error('assert_error: message "%s" does not contain "%s"', err.message, fragment);
    end
    return;
  end
  error('assert_error: no error raised; expected one containing "%s"', fragment);
end
