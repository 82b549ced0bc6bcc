function nbkernels_recvtimeout_test()
% NBKERNELS_RECVTIMEOUT_TEST  nbkernels_recvtimeout loaded as a real MEX
% module: no socket of the session is connected to the ports asked for, so
% it sets nothing, for every shape of PORTS and every SECONDS it takes; its
% refusals come in order and leave the session working.
  ports = {[], zeros(0, 3), 1, [1; 1], [1 65535], 1:3, reshape([1 2 3 4], 1, 2, 2)};
  for p = 1:numel(ports)
    for seconds = [0, -0, 1e-9, 0.02, 5, 2^31 - 1]
      N = nbkernels_recvtimeout(ports{p}, seconds);
      assert(isa(N, 'double') && isequal(size(N), [1 1]) && N == 0, ...
             'ports %s, %g seconds: N = %g', mat2str(ports{p}(:)'), seconds, N);
    end
  end
  nbkernels_recvtimeout(1, 5);
  assert(ans == 0, 'no output: ans = %g', ans);

  cases = {
    % Input count, then output count, then class and storage in turn, then
    % the ports' values, then SECONDS.
    @() nbkernels_recvtimeout(),                     'nargin',  'Two input arguments required.'
    @() nbkernels_recvtimeout(1),                    'nargin',  'Two input arguments required.'
    @() nbkernels_recvtimeout(single(0), 1, 1),      'nargin',  'Two input arguments required.'
    @() twoOutputs(single(0), -1),                   'nargout', 'Too many output arguments.'
    @() nbkernels_recvtimeout(int32(80), 'a'),       'PORTS',   'Input 1 (PORTS) must be a real, full double array.'
    @() nbkernels_recvtimeout(sparse(80), 1),        'PORTS',   'Input 1 (PORTS) must be a real, full double array.'
    @() nbkernels_recvtimeout(80 + 1i, 1),           'PORTS',   'Input 1 (PORTS) must be a real, full double array.'
    @() nbkernels_recvtimeout(uint16(80), 1),        'PORTS',   'Input 1 (PORTS) must be a real, full double array.'
    @() nbkernels_recvtimeout(0, true),              'SECONDS', 'Input 2 (SECONDS) must be a real, full double array.'
    @() nbkernels_recvtimeout(80, single(1)),        'SECONDS', 'Input 2 (SECONDS) must be a real, full double array.'
    @() nbkernels_recvtimeout(0, -1),                'PORTS',   'Input 1 (PORTS) must hold whole numbers from 1 to 65535.'
    @() nbkernels_recvtimeout([80 65536], 1),        'PORTS',   'Input 1 (PORTS) must hold whole numbers from 1 to 65535.'
    @() nbkernels_recvtimeout(80.5, 1),              'PORTS',   'Input 1 (PORTS) must hold whole numbers from 1 to 65535.'
    @() nbkernels_recvtimeout([80 NaN], 1),          'PORTS',   'Input 1 (PORTS) must hold whole numbers from 1 to 65535.'
    @() nbkernels_recvtimeout(80, []),               'SECONDS', 'Input 2 (SECONDS) must be one number from 0 to 2^31-1.'
    @() nbkernels_recvtimeout(80, [1 2]),            'SECONDS', 'Input 2 (SECONDS) must be one number from 0 to 2^31-1.'
    @() nbkernels_recvtimeout(80, -1e-300),          'SECONDS', 'Input 2 (SECONDS) must be one number from 0 to 2^31-1.'
    @() nbkernels_recvtimeout(80, 2^31),             'SECONDS', 'Input 2 (SECONDS) must be one number from 0 to 2^31-1.'
    @() nbkernels_recvtimeout(80, Inf),              'SECONDS', 'Input 2 (SECONDS) must be one number from 0 to 2^31-1.'
    @() nbkernels_recvtimeout([], NaN),              'SECONDS', 'Input 2 (SECONDS) must be one number from 0 to 2^31-1.'
  };
  assert_refusals('nbkernels_recvtimeout', cases);
  assert(nbkernels_recvtimeout(1, 5) == 0, 'after the refusals');
  fprintf('nbkernels_recvtimeout_test: nothing set with no socket connected to the ports; refusals in order\n');
end

function twoOutputs(varargin)
  [a, b] = nbkernels_recvtimeout(varargin{:}); %#ok<ASGLU>
end
