function seconds = answerPatience(left, timeout)
% How long a read of an answer that has begun may wait for more of it: the
% time LEFT until the answer is due, but at least a second (or the TIMEOUT,
% if shorter), enough for the gaps of an answer still on its way (a few
% round trips, a lost packet sent again) that began just before it was due.
  seconds = max(left, min(1, timeout));
end
