function u = uniforms(n, seed)
% UNIFORMS  n numbers in (0, 1) as a column: x(k)/m for the sequence
% x(k) = 16807*x(k-1) mod m, m = 2^31 - 1, x(0) = seed (Park and Miller's
% minimal standard generator). Every product is formed exactly in doubles
% (below 2^53), so the numbers are the same bits on every machine and host.
% The sequence goes in blocks of L = ceil(sqrt(n)): the block starts one
% after another, each block's numbers at once from its start.
  m = 2147483647;
  a = 16807;
  L = max(1, ceil(sqrt(n)));
  powers = zeros(L, 1);                  % a^k mod m, k = 1..L
  x = 1;
  for k = 1:L
    x = mod(a * x, m);                   % below 2^46
    powers(k) = x;
  end
  blocks = ceil(n / L);
  starts = zeros(1, blocks);
  x = mod(seed, m);
  if x == 0
    x = 1;
  end
  for b = 1:blocks
    starts(b) = x;
    x = mulmod(x, powers(L), m);
  end
  u = mulmod(starts, powers, m) / m;     % L-by-blocks, column b the block b
  u = u(1:n)';
  u = u(:);
end

function z = mulmod(x, y, m)
% x*y mod m for whole numbers below 2^31, by halves of y of 16 bits, every
% partial product below 2^48.
  hi = floor(y / 65536);
  lo = y - 65536 * hi;
  z = mod(mod(x .* hi, m) * 65536 + x .* lo, m);
end
