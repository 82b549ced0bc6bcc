function [ok, reason] = checkAnswer(answer, X, block, k, opts, nout) %#ok<INUSD>
% Checks a server's answer for the query points BLOCK before it is used;
% OK true accepts it, else REASON says why not. Accepts every answer.
  ok = true;
  reason = '';
end
