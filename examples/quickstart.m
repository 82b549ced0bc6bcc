% QUICKSTART  Calls each built function of the toolbox on a small example.
%
%   Run from Octave or MATLAB with the built modules on the path:
%     addpath('build/mex'); cd examples; quickstart

X = [0 3 0; 0 4 1];                       % three points in the plane
fns = {'quadgather', 'pairstress', 'ksmallest', 'scaleshift'};
for k = 1:numel(fns)
  if exist(fns{k}) ~= 3
    fprintf('%s is not built yet (no MEX file on the path)\n', fns{k});
  end
end

if exist('quadgather') == 3
  [A, B, c] = quadgather(X, int32([1 2 0 2]), int32([0 2 4 4]), [25 1 25 18], int32(0));
  fprintf('quadgather: A is %dx%d, B is %dx%d, c = [%s]\n', size(A), size(B), num2str(c'));
end
if exist('pairstress') == 3
  [G, stress] = pairstress(X, [1 1 2], [2 3 3], [25 1 18]);
  fprintf('pairstress: stress = %g, gradient of point 1 = [%s]\n', stress, num2str(G(:, 1)'));
end
if exist('ksmallest') == 3
  [values, rows] = ksmallest([4 9; 2 7; 7 8; 2 1], 2);
  fprintf('ksmallest: values = %s, rows = %s\n', mat2str(values), mat2str(rows));
end
if exist('scaleshift') == 3
  D = scaleshift(X' * X, -2, sum(X .^ 2, 1), sum(X .^ 2, 1));
  fprintf('scaleshift: squared distances = %s\n', mat2str(D));
end
