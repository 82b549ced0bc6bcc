function interrupt_test()
% INTERRUPT_TEST  A Ctrl-C (SIGINT, sent by its process id) to an interactive
% Octave session of its own, a second into a compiled call on every core that
% would take far longer, ends the call within about a second in the error
% nbkernels:interrupted, which try/catch catches; the session then carries
% on from its next command, and a small call there gives the right
% neighbours. Each long call of the table runs in a session of its own:
% knnblock, and nnsearch's searches where that module is built.
  mexFolder = fileparts(which('knnblock'));
  % Each row: the function, the long call (6.4e11 multiplications and
  % additions or more: seconds on every core of a large machine) on X =
  % rand(32, 100000), and a small call whose neighbours are 2 1 2.
  calls = {
    'knnblock', 'knnblock(X, X, 1:100000, 10, 0, 0)', 'knnblock([0 1 3], [0 1 3], 1:3, 1, 0, 1)'
    'nnsearch', 'nnsearch(X, X, ''knn'', 10, ''euclidean'', [], ''exhaustive'', 50, 0, ''columns'', [])', ...
                'nnsearch([0 1 3], [0 1 3], ''knn'', 1, ''euclidean'', [], ''exhaustive'', 50, 1, ''columns'', 1:3)'
  };
  for c = 1:rows(calls)
    [name, long, small] = calls{c, :};
    if exist(name) ~= 3 %#ok<EXIST>
      printf('interrupt_test: %s is not built here: its call is not run\n', name);
      continue;
    end
    interruptSession(mexFolder, long, small);
  end
end

function interruptSession(mexFolder, long, small)
% One session: LONG interrupted a second in, then SMALL.
  limit = 1;  % seconds from the signal to the caught error
  folder = tempname();
  mkdir(folder);
  commands = fullfile(folder, 'commands.m');
  output = fullfile(folder, 'output.txt');
  writeCommands(commands, mexFolder, long, small);

  octave = fullfile(OCTAVE_HOME(), 'bin', 'octave-cli');
  [status, pidText] = system(sprintf(['"%s" --norc --no-history --quiet --interactive ' ...
                                      '< "%s" > "%s" 2>&1 & echo $!'], octave, commands, output));
  pid = str2double(pidText);
  if status ~= 0 || ~(pid > 0)
    endSession(0, folder);
    error('interrupt_test: the session did not start (%s)', pidText);
  end
  cleanup = onCleanup(@() endSession(pid, folder)); %#ok<NASGU>

  awaitLine(output, 'calling at ', 60, pid);
  pause(1);
  signalled = time();
  if system(sprintf('kill -INT %d', pid)) ~= 0
    error('interrupt_test: SIGINT could not be sent to process %d', pid);
  end
  text = awaitLine(output, 'usable', 30, pid);

  started = numberAfter(text, 'calling at ');
  stopped = numberAfter(text, 'stopped nbkernels:interrupted at ');
  if isempty(stopped)
    error('interrupt_test: %s did not end in nbkernels:interrupted; the session printed:\n%s', long, text);
  end
  if stopped - signalled > limit
    error('interrupt_test: %s ended %.2f s after SIGINT, more than %g s', long, stopped - signalled, limit);
  end
  if isempty(strfind(text, 'neighbours 2 1 2'))
    error('interrupt_test: %s after the interrupt went wrong; the session printed:\n%s', small, text);
  end
  printf(['interrupt_test: SIGINT %.2f s into %s, which ended %.3f s after it in ' ...
          'nbkernels:interrupted; the next call was right\n'], signalled - started, long, stopped - signalled);
end

function writeCommands(file, mexFolder, long, small)
% The session's commands: the long call, caught, then the small one, then
% the end of the session.
  lines = {
    sprintf('addpath(''%s'');', mexFolder)
    'X = rand(32, 100000);'
    'printf(''calling at %.6f\n'', time());'
    ['try, [NB, D] = ' long '; disp(''finished''); ' ...
     'catch err, printf(''stopped %s at %.6f\n'', err.identifier, time()); end']
    ['NB = ' small '; printf(''neighbours %d %d %d\n'', NB);']
    'disp(''usable'');'
    'exit(0);'
  };
  fid = fopen(file, 'w');
  fprintf(fid, '%s\n', lines{:});
  fclose(fid);
end

function text = awaitLine(file, line, seconds, pid)
% The session's output once it holds LINE, polled every 20 ms for at most
% SECONDS; an error if it does not come or the session ends first.
  deadline = time() + seconds;
  while true
    text = '';
    if exist(file, 'file')
      text = fileread(file);
    end
    if ~isempty(strfind(text, line))
      return;
    end
    if time() > deadline || system(sprintf('kill -0 %d 2>/dev/null', pid)) ~= 0
      error('interrupt_test: the session printed no "%s" within %g s; it printed:\n%s', ...
            line, seconds, text);
    end
    pause(0.02);
  end
end

function x = numberAfter(text, lead)
% The number after LEAD in TEXT; empty when LEAD is not there.
  x = [];
  at = strfind(text, lead);
  if ~isempty(at)
    x = sscanf(text(at(1) + numel(lead):end), '%f', 1);
  end
end

function endSession(pid, folder)
% Waits up to 10 s for the session PID (none when 0) to exit, then ends it
% (SIGKILL, by its id); removes the test's FOLDER.
  for i = 1:500
    if pid == 0 || system(sprintf('kill -0 %d 2>/dev/null', pid)) ~= 0
      break;
    end
    pause(0.02);
  end
  if pid ~= 0
    system(sprintf('kill -KILL %d 2>/dev/null', pid));
  end
  confirm_recursive_rmdir(false, 'local');
  rmdir(folder, 's');
end
