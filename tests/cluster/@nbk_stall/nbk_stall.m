function s = nbk_stall(seconds)
% An object whose saving, as psend does to send it, first waits SECONDS: put
% behind some data in an answer, it stands for a server that stops in the
% middle of writing the answer, its first bytes already sent.
  s = class(struct('seconds', seconds), 'nbk_stall');
end
