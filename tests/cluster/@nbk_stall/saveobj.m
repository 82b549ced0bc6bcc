function s = saveobj(s)
% Waits before the object is written (see nbk_stall).
  pause(s.seconds);
end
